#pragma once
// One connection to a PostgreSQL server through libpq. Not shared between
// threads: each thread that works on the database holds its own. Statements
// are compile-time texts with $n placeholders, their values always sent apart.
// Every failure is a DomainError (pg_error.h) that never carries the password.

#include <libpq-fe.h>

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "server/storage/postgres/pg_result.h"
#include "server/storage/postgres/pg_statement.h"
#include "server/storage/postgres/pg_url.h"

namespace tw::pg {

class Connection {
 public:
  // Connects, waiting at most 10 s unless the URL sets connect_timeout.
  explicit Connection(DatabaseUrl url);

  // Runs one statement with its values bound to $1, $2, ...
  Result exec(Sql sql, std::initializer_list<Param> params = {}) {
    return exec(sql, params.begin(), params.size());
  }
  Result exec(Sql sql, const std::vector<Param>& params) {
    return exec(sql, params.data(), params.size());
  }
  // Runs several statements without values in one go, e.g. a schema step.
  void script(Sql sql);

  // Runs `work(*this)` between BEGIN and COMMIT; rolls back when it throws.
  template <typename Work>
  auto transaction(Work&& work) {
    begin();
    try {
      if constexpr (std::is_void_v<decltype(work(*this))>) {
        work(*this);
        commit();
      } else {
        auto result = work(*this);
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  const DatabaseUrl& url() const { return url_; }
  // False once the server has gone: the connection cannot be used again.
  bool healthy() const { return PQstatus(connection_.get()) == CONNECTION_OK; }

 private:
  struct Finish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
  };

  Result exec(Sql sql, const Param* params, size_t count);
  Result checked(PGresult* result);
  void begin();
  void commit();
  void rollback() noexcept;

  DatabaseUrl url_;
  std::unique_ptr<PGconn, Finish> connection_;
  bool in_transaction_ = false;
};

}  // namespace tw::pg
