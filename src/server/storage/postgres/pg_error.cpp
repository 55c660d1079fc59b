#include "server/storage/postgres/pg_error.h"

#include <string_view>

namespace tw::pg {
namespace {

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

DatabaseError statement_error(const PGresult* result, const PGconn* connection,
                              const DatabaseUrl& url) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const std::string sqlstate = state ? state : "";
  const std::string message = "database " + url.description() + ": " +
                              url.redacted(trimmed(primary ? primary : PQerrorMessage(connection)));
  if (sqlstate.starts_with("22")) {
    return DatabaseError(ErrorKind::kInvalidInput, "bad_request", message, sqlstate);
  }
  if (sqlstate.starts_with("23")) {
    return DatabaseError(ErrorKind::kConflict, "database_conflict", message, sqlstate);
  }
  return DatabaseError(ErrorKind::kInternal, "database_failed", message, sqlstate);
}

DatabaseError connection_error(const PGconn* connection, const DatabaseUrl& url) {
  const std::string reason = connection ? PQerrorMessage(connection) : "out of memory";
  return DatabaseError(
      ErrorKind::kInternal, "database_unreachable",
      "cannot connect to the database " + url.description() + ": " + url.redacted(trimmed(reason)),
      "");
}

}  // namespace tw::pg
