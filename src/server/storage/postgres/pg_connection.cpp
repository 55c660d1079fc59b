#include "server/storage/postgres/pg_connection.h"

#include "server/storage/postgres/pg_error.h"

namespace tw::pg {
namespace {

// Notices ("relation exists, skipping") would otherwise go to stderr.
void drop_notice(void*, const char*) {}

}  // namespace

Connection::Connection(DatabaseUrl url) : url_(std::move(url)) {
  // The URL comes last: its own settings win over these defaults.
  const char* const keywords[] = {"connect_timeout", "application_name", "client_encoding",
                                  "dbname", nullptr};
  const char* const values[] = {"10", "tokenwarden-server", "UTF8", url_.text().c_str(), nullptr};
  connection_.reset(PQconnectdbParams(keywords, values, 1));
  if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) {
    throw connection_error(connection_.get(), url_);
  }
  PQsetNoticeProcessor(connection_.get(), drop_notice, nullptr);
}

Result Connection::exec(Sql sql, const Param* params, size_t count) {
  std::vector<const char*> values;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) values.push_back(params[i].value());
  return checked(PQexecParams(connection_.get(), sql.text, static_cast<int>(count), nullptr,
                              values.data(), nullptr, nullptr, 0));
}

void Connection::script(Sql sql) { checked(PQexec(connection_.get(), sql.text)); }

Result Connection::checked(PGresult* raw) {
  Result result(raw);
  const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw statement_error(raw, connection_.get(), url_);
  }
  return result;
}

void Connection::begin() {
  if (in_transaction_) {
    throw DomainError(ErrorKind::kInternal, "database_failed",
                      "database: a transaction cannot begin inside another");
  }
  exec("BEGIN");
  in_transaction_ = true;
}

// A statement of the transaction failed and its error was caught: PostgreSQL
// then answers COMMIT with a rollback, which must not pass for a commit.
void Connection::commit() {
  in_transaction_ = false;
  if (exec("COMMIT").command() != "COMMIT") {
    throw DomainError(ErrorKind::kInternal, "database_failed",
                      "database " + url_.description() +
                          ": the transaction was rolled back after a failed statement");
  }
}

void Connection::rollback() noexcept {
  in_transaction_ = false;
  PQclear(PQexec(connection_.get(), "ROLLBACK"));
}

}  // namespace tw::pg
