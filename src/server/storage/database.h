#pragma once
// One SQLite database file, owner-only, behind a mutex. Every write runs in a
// transaction, so a stop between two statements never leaves half a change.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind_null(int index);

  // Advances to the next row; false when done. Throws on error.
  bool step();
  void run() { step(); }
  // Ready to run again with new bindings.
  Statement& reset();

  std::string text(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  bool is_null(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

class Database {
 public:
  // Opens (creating, 0600) the file and brings its schema up to date.
  explicit Database(const std::filesystem::path& file);

  // Runs `work` inside one transaction under the database lock; rolls back when
  // it throws. `work` gets the raw connection to prepare statements on.
  template <typename Work>
  auto transaction(Work&& work) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(work(db_.get()))>) {
        work(db_.get());
        exec("COMMIT");
      } else {
        auto result = work(db_.get());
        exec("COMMIT");
        return result;
      }
    } catch (...) {
      exec_noexcept("ROLLBACK");
      throw;
    }
  }

  // Runs read-only `work` under the database lock.
  template <typename Work>
  auto read(Work&& work) {
    std::lock_guard lock(mutex_);
    return work(db_.get());
  }

 private:
  void exec(const char* sql);
  void exec_noexcept(const char* sql) noexcept;
  void migrate();

  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
  std::mutex mutex_;
};

}  // namespace tw
