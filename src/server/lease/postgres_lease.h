#pragma once
// The lease among services on one PostgreSQL database: a session-level
// advisory lock held on a connection of its own (not one of the stores',
// which come and go). When the holding service dies, its session ends and the
// server frees the lock, so the next hold() of another service takes it. A
// lost connection is opened again and the lock tried again.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "server/lease/background_lease.h"
#include "server/ledger/failure_log.h"
#include "server/storage/postgres/pg_connection.h"

namespace tw {

class PostgresLease : public BackgroundLease {
 public:
  // Apart from the write lock's key ("tokenwW\0").
  static constexpr int64_t kKey = 0x746f6b656e774200;  // "tokenwB\0"

  // Tries to take the lease at once, so the service can tell from its start
  // whether it runs the background work.
  explicit PostgresLease(pg::DatabaseUrl url, int64_t key = kKey);

  bool hold() override;
  bool held() const override { return held_.load(); }

 private:
  // Throws when the database cannot be reached.
  bool take_or_keep();
  bool session_alive();

  pg::DatabaseUrl url_;
  int64_t key_;
  // mutex_ guards connection_: the collector and the scheduler both ask.
  std::mutex mutex_;
  std::optional<pg::Connection> connection_;
  std::atomic<bool> held_{false};
  FailureLog failures_{"background lease:"};
};

}  // namespace tw
