/*
 * Implements the PostgreSQL lease: each hold() takes the mutex, checks or reopens its own
 * connection, tries the advisory lock, and stores the answer in held_. Any exception drops the
 * connection so that the next hold() opens a new one, goes to the rate-limited FailureLog, and
 * counts as not holding.
 */
#include "server/lease/postgres_lease.h"

#include <cstdio>

namespace tw {

PostgresLease::PostgresLease(pg::DatabaseUrl url, int64_t key) : url_(std::move(url)), key_(key) {
  hold();
}

bool PostgresLease::hold() {
  std::lock_guard lock(mutex_);
  bool now = false;
  try {
    now = take_or_keep();
  } catch (const std::exception& e) {
    connection_.reset();
    failures_.report(url_.description(), url_.redacted(e.what()));
  } catch (...) {
    connection_.reset();
    failures_.report(url_.description(), "unknown failure");
  }
  // exchange returns the previous answer, so the line is printed only when the answer changes.
  if (held_.exchange(now) != now) {
    std::fprintf(stderr, "tokenwarden-server: %s\n",
                 now ? "this service now runs the collector and the report schedule"
                     : "another service runs the collector and the report schedule");
  }
  return now;
}

// The lock lives as long as the session that took it: while that session
// answers, it still holds it.
bool PostgresLease::take_or_keep() {
  if (connection_ && session_alive()) {
    // With a live session and the lock already taken, no lock query is sent; if held_ is false,
    // the lock is tried again on that session.
    if (held_.load()) return true;
  } else {
    connection_.reset();
    connection_.emplace(url_);
  }
  return connection_->exec("SELECT pg_try_advisory_lock($1)", {key_}).boolean(0, 0);
}

bool PostgresLease::session_alive() {
  try {
    connection_->exec("SELECT 1");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tw
