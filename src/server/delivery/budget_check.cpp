/*
 * Runs one budget check after each collector round. The report settings must be enabled, scheduled
 * and carry a budget, an n8n address and a key; otherwise nothing happens. The check covers the
 * current month and, for a day after a month ends, that ended month once more. Each month asks the
 * delivery log whether any alert key may still be attempted, fetches a summary only then, and
 * claims each alert's key before mailing it. running_ serialises runs and guards
 * ended_month_checked_.
 */
#include "server/delivery/budget_check.h"

#include <date/tz.h>

#include <algorithm>

#include "server/delivery/report_schedule.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// The month in the zone that holds `ms`, up to `now_ms`.
ReportPeriod month_of(int64_t ms, int64_t now_ms, const date::time_zone& zone) {
  // The instant is converted to the zone's local time and floored to a day to get its year and
  // month.
  const auto local =
      zone.to_local(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
  const date::year_month_day day(date::floor<date::days>(local));
  return *month_period(static_cast<int>(day.year()), static_cast<unsigned>(day.month()), now_ms,
                       zone);
}

}  // namespace

BudgetCheck::BudgetCheck(BudgetCheckParts parts, std::function<int64_t()> clock)
    : parts_(std::move(parts)), clock_(std::move(clock)) {}

void BudgetCheck::run(const KnownWorkflows& known) {
  // Concurrent runs wait here, so claims and ended_month_checked_ are updated one run at a time.
  std::lock_guard lock(running_);
  const ReportSettings settings = parts_.settings.load();
  const auto schedule = schedule_of(settings);
  if (!settings.enabled || !schedule || !has_budget(settings)) return;
  if (settings.n8n_url.empty() || settings.n8n_api_key.empty()) return;
  const N8nConnection connection = connection_from(settings.n8n_url, settings.n8n_api_key);
  const Target target{settings, connection, known(connection)};
  const date::time_zone& zone = *schedule->zone;
  const int64_t now = clock_();
  // The start of the current month is also the end of the month before.
  const ReportPeriod month = month_of(now, now, zone);
  const int64_t ended_at = month.start_ms;
  // ended_at - 1 is the last millisecond of the previous month, so it gives that month's key.
  const std::string ended_key = budget_month_key(ended_at - 1, zone);
  // Example: three hours into a month, 3 h is under 24 h, so the previous month is checked until
  // one check succeeds. After that it is not checked again while this object lives. From 24 h on
  // it is skipped.
  if (now - ended_at < kEndedMonthMs && ended_month_checked_ != ended_key &&
      check_month(target, month_of(ended_at - 1, now, zone), ended_key)) {
    ended_month_checked_ = ended_key;
  }
  // The current month is always checked; its result is not needed.
  check_month(target, month, budget_month_key(now, zone));
}

bool BudgetCheck::check_month(const Target& target, const ReportPeriod& period,
                              const std::string& month_key) {
  const ReportSettings& settings = target.settings;
  const int64_t now = clock_();
  const auto keys = budget_alert_keys(settings, month_key);
  // When no key may be attempted, the summary is not fetched, and the month counts as checked.
  if (std::none_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return may_attempt(parts_.log.attempt(key), now);
      })) {
    return true;
  }
  Json summary;
  try {
    // The summary is grouped by budget_key, which add_value_alerts needs for the per-value caps.
    summary = parts_.summarize(target.connection, period, settings.budget_key, target.workflows);
  } catch (const std::exception&) {
    return false;  // n8n unreachable: the next check tries again
  }
  for (const auto& alert : budget_alerts(settings, month_key, summary)) {
    // Only an alert whose key this call claims is mailed.
    if (parts_.log.claim(alert.key, DeliveryKind::budget_alert, now)) send_alert(settings, alert);
  }
  return true;
}

void BudgetCheck::send_alert(const ReportSettings& settings, const BudgetAlert& alert) {
  MailResult result;
  try {
    // A mailer exception becomes a failed result, so finish still records the attempt.
    result = parts_.mailer.send(settings, alert.mail, "");
  } catch (const std::exception& e) {
    result = {false, e.what()};
  }
  // Records the outcome and the time in the delivery log under the alert's key.
  parts_.log.finish(alert.key, result.ok, false, result.error, clock_());
}

}  // namespace tw
