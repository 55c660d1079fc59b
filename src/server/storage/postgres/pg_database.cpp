#include "server/storage/postgres/pg_database.h"

#include <algorithm>

#include "server/storage/postgres/pg_schema.h"
#include "server/storage/postgres/pg_session.h"

namespace tw::pg {
namespace {

// The advisory lock every write transaction and every migration holds: one
// writer at a time on the database, whichever service it runs in.
constexpr int64_t kWriteLock = 0x746f6b656e775700;  // "tokenwW\0"

void hold_write_lock(Connection& connection) {
  connection.exec("SELECT pg_advisory_xact_lock($1)", {kWriteLock});
}

}  // namespace

PostgresDatabase::PostgresDatabase(DatabaseUrl url, int connections)
    : url_(std::move(url)), capacity_(std::max(1, connections)) {
  migrate();
}

// Under the write lock, so that services starting together apply each step once.
void PostgresDatabase::migrate() {
  Lease lease(*this);
  (*lease).transaction([](Connection& connection) {
    hold_write_lock(connection);
    connection.script("CREATE TABLE IF NOT EXISTS schema_versions (version BIGINT PRIMARY KEY)");
    const auto applied = static_cast<size_t>(
        connection.exec("SELECT COALESCE(MAX(version), 0) FROM schema_versions").integer(0, 0));
    const auto& steps = postgres_migrations();
    for (size_t i = applied; i < steps.size(); ++i) {
      connection.script(steps[i]);
      connection.exec("INSERT INTO schema_versions (version) VALUES ($1)",
                      {static_cast<int64_t>(i + 1)});
    }
  });
}

void PostgresDatabase::in_transaction(const Unit& unit) {
  Lease lease(*this);
  (*lease).transaction([&](Connection& connection) {
    hold_write_lock(connection);
    Session session(connection);
    unit(session);
  });
}

void PostgresDatabase::in_read(const Unit& unit) {
  Lease lease(*this);
  (*lease).transaction([&](Connection& connection) {
    connection.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    Session session(connection);
    unit(session);
  });
}

PostgresDatabase::Lease::Lease(PostgresDatabase& owner) : owner_(owner) {
  {
    std::unique_lock lock(owner.mutex_);
    owner.freed_.wait(lock, [&] { return !owner.free_.empty() || owner.open_ < owner.capacity_; });
    if (!owner.free_.empty()) {
      connection_ = std::move(owner.free_.back());
      owner.free_.pop_back();
      return;
    }
    ++owner.open_;
  }
  // Connecting may take a while: outside the lock, and counted back on failure.
  try {
    connection_ = std::make_unique<Connection>(owner.url_);
  } catch (...) {
    {
      std::lock_guard lock(owner.mutex_);
      --owner.open_;
    }
    owner.freed_.notify_one();
    throw;
  }
}

PostgresDatabase::Lease::~Lease() {
  {
    std::lock_guard lock(owner_.mutex_);
    if (connection_->healthy()) {
      owner_.free_.push_back(std::move(connection_));
    } else {
      --owner_.open_;
    }
  }
  owner_.freed_.notify_one();
}

}  // namespace tw::pg
