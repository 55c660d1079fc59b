/*
 * Records each report period or budget month under a key in report_deliveries. A sending first
 * calls claim, which checks the earlier row with may_attempt and upserts a 'sending' row in one
 * transaction. It then calls finish, which overwrites the status. attempt and last_sent read rows
 * back. A row left 'sending' makes may_attempt refuse every later claim of that key.
 */
#include "server/delivery/delivery_log.h"

namespace tw {
namespace {

// Works on whatever session the caller holds, so the same query serves a plain read and the check
// inside claim's transaction. A missing row gives nullopt.
std::optional<DeliveryAttempt> attempt_in(sql::Session& session, const std::string& key) {
  auto q = session.prepare("SELECT status, attempts, at FROM report_deliveries WHERE key = ?");
  q->bind(1, key);
  if (!q->step()) return std::nullopt;
  return DeliveryAttempt{q->text(0), static_cast<int>(q->integer(1)), q->integer(2)};
}

}  // namespace

std::optional<DeliveryAttempt> DeliveryLog::attempt(const std::string& key) {
  return db_.read([&](sql::Session& session) { return attempt_in(session, key); });
}

bool DeliveryLog::claim(const std::string& key, DeliveryKind kind, int64_t now_ms) {
  return db_.transaction([&](sql::Session& session) {
    const auto earlier = attempt_in(session, key);
    if (!may_attempt(earlier, now_ms)) return false;
    auto q = session.prepare(
        "INSERT INTO report_deliveries (key, kind, status, attempts, at) "
        "VALUES (?, ?, 'sending', 1, ?) ON CONFLICT (key) DO UPDATE SET "
        "status = 'sending', attempts = report_deliveries.attempts + 1, at = excluded.at,"
        " error = ''");
    q->bind(1, key).bind(2, kind == DeliveryKind::report ? "report" : "budget").bind(3, now_ms);
    q->run();
    return true;
  });
}

void DeliveryLog::finish(const std::string& key, bool sent, bool late, const std::string& error,
                         int64_t now_ms) {
  db_.transaction([&](sql::Session& session) {
    auto q = session.prepare(
        "UPDATE report_deliveries SET status = ?, late = ?, error = ?, at = ? "
        "WHERE key = ?");
    // `at` is set to the finish time, so may_attempt's retry wait counts from the failure. A key
    // that was never claimed has no row, and the update changes nothing.
    q->bind(1, sent ? "sent" : "failed")
        .bind(2, int64_t{late})
        .bind(3, error)
        .bind(4, now_ms)
        .bind(5, key);
    q->run();
  });
}

std::optional<LastSent> DeliveryLog::last_sent() {
  return db_.read([&](sql::Session& session) -> std::optional<LastSent> {
    auto q = session.prepare(
        "SELECT at, status, late, error FROM report_deliveries WHERE kind = 'report' "
        "ORDER BY at DESC LIMIT 1");
    if (!q->step()) return std::nullopt;
    std::string status = q->text(1);
    // Only a sent row shows its late flag; 'failed' and 'sending' rows keep their status as
    // stored.
    if (status == "sent" && q->integer(2)) status = "sent late";
    return LastSent{q->integer(0), status, q->text(3)};
  });
}

}  // namespace tw
