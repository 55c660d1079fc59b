/*
 * Wraps tw::Statement, built from a sqlite3 handle and statement text, in the engine-neutral
 * sql::Statement interface. Stores written against sql::Session can then run on a SQLite
 * connection; each call forwards to the wrapper unchanged.
 */
#include "server/storage/sqlite_session.h"

#include "server/storage/database.h"

namespace tw {
namespace {

class SqliteStatement : public sql::Statement {
 public:
  SqliteStatement(sqlite3* db, const char* text) : statement_(db, text) {}

  // Each setter returns *this so calls chain, as put in SettingsStore binds three values and then
  // runs.
  sql::Statement& bind(int index, std::string_view text) override {
    statement_.bind(index, text);
    return *this;
  }
  sql::Statement& bind(int index, int64_t value) override {
    statement_.bind(index, value);
    return *this;
  }
  sql::Statement& bind(int index, double value) override {
    statement_.bind(index, value);
    return *this;
  }
  sql::Statement& bind_null(int index) override {
    statement_.bind_null(index);
    return *this;
  }
  bool step() override { return statement_.step(); }
  sql::Statement& reset() override {
    statement_.reset();
    return *this;
  }
  std::string text(int column) const override { return statement_.text(column); }
  int64_t integer(int column) const override { return statement_.integer(column); }
  double real(int column) const override { return statement_.real(column); }
  bool is_null(int column) const override { return statement_.is_null(column); }

 private:
  tw::Statement statement_;
};

}  // namespace

std::unique_ptr<sql::Statement> SqliteSession::prepare(sql::Sql sql) {
  // Only the SQLite text of the Sql is used, so statements keep their INDEXED BY or CROSS JOIN
  // hints here.
  return std::make_unique<SqliteStatement>(db_, sql.text);
}

}  // namespace tw
