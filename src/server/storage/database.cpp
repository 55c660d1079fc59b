#include "server/storage/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "server/storage/schema.h"
#include "server/storage/sqlite_session.h"

namespace tw {
namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    fail(db, "prepare");
  }
  stmt_.reset(raw);
}

Statement& Statement::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

Statement& Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  return *this;
}

std::string Statement::text(int column) const {
  auto p = sqlite3_column_text(stmt_.get(), column);
  int n = sqlite3_column_bytes(stmt_.get(), column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_.get(), column); }
bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

Database::Connection Database::open(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) fail(raw, "open " + file.string());
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

Database::Database(const std::filesystem::path& file, int readers) {
  try {
    create_owner_only(file);
    db_ = open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    check_integrity(file);
    exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL keeps the file consistent through a crash; only the
    // last commits before a power loss may be lost, which the ledger reads
    // again from n8n. FULL waited for the disk at every commit of a scan.
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    // Reports read a month of an instance's totals, spread over the whole
    // ledger; the default 2 MB cache made that read thrash.
    exec("PRAGMA cache_size=-65536");
    migrate();
    for (int i = 0; i < std::max(1, readers); ++i) {
      readers_.push_back(open(file, SQLITE_OPEN_READONLY));
      exec(readers_.back().get(), "PRAGMA cache_size=-65536");
      free_readers_.push_back(readers_.back().get());
    }
  } catch (const DamagedDatabase&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error("database " + file.string() + ": " + e.what());
  }
}

// SQLite gives its journal, WAL and shared-memory files the database file's own
// mode, so an owner-only file keeps them owner-only without touching the
// process-wide umask, which other threads' files would inherit.
void Database::create_owner_only(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open: " + std::string(std::strerror(errno)));
  ::fchmod(fd, 0600);
  ::close(fd);
}

// Before anything is written: a damaged file is left exactly as it is.
void Database::check_integrity(const std::filesystem::path& file) {
  std::string verdict;
  try {
    Statement check(db_.get(), "PRAGMA quick_check(1)");
    if (check.step()) verdict = check.text(0);
  } catch (const std::exception& e) {
    verdict = e.what();
  }
  if (verdict == "ok") return;
  throw DamagedDatabase("the database " + file.string() + " is damaged (" + verdict +
                        "). It was left unchanged: restore it from a backup, or move it away "
                        "to start with an empty one.");
}

Database::Lease::Lease(Database& owner) : owner(owner) {
  std::unique_lock lock(owner.readers_mutex_);
  owner.reader_freed_.wait(lock, [&] { return !owner.free_readers_.empty(); });
  db = owner.free_readers_.back();
  owner.free_readers_.pop_back();
}

Database::Lease::~Lease() {
  {
    std::lock_guard lock(owner.readers_mutex_);
    owner.free_readers_.push_back(db);
  }
  owner.reader_freed_.notify_one();
}

Database::ReadTransaction::ReadTransaction(sqlite3* db) : db(db) { exec(db, "BEGIN"); }
Database::ReadTransaction::~ReadTransaction() {
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void Database::in_transaction(const Unit& unit) {
  transaction([&](sqlite3* db) {
    SqliteSession session(db);
    unit(session);
  });
}

void Database::in_read(const Unit& unit) {
  read([&](sqlite3* db) {
    SqliteSession session(db);
    unit(session);
  });
}

void Database::ping() {
  read([](sqlite3* db) {
    Statement(db, "SELECT count(*) FROM sqlite_schema").step();
    int moved = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved) {
      throw std::runtime_error("sqlite: the database file was moved or deleted while open");
    }
  });
}

void Database::exec(const char* sql) { exec(db_.get(), sql); }

void Database::exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(std::string("sqlite: ") + text);
  }
}

void Database::exec_noexcept(const char* sql) noexcept {
  sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
}

void Database::migrate() {
  std::lock_guard lock(mutex_);
  // The version statement is done before any step runs: a step that drops a
  // table fails while another statement is still reading.
  const auto current = [this] {
    Statement version(db_.get(), "PRAGMA user_version");
    version.step();
    return static_cast<size_t>(version.integer(0));
  }();
  const auto& steps = schema_migrations();
  for (size_t i = current; i < steps.size(); ++i) {
    exec("BEGIN IMMEDIATE");
    try {
      exec(steps[i]);
      exec(("PRAGMA user_version=" + std::to_string(i + 1)).c_str());
      exec("COMMIT");
    } catch (...) {
      exec_noexcept("ROLLBACK");
      throw;
    }
  }
}

}  // namespace tw
