#pragma once
// One SQLite database file, owner-only, in WAL mode: one writer connection
// behind a mutex, and a few read-only connections that reads take in turn, so
// a long read never waits for a write nor holds up another read. Every write
// runs in a transaction, so a stop between two statements never leaves half a
// change. The stores see it as an sql::Database; the raw connection API below
// serves the stores still written for SQLite alone.

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/storage/sql/database.h"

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

// A database file that fails SQLite's quick check; the message names the file
// and what to do.
struct DamagedDatabase : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Database : public sql::Database {
 public:
  static constexpr int kReaders = 3;

  // Opens (creating, 0600) the file and brings its schema up to date. Throws
  // DamagedDatabase when the file fails a quick check, and std::runtime_error
  // naming the file for any other failure.
  explicit Database(const std::filesystem::path& file, int readers = kReaders);

  std::string_view engine() const override { return "sqlite"; }
  // Also throws when the file was moved or deleted while open (what is written
  // then is lost).
  void ping() override;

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

  // Runs read-only `work` on a free reader connection, in one read
  // transaction: it sees the writes committed before it began.
  template <typename Work>
  auto read(Work&& work) {
    Lease lease(*this);
    ReadTransaction snapshot(lease.db);
    return work(lease.db);
  }

 protected:
  void in_transaction(const Unit& unit) override;
  void in_read(const Unit& unit) override;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  using Connection = std::unique_ptr<sqlite3, Closer>;

  // A reader connection, taken from the free ones for the lease's life.
  struct Lease {
    explicit Lease(Database& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Database& owner;
    sqlite3* db;
  };
  struct ReadTransaction {
    explicit ReadTransaction(sqlite3* db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    sqlite3* db;
  };

  Connection open(const std::filesystem::path& file, int flags);
  static void create_owner_only(const std::filesystem::path& file);
  void check_integrity(const std::filesystem::path& file);
  static void exec(sqlite3* db, const char* sql);
  void exec(const char* sql);
  void exec_noexcept(const char* sql) noexcept;
  void migrate();

  // mutex_ guards the writing connection db_ (held for a whole write);
  // readers_mutex_ guards free_readers_ and is held only to take or return one,
  // reader_freed_ waits on it. readers_ is fixed after construction.
  Connection db_;
  std::mutex mutex_;
  std::vector<Connection> readers_;
  std::vector<sqlite3*> free_readers_;
  std::mutex readers_mutex_;
  std::condition_variable reader_freed_;
};

}  // namespace tw
