#pragma once
// What a unit of work sees of the database: one connection, inside one
// transaction, on which it prepares its statements.

#include <cstdint>
#include <memory>

#include "server/storage/sql/sql_text.h"
#include "server/storage/sql/statement.h"

namespace tw::sql {

class Session {
 public:
  virtual ~Session() = default;

  virtual std::unique_ptr<Statement> prepare(Sql sql) = 0;
  // Rows the last INSERT, UPDATE or DELETE run on this session changed.
  virtual int64_t changes() const = 0;
};

}  // namespace tw::sql
