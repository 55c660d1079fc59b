#include "server/delivery/report_scheduler.h"

#include <date/tz.h>

#include <algorithm>
#include <condition_variable>

#include "server/api_error.h"
#include "server/delivery/budget_alerts.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The current month in the zone, up to now.
ReportPeriod month_so_far(int64_t now_ms, const date::time_zone& zone) {
  const auto local =
      zone.to_local(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(now_ms)));
  const date::year_month_day today(date::floor<date::days>(local));
  return *month_period(static_cast<int>(today.year()), static_cast<unsigned>(today.month()), now_ms,
                       zone);
}

}  // namespace

ReportScheduler::ReportScheduler(SchedulerParts parts, std::function<int64_t()> clock)
    : parts_(std::move(parts)), clock_(std::move(clock)) {}

void ReportScheduler::start(std::chrono::milliseconds tick) {
  thread_ = std::jthread([this, tick](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      try {
        run_once();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tokenwarden-server: report schedule: %s\n", e.what());
      }
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, tick, [] { return false; });
    }
  });
}

void ReportScheduler::run_once() {
  const ReportSettings settings = parts_.settings.load();
  const auto schedule = schedule_of(settings);
  if (!settings.enabled || !schedule) return;
  const auto due = due_slot(*schedule, clock_(), settings.schedule_since_ms,
                            [this](const std::string& key) { return parts_.log.attempt(key); });
  if (due && parts_.log.claim(due->slot.key, DeliveryKind::report, clock_())) {
    send_slot(settings, *due);
  }
  check_budget(settings, *schedule);
}

N8nConnection ReportScheduler::collected_connection(const ReportSettings& settings) {
  if (settings.n8n_url.empty() || settings.n8n_api_key.empty()) {
    throw bad_request("No n8n connection is saved for scheduled reports.");
  }
  const N8nConnection connection = connection_from(settings.n8n_url, settings.n8n_api_key);
  parts_.collector.keep_current(connection);
  parts_.collector.collect();
  return connection;
}

void ReportScheduler::send_slot(const ReportSettings& settings, const DueSlot& due) {
  MailResult result;
  try {
    const Json record = parts_.reports.generate(collected_connection(settings), due.slot.period, "",
                                                kScheduledSource);
    result = parts_.mailer.send_report(settings, record, "");
  } catch (const std::exception& e) {
    result = {false, e.what()};
  }
  parts_.log.finish(due.slot.key, result.ok, due.late, result.error, clock_());
}

void ReportScheduler::check_budget(const ReportSettings& settings, const ReportSchedule& schedule) {
  const int64_t now = clock_();
  if (!has_budget(settings) || now - budget_checked_ms_ < kBudgetCheckMs) return;
  const std::string month_key = budget_month_key(now, *schedule.zone);
  const auto keys = budget_alert_keys(settings, month_key);
  if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return may_attempt(parts_.log.attempt(key), now);
      })) {
    return;
  }
  budget_checked_ms_ = now;
  Json summary;
  try {
    summary = parts_.reports.summarize(collected_connection(settings),
                                       month_so_far(now, *schedule.zone), settings.budget_key);
  } catch (const std::exception&) {
    return;  // n8n unreachable: the next check tries again
  }
  for (const auto& alert : budget_alerts(settings, month_key, summary)) {
    if (parts_.log.claim(alert.key, DeliveryKind::budget_alert, now)) send_alert(settings, alert);
  }
}

void ReportScheduler::send_alert(const ReportSettings& settings, const BudgetAlert& alert) {
  MailResult result;
  try {
    result = parts_.mailer.send(settings, alert.mail, "");
  } catch (const std::exception& e) {
    result = {false, e.what()};
  }
  parts_.log.finish(alert.key, result.ok, false, result.error, clock_());
}

}  // namespace tw
