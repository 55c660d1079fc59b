// Report periods: month bounds in the page's zone, the current month up to
// now, the year's months so far, rolling labels.

#include "server/reports/report_period.h"

#include <gtest/gtest.h>

#include "common/time_util.h"

namespace tw {
namespace {

int64_t at(const std::string& iso) { return *parse_iso8601_ms(iso); }

TEST(ReportPeriodTest, MonthBoundsInTheZone) {
  struct Case {
    const char* zone;
    int year;
    unsigned month;
    const char* now;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {"", 2025, 12, "2026-03-10T00:00:00.000Z", "2025-12-01T00:00:00.000Z",
       "2026-01-01T00:00:00.000Z"},
      {"Asia/Shanghai", 2026, 2, "2026-03-10T00:00:00.000Z", "2026-01-31T16:00:00.000Z",
       "2026-02-28T16:00:00.000Z"},
      // The current month runs up to now.
      {"UTC", 2026, 3, "2026-03-10T12:34:56.789Z", "2026-03-01T00:00:00.000Z",
       "2026-03-10T12:34:56.789Z"},
      // Santiago moves its clocks forward during September.
      {"America/Santiago", 2026, 9, "2026-12-01T00:00:00.000Z", "2026-09-01T04:00:00.000Z",
       "2026-10-01T03:00:00.000Z"},
  };
  for (const auto& c : cases) {
    const auto period = month_period(c.year, c.month, at(c.now), *report_zone(c.zone));
    ASSERT_TRUE(period) << c.zone << " " << c.month;
    EXPECT_EQ(period->period_type, "monthly");
    EXPECT_EQ(format_iso8601_ms(period->start_ms), c.start) << c.zone << " " << c.month;
    EXPECT_EQ(format_iso8601_ms(period->end_ms), c.end) << c.zone << " " << c.month;
  }
  EXPECT_EQ(month_period(2026, 2, at("2026-03-10T00:00:00.000Z"), *report_zone(""))->label,
            "2026-02");
}

TEST(ReportPeriodTest, MonthsNotBegunAreNoPeriods) {
  const int64_t now = at("2026-03-31T20:00:00.000Z");
  EXPECT_FALSE(month_period(2026, 4, now, *report_zone("")));
  // Already April in Tokyo.
  EXPECT_TRUE(month_period(2026, 4, now, *report_zone("Asia/Tokyo")));
  const auto year = year_periods(2026, now, *report_zone(""));
  ASSERT_EQ(year.size(), 3u);
  EXPECT_EQ(year.front().label, "2026-01");
  EXPECT_EQ(year.back().label, "2026-03");
  EXPECT_EQ(year_periods(2025, now, *report_zone("")).size(), 12u);
  EXPECT_TRUE(year_periods(2027, now, *report_zone("")).empty());
  EXPECT_EQ(report_zone("Not/AZone"), nullptr);
}

TEST(ReportPeriodTest, RollingLabelsStartWithTheDayCountAndEndOnTheLocalDay) {
  const int64_t now = at("2026-12-13T23:30:00.000Z");
  EXPECT_EQ(rolling_period(7, now, *report_zone("")).label, "7d-2026-12-13");
  EXPECT_EQ(rolling_period(30, now, *report_zone("Asia/Tokyo")).label, "30d-2026-12-14");
  const ReportPeriod p = rolling_period(30, now, *report_zone(""));
  EXPECT_EQ(p.end_ms - p.start_ms, int64_t{30} * 24 * 3600 * 1000);
  EXPECT_EQ(p.end_ms, now);
  // Between quarter hours the span starts on the one before, as the ledger sums.
  const ReportPeriod q = rolling_period(7, now + 7 * 60 * 1000, *report_zone(""));
  EXPECT_EQ(q.start_ms, at("2026-12-06T23:30:00.000Z"));
  EXPECT_EQ(q.end_ms, now + 7 * 60 * 1000);
}

}  // namespace
}  // namespace tw
