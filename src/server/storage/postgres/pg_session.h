#pragma once
// The engine-neutral session over one PostgreSQL connection inside a
// transaction. A statement runs at its first step, with the values bound so
// far; its rows are then read one by one.

#include "server/storage/postgres/pg_connection.h"
#include "server/storage/sql/session.h"

namespace tw::pg {

class Session : public sql::Session {
 public:
  explicit Session(Connection& connection) : connection_(connection) {}

  std::unique_ptr<sql::Statement> prepare(sql::Sql sql) override;
  int64_t changes() const override { return changes_; }

  Result run(Sql sql, const std::vector<Param>& params);

 private:
  Connection& connection_;
  int64_t changes_ = 0;
};

}  // namespace tw::pg
