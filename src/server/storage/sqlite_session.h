#pragma once
// The engine-neutral session over one SQLite connection.

#include <sqlite3.h>

#include "server/storage/sql/session.h"

namespace tw {

class SqliteSession : public sql::Session {
 public:
  explicit SqliteSession(sqlite3* db) : db_(db) {}

  std::unique_ptr<sql::Statement> prepare(sql::Sql sql) override;
  int64_t changes() const override { return sqlite3_changes64(db_); }

 private:
  sqlite3* db_;
};

}  // namespace tw
