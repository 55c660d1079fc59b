#pragma once
// A failed statement or connection as the service's own error. By SQLSTATE
// class: data the database refuses (22) is the caller's bad input, a broken
// constraint (23) a conflict, anything else an internal failure. Only the
// primary message travels: the detail may quote the values of a row.

#include <libpq-fe.h>

#include <string>

#include "server/errors/domain_error.h"
#include "server/storage/postgres/pg_url.h"

namespace tw::pg {

struct DatabaseError : DomainError {
  std::string sqlstate;  // e.g. "23505" for a unique violation; "" when none came

  DatabaseError(ErrorKind kind, std::string code, const std::string& message, std::string state)
      : DomainError(kind, std::move(code), message), sqlstate(std::move(state)) {}
};

DatabaseError statement_error(const PGresult* result, const PGconn* connection,
                              const DatabaseUrl& url);
DatabaseError connection_error(const PGconn* connection, const DatabaseUrl& url);

}  // namespace tw::pg
