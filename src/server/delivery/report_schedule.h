#pragma once
// When scheduled reports fall due. A schedule sends at a local time of day in
// its time zone: every day (reporting the day before), on a weekday (the seven
// days before) or on a day of the month (the previous calendar month). A time
// that a clock change skips is due at the first minute after the jump; a time
// that happens twice is due at its first occurrence.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/reports/report_period.h"

namespace tw {

enum class ReportFrequency { daily, weekly, monthly };

struct ReportSchedule {
  ReportFrequency frequency = ReportFrequency::monthly;
  int minute_of_day = 8 * 60;
  int weekday = 1;       // 0 Sunday … 6 Saturday
  int day_of_month = 1;  // 1 … 28
  const date::time_zone* zone = nullptr;
};

struct ScheduleSlot {
  int64_t due_ms = 0;
  ReportPeriod period;
  std::string key;  // names the slot's period for the record of what was sent
};

// The latest slot due at or before `now_ms`.
ScheduleSlot latest_slot(const ReportSchedule& schedule, int64_t now_ms);

// What was done about one slot (or one budget month) so far.
struct DeliveryAttempt {
  std::string status;  // "sending", "sent" or "failed"
  int attempts = 0;
  int64_t at_ms = 0;
};

struct DueSlot {
  ScheduleSlot slot;
  bool late = false;  // sent well after its time, e.g. at the next start
};

// How many times and how often a failed sending is tried again.
inline constexpr int kMaxAttempts = 3;
inline constexpr int64_t kRetryWaitMs = 30 * 60 * 1000;
// Within this after its time a slot counts as sent on time.
inline constexpr int64_t kOnTimeMs = 5 * 60 * 1000;

// The slot to send now, if any: the latest one, when it fell due after the
// schedule was set (`since_ms`) and has neither been sent nor started (a
// sending cut short by a stop is not repeated), nor failed too often or too
// recently.
std::optional<DueSlot> due_slot(
    const ReportSchedule& schedule, int64_t now_ms, int64_t since_ms,
    const std::function<std::optional<DeliveryAttempt>(const std::string& key)>& attempt_of);

// Whether an earlier attempt leaves room for another one now.
bool may_attempt(const std::optional<DeliveryAttempt>& attempt, int64_t now_ms);

// "budget-2026-03": the month, in the zone, that a budget alert is for.
std::string budget_month_key(int64_t now_ms, const date::time_zone& zone);

}  // namespace tw
