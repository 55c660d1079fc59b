// The schedule's arithmetic: which slot is due and which period it reports,
// across clock changes, in zones without them, and after restarts.

#include "server/delivery/report_schedule.h"

#include <gtest/gtest.h>

#include <map>

#include "common/time_util.h"

namespace tw {
namespace {

// Parses a UTC ISO-8601 string into epoch milliseconds and dereferences the result without a
// check, so every string passed must parse. attempt_at is nullptr only in rows whose
// attempt_status is nullptr, and those rows never reach this call with it.
int64_t at(const char* iso) { return *parse_iso8601_ms(iso); }

// One row of the table: the schedule's settings, the clock reading, the instant the schedule was
// set, an optional earlier attempt, and the slot due_slot is expected to return (key, due instant,
// reported period, lateness).
struct Case {
  const char* what;
  ReportFrequency frequency;
  // Minutes after local midnight: 150 is 02:30, 90 is 01:30 and 480 is 08:00.
  int minute_of_day;
  int day;  // weekday for weekly, day of month for monthly
  const char* zone;
  // now and since are UTC instants. A slot whose due time falls before since is not due, as the
  // row with since at 02:00Z and an 00:00Z slot shows.
  const char* now;
  const char* since;
  // What was done earlier about the expected slot (status nullptr: nothing).
  const char* attempt_status;
  // Number of tries already made. kMaxAttempts together with "failed" marks a slot whose every try
  // failed, which the last row expects to be given up.
  int attempts;
  const char* attempt_at;
  // Expected: nullptr key means nothing is due.
  const char* key;
  const char* due;
  const char* start;
  const char* end;
  // In these rows late is false when now is at most two minutes past due, and true when it is
  // forty minutes or more past due.
  bool late;
};

// Short aliases keep each table row to a few lines.
constexpr auto daily = ReportFrequency::daily;
// Weekly slots report the seven local days before the slot's day. Weekday 0 (Sunday 8 March in New
// York) gives 1 to 7 March; weekday 1 (Monday 30 March in Singapore) gives 23 to 29 March.
constexpr auto weekly = ReportFrequency::weekly;
// A monthly slot on day 1 reports the whole previous calendar month in the zone. Singapore is
// UTC+8, so March runs from 2026-02-28T16:00Z to 2026-03-31T16:00Z.
constexpr auto monthly = ReportFrequency::monthly;
// Used as since in every row but one, so only that row has a slot excluded for coming before the
// schedule was set.
constexpr const char* kLongAgo = "2026-01-01T00:00:00.000Z";

// Berlin jumps from 02:00 CET to 03:00 CEST on 29 March 2026, so a 02:30 slot lands on 03:00
// local, which is 01:00Z. In autumn 02:30 occurs twice, and the slot is due at the first, 00:30Z.
// The 25-hour row reports 25 October from 22:00Z on the 24th to 23:00Z on the 25th, because the
// offset drops from +2 to +1 that day.
const Case kCases[] = {
    {"Berlin skips 02:30 in spring: due at 03:00 summer time", daily, 150, 0, "Europe/Berlin",
     "2026-03-29T01:00:30.000Z", kLongAgo, nullptr, 0, nullptr, "daily-2026-03-28",
     "2026-03-29T01:00:00.000Z", "2026-03-27T23:00:00.000Z", "2026-03-28T23:00:00.000Z", false},
    {"Berlin: before the jump the day before's slot is the latest", daily, 150, 0, "Europe/Berlin",
     "2026-03-29T00:59:00.000Z", kLongAgo, nullptr, 0, nullptr, "daily-2026-03-27",
     "2026-03-28T01:30:00.000Z", "2026-03-26T23:00:00.000Z", "2026-03-27T23:00:00.000Z", true},
    {"Berlin repeats 02:30 in autumn: due at the first one", daily, 150, 0, "Europe/Berlin",
     "2026-10-25T00:31:00.000Z", kLongAgo, nullptr, 0, nullptr, "daily-2026-10-24",
     "2026-10-25T00:30:00.000Z", "2026-10-23T22:00:00.000Z", "2026-10-24T22:00:00.000Z", false},
    {"Berlin: the second 02:30 sends nothing again", daily, 150, 0, "Europe/Berlin",
     "2026-10-25T01:31:00.000Z", kLongAgo, "sent", 1, "2026-10-25T00:30:10.000Z", nullptr, nullptr,
     nullptr, nullptr, false},
    {"Berlin: the day of the change lasts 25 hours", daily, 480, 0, "Europe/Berlin",
     "2026-10-26T07:00:00.000Z", kLongAgo, nullptr, 0, nullptr, "daily-2026-10-25",
     "2026-10-26T07:00:00.000Z", "2026-10-24T22:00:00.000Z", "2026-10-25T23:00:00.000Z", false},
    {"New York skips 02:30 on a Sunday: weekly due at 03:00", weekly, 150, 0, "America/New_York",
     "2026-03-08T07:02:00.000Z", kLongAgo, nullptr, 0, nullptr, "weekly-2026-03-01~2026-03-07",
     "2026-03-08T07:00:00.000Z", "2026-03-01T05:00:00.000Z", "2026-03-08T05:00:00.000Z", false},
    {"New York: monthly at the repeated 01:30 is due at the first", monthly, 90, 1,
     "America/New_York", "2026-11-01T05:31:00.000Z", kLongAgo, nullptr, 0, nullptr,
     "monthly-2026-10", "2026-11-01T05:30:00.000Z", "2026-10-01T04:00:00.000Z",
     "2026-11-01T04:00:00.000Z", false},
    {"New York: the second 01:30 sends nothing again", monthly, 90, 1, "America/New_York",
     "2026-11-01T06:31:00.000Z", kLongAgo, "sent", 1, "2026-11-01T05:30:05.000Z", nullptr, nullptr,
     nullptr, nullptr, false},
    {"Singapore: the previous calendar month on the 1st", monthly, 480, 1, "Asia/Singapore",
     "2026-04-01T00:00:30.000Z", kLongAgo, nullptr, 0, nullptr, "monthly-2026-03",
     "2026-04-01T00:00:00.000Z", "2026-02-28T16:00:00.000Z", "2026-03-31T16:00:00.000Z", false},
    {"Singapore: weekly on Monday, seen on Wednesday", weekly, 480, 1, "Asia/Singapore",
     "2026-04-01T05:00:00.000Z", kLongAgo, nullptr, 0, nullptr, "weekly-2026-03-23~2026-03-29",
     "2026-03-30T00:00:00.000Z", "2026-03-22T16:00:00.000Z", "2026-03-29T16:00:00.000Z", true},
    {"restart inside the day of a sent slot: nothing", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T05:00:00.000Z", kLongAgo, "sent", 1, "2026-04-01T00:00:10.000Z", nullptr, nullptr,
     nullptr, nullptr, false},
    {"restart after a sending cut short: not repeated", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T05:00:00.000Z", kLongAgo, "sending", 1, "2026-04-01T00:00:10.000Z", nullptr,
     nullptr, nullptr, nullptr, false},
    {"restart after a slot missed while closed: sent late", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T05:00:00.000Z", kLongAgo, nullptr, 0, nullptr, "daily-2026-03-31",
     "2026-04-01T00:00:00.000Z", "2026-03-30T16:00:00.000Z", "2026-03-31T16:00:00.000Z", true},
    {"a slot before the schedule was set is not due", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T05:00:00.000Z", "2026-04-01T02:00:00.000Z", nullptr, 0, nullptr, nullptr, nullptr,
     nullptr, nullptr, false},
    {"a failure is tried again after the wait", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T00:40:00.000Z", kLongAgo, "failed", 1, "2026-04-01T00:00:10.000Z",
     "daily-2026-03-31", "2026-04-01T00:00:00.000Z", "2026-03-30T16:00:00.000Z",
     "2026-03-31T16:00:00.000Z", true},
    {"a failure is not tried again within the wait", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T00:20:00.000Z", kLongAgo, "failed", 1, "2026-04-01T00:00:10.000Z", nullptr,
     nullptr, nullptr, nullptr, false},
    {"a slot that failed every attempt is given up", daily, 480, 0, "Asia/Singapore",
     "2026-04-01T05:00:00.000Z", kLongAgo, "failed", kMaxAttempts, "2026-04-01T01:00:00.000Z",
     nullptr, nullptr, nullptr, nullptr, false},
};

// For each row the test builds a schedule, seeds at most one attempt, and asks due_slot through a
// lookup over that seeded map.
TEST(ReportScheduleTest, DueSlotsAndTheirPeriods) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // c.day fills both the fourth and the fifth fields, because the table keeps one column for
    // weekday and day of month.
    const ReportSchedule schedule{c.frequency, c.minute_of_day, c.day, c.day, report_zone(c.zone)};
    std::map<std::string, DeliveryAttempt> attempts;
    if (c.attempt_status) {
      // The attempt is filed under the key of the slot latest at now. A row's recorded attempt
      // therefore belongs to the slot due_slot considers. If the two functions keyed slots
      // differently, the attempt would never be found.
      attempts[latest_slot(schedule, at(c.now)).key] = {c.attempt_status, c.attempts,
                                                        at(c.attempt_at)};
    }
    const auto due = due_slot(schedule, at(c.now), at(c.since),
                              [&](const std::string& key) -> std::optional<DeliveryAttempt> {
                                auto found = attempts.find(key);
                                if (found == attempts.end()) return std::nullopt;
                                return found->second;
                              });
    if (!c.key) {
      // The streamed message is evaluated only when the expectation fails, that is, when due holds
      // a slot, so due-> is read only then.
      EXPECT_FALSE(due) << due->slot.key;
      continue;
    }
    // ASSERT returns from the whole test, so a missing slot here also skips the later rows.
    ASSERT_TRUE(due);
    EXPECT_EQ(due->slot.key, c.key);
    // Instants are formatted back to ISO strings with milliseconds so they compare directly
    // against the table and print readably when they differ.
    EXPECT_EQ(format_iso8601_ms(due->slot.due_ms), c.due);
    EXPECT_EQ(format_iso8601_ms(due->slot.period.start_ms), c.start);
    EXPECT_EQ(format_iso8601_ms(due->slot.period.end_ms), c.end);
    EXPECT_EQ(due->late, c.late);
  }
}

// 2026-03-31T20:00Z is 05:00 on 1 April in Tokyo (UTC+9), so April. 2026-04-01T03:00Z is 23:00 on
// 31 March in New York (UTC−4), so March.
TEST(ReportScheduleTest, BudgetMonthIsTheZonesMonth) {
  EXPECT_EQ(budget_month_key(at("2026-03-31T20:00:00.000Z"), *report_zone("Asia/Tokyo")),
            "budget-2026-04");
  EXPECT_EQ(budget_month_key(at("2026-04-01T03:00:00.000Z"), *report_zone("America/New_York")),
            "budget-2026-03");
}

}  // namespace
}  // namespace tw
