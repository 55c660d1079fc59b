#pragma once
// An empty database of either engine for one store test, so that one table of
// store tests runs against both: SQLite in a file of a temporary folder, or
// PostgreSQL in a database of its own on the suite's shared test server
// (postgres_test_server.h), started on first use.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "server/storage/database.h"
#include "server/storage/postgres/pg_database.h"
#include "support/postgres_test_server.h"
#include "support/temp_dir.h"

namespace tw::test {

enum class Engine { kSqlite, kPostgresql };

inline const auto kEngines = ::testing::Values(Engine::kSqlite, Engine::kPostgresql);

inline std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "sqlite" : "postgresql";
}

inline const PostgresTestServer& shared_postgres_server() {
  static PostgresTestServer server;
  return server;
}

class EngineDatabase {
 public:
  explicit EngineDatabase(Engine engine) : engine_(engine) {
    if (engine_ == Engine::kPostgresql) postgres_.emplace(shared_postgres_server());
    db_ = open();
  }

  sql::Database& operator*() const { return *db_; }
  sql::Database* operator->() const { return db_.get(); }
  // The same database opened again, as by a restarted service.
  std::unique_ptr<sql::Database> open() const {
    if (engine_ == Engine::kSqlite) return std::make_unique<Database>(dir_.path() / "t.db");
    return std::make_unique<pg::PostgresDatabase>(pg::DatabaseUrl(postgres_->url()));
  }

 private:
  Engine engine_;
  TempDir dir_;
  std::optional<PostgresTestDatabase> postgres_;
  std::unique_ptr<sql::Database> db_;
};

}  // namespace tw::test
