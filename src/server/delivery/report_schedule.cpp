/*
 * Computes scheduled report slots. latest_slot walks back day by day from today in the schedule's
 * zone. It takes the first day the frequency sends on whose due instant is not after now, and
 * pairs it with the period that day reports on and a key naming that period. due_slot adds the
 * since_ms cutoff, the retry rule of may_attempt and the late flag. budget_month_key names the
 * current local month.
 */
#include "server/delivery/report_schedule.h"

#include <date/tz.h>

#include <cstdio>
#include <stdexcept>

namespace tw {
namespace {

using Ms = std::chrono::milliseconds;

// Far enough back to find the latest slot of any schedule.
constexpr int kLookBackDays = 62;

date::local_days local_day_of(int64_t epoch_ms, const date::time_zone& zone) {
  return date::floor<date::days>(zone.to_local(date::sys_time<Ms>(Ms(epoch_ms))));
}

bool sends_on(const ReportSchedule& schedule, date::local_days day) {
  switch (schedule.frequency) {
    case ReportFrequency::daily:
      return true;
    case ReportFrequency::weekly:
      // c_encoding numbers Sunday 0 through Saturday 6, matching schedule.weekday.
      return static_cast<int>(date::weekday(day).c_encoding()) == schedule.weekday;
    case ReportFrequency::monthly:
      return static_cast<int>(static_cast<unsigned>(date::year_month_day(day).day())) ==
             schedule.day_of_month;
  }
  return false;
}

// choose::earliest gives the first of two repeated times, and for a skipped
// time the instant of the jump, which is the first valid minute after it.
int64_t due_on(const ReportSchedule& schedule, date::local_days day) {
  const auto local = day + std::chrono::minutes(schedule.minute_of_day);
  const auto sys = schedule.zone->to_sys(local, date::choose::earliest);
  return std::chrono::time_point_cast<Ms>(sys).time_since_epoch().count();
}

ReportPeriod period_before(const ReportSchedule& schedule, date::local_days day, int64_t due_ms) {
  const date::time_zone& zone = *schedule.zone;
  switch (schedule.frequency) {
    case ReportFrequency::daily:
      return days_period(day - date::days(1), 1, "daily", zone);
    case ReportFrequency::weekly:
      return days_period(day - date::days(7), 7, "weekly", zone);
    case ReportFrequency::monthly:
      break;
  }
  // Month arithmetic on year_month wraps across years, so a January slot reports December of the
  // previous year.
  const auto previous =
      date::year_month_day(day).year() / date::year_month_day(day).month() - date::months(1);
  return *month_period(static_cast<int>(previous.year()), static_cast<unsigned>(previous.month()),
                       due_ms, zone);
}

}  // namespace

ScheduleSlot latest_slot(const ReportSchedule& schedule, int64_t now_ms) {
  const date::local_days today = local_day_of(now_ms, *schedule.zone);
  // 62 days reach past the previous month's day for a monthly schedule whose day this month is
  // still ahead.
  for (int back = 0; back <= kLookBackDays; ++back) {
    const date::local_days day = today - date::days(back);
    if (!sends_on(schedule, day)) continue;
    const int64_t due = due_on(schedule, day);
    // For a daily schedule at 08:00 checked at 07:30, today is skipped, and yesterday's slot is
    // returned; it reports the day before yesterday.
    if (due > now_ms) continue;
    ReportPeriod period = period_before(schedule, day, due);
    std::string key = period.period_type + "-" + period.label;
    return {due, std::move(period), std::move(key)};
  }
  throw std::logic_error("schedule without a slot in two months");
}

bool may_attempt(const std::optional<DeliveryAttempt>& attempt, int64_t now_ms) {
  if (!attempt) return true;
  // Only a failed attempt can be retried, and 'sending' and 'sent' always refuse. A failure with
  // attempts 2 stamped at 10:00 may be retried from 10:30; one with attempts 3 never can be.
  return attempt->status == "failed" && attempt->attempts < kMaxAttempts &&
         now_ms - attempt->at_ms >= kRetryWaitMs;
}

std::optional<DueSlot> due_slot(
    const ReportSchedule& schedule, int64_t now_ms, int64_t since_ms,
    const std::function<std::optional<DeliveryAttempt>(const std::string& key)>& attempt_of) {
  ScheduleSlot slot = latest_slot(schedule, now_ms);
  // Slots due before the schedule was saved are not sent, so saving a schedule does not at once
  // send the last period.
  if (slot.due_ms < since_ms) return std::nullopt;
  if (!may_attempt(attempt_of(slot.key), now_ms)) return std::nullopt;
  // Late means more than five minutes past due. A slot due at 08:00 is late when checked at 08:06,
  // but not at exactly 08:05.
  const bool late = now_ms - slot.due_ms > kOnTimeMs;
  return DueSlot{std::move(slot), late};
}

std::string budget_month_key(int64_t now_ms, const date::time_zone& zone) {
  const date::year_month_day day(local_day_of(now_ms, zone));
  // 24 bytes hold "budget-", a four-digit year, a dash and a two-digit month.
  char text[24];
  std::snprintf(text, sizeof text, "budget-%04d-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()));
  return text;
}

}  // namespace tw
