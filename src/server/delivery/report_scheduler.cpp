/*
 * Runs the scheduled report loop on its own thread. On each tick, while this process holds the
 * lease, it loads the settings and asks due_slot for a slot. It then claims the slot in the
 * delivery log, generates and mails the report, and records the outcome with finish. The injected
 * clock is read afresh for the due check, the claim and the finish.
 */
#include "server/delivery/report_scheduler.h"

#include <condition_variable>

#include "server/delivery/budget_alerts.h"

namespace tw {

ReportScheduler::ReportScheduler(SchedulerParts parts, std::function<int64_t()> clock)
    : parts_(std::move(parts)), clock_(std::move(clock)) {}

void ReportScheduler::start(std::chrono::milliseconds tick) {
  // std::jthread requests stop and joins when thread_ is destroyed or reassigned.
  thread_ = std::jthread([this, tick](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      try {
        if (parts_.lease.hold()) run_once();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tokenwarden-server: report schedule: %s\n", e.what());
      }
      std::unique_lock lock(mutex);
      // The predicate never holds and nothing notifies wake. So the wait lasts the whole tick,
      // unless stop is requested.
      wake.wait_for(lock, stop, tick, [] { return false; });
    }
  });
}

void ReportScheduler::run_once() {
  const ReportSettings settings = parts_.settings.load();
  const auto schedule = schedule_of(settings);
  // With reports disabled or no schedule, the budget connection is not followed either.
  if (!settings.enabled || !schedule) return;
  const auto due = due_slot(*schedule, clock_(), settings.schedule_since_ms,
                            [this](const std::string& key) { return parts_.log.attempt(key); });
  // claim rechecks the attempt inside a transaction. So a slot that due_slot saw as due is still
  // skipped if another claim got in first.
  if (due && parts_.log.claim(due->slot.key, DeliveryKind::report, clock_())) {
    send_slot(settings, *due);
  }
  follow_budget_connection(settings);
}

std::optional<N8nConnection> ReportScheduler::collected_connection(const ReportSettings& settings) {
  if (settings.n8n_url.empty() || settings.n8n_api_key.empty()) return std::nullopt;
  const N8nConnection connection = connection_from(settings.n8n_url, settings.n8n_api_key);
  // The connection is handed to the collector and a collection is run before the report is
  // generated.
  parts_.collector.keep_current(connection);
  parts_.collector.collect();
  return connection;
}

void ReportScheduler::send_slot(const ReportSettings& settings, const DueSlot& due) {
  // Starts as a failure, so a missing n8n connection is recorded as a failed attempt with this
  // message.
  MailResult result{false, "No n8n connection is saved for scheduled reports."};
  try {
    if (const auto connection = collected_connection(settings)) {
      const nlohmann::ordered_json record = parts_.reports.generate(
          *connection, due.slot.period, settings.lang, "", kScheduledSource);
      result = parts_.mailer.send_report(settings, record, "");
    }
  } catch (const std::exception& e) {
    // Any error from connecting, collecting, generating or sending becomes the failed result.
    // finish below then still runs, and the row leaves 'sending'.
    result = {false, e.what()};
  }
  parts_.log.finish(due.slot.key, result.ok, due.late, result.error, clock_());
}

void ReportScheduler::follow_budget_connection(const ReportSettings& settings) {
  if (!has_budget(settings) || settings.n8n_url.empty() || settings.n8n_api_key.empty()) return;
  try {
    parts_.collector.keep_current(connection_from(settings.n8n_url, settings.n8n_api_key));
  } catch (const std::exception&) {
    // A saved URL that no longer parses: there is nothing to follow.
  }
}

}  // namespace tw
