// What a guard measures: cost and tokens over windows (a month cut in a time
// zone), the spike against the median hour with its floor, and the backtest's
// cooldown.

#include "server/guards/guard_measure.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include "common/time_util.h"

namespace tw {
namespace {

constexpr int64_t kMinute = 60 * 1000;

// Assumes the text parses, since it is used only on fixed timestamps.
int64_t at(const char* iso) { return *parse_iso8601_ms(iso); }

// Builds an instance-wide notify rule with the given measure, window and threshold.
GuardRule rule_of(const std::string& type, const std::string& window, double threshold) {
  GuardRule rule;
  rule.id = 1;
  rule.scope.type = "instance";
  rule.measure.type = type;
  rule.measure.window = window;
  rule.threshold = threshold;
  rule.action.type = "notify";
  return rule;
}

// The threshold stays 0, because a spike's bar comes from factor and floor_usd, as the spike test
// shows.
GuardRule spike(double factor, double floor_usd) {
  GuardRule rule = rule_of("spike", "", 0);
  rule.measure.factor = factor;
  rule.measure.floor_usd = floor_usd;
  return rule;
}

// Builds a GuardCall with 100 tokens on workflow w1 by default; a cost of nullopt marks an
// unpriced call.
GuardCall call(int64_t started_ms, std::optional<double> cost, int64_t tokens = 100,
               const std::string& workflow = "w1") {
  return {workflow, started_ms, cost, tokens};
}

const date::time_zone& utc() { return *date::locate_zone("UTC"); }

// With a threshold of 0 every window crosses, so the measured value can be read directly.
TEST(GuardMeasureTest, WindowsSumTheCallsUpToNowAndLeaveUnpricedOnesOut) {
  const int64_t now = at("2026-12-14T12:00:00Z");
  const CallSeries calls({call(now - 5 * kMinute, 1.0, 10),        // in every window
                          call(now - 30 * kMinute, 2.0, 20),       // 1h and 24h
                          call(now - 23 * 60 * kMinute, 4.0, 40),  // 24h
                          call(now - 25 * 60 * kMinute, 8.0, 80),  // none
                          call(now - 2 * kMinute, std::nullopt, 1000),
                          call(now + 1, 16.0, 160)});  // not yet
  struct Case {
    std::string type, window;
    double measured;
  };
  // Cost over 10m is 1.0 alone, 1h adds 2.0 for 3.0, and 24h adds 4.0 for 7.0. The unpriced call's
  // 1000 tokens still count: 10 + 1000 = 1010 and 10 + 20 + 40 + 1000 = 1070.
  for (const Case& c : {Case{"cost", "10m", 1.0}, Case{"cost", "1h", 3.0}, Case{"cost", "24h", 7.0},
                        Case{"tokens", "10m", 1010}, Case{"tokens", "24h", 1070}}) {
    const auto crossing = crossing_at(rule_of(c.type, c.window, 0), calls, now, utc());
    ASSERT_TRUE(crossing) << c.type << " " << c.window;
    EXPECT_DOUBLE_EQ(crossing->measured, c.measured) << c.type << " " << c.window;
  }
  // A measure equal to the threshold does not cross; it must be above it.
  EXPECT_FALSE(crossing_at(rule_of("cost", "1h", 3.0), calls, now, utc()));  // over, not at
  EXPECT_TRUE(crossing_at(rule_of("cost", "1h", 2.99), calls, now, utc()));
}

TEST(GuardMeasureTest, AMonthBeginsAtMidnightInTheReportZone) {
  // 1 December 02:00 UTC is 11:00 in Tokyo; 30 November 16:00 UTC is already December there.
  const int64_t now = at("2026-12-01T02:00:00Z");
  const CallSeries calls({call(at("2026-11-30T16:00:00Z"), 5.0),
                          call(at("2026-12-01T01:00:00Z"), 1.0),
                          call(at("2026-11-30T14:00:00Z"), 100.0)});
  const GuardRule month = rule_of("cost", "month", 0);
  // In UTC the month begins at midnight, so only the 1.0 call counts.
  EXPECT_DOUBLE_EQ(crossing_at(month, calls, now, utc())->measured, 1.0);
  // Tokyo is nine hours ahead, so its month began at 15:00 UTC the day before. The 16:00 call
  // joins for 6.0, while the 14:00 call stays out.
  EXPECT_DOUBLE_EQ(crossing_at(month, calls, now, *date::locate_zone("Asia/Tokyo"))->measured, 6.0);
  EXPECT_EQ(measure_start(month, now, *date::locate_zone("Asia/Tokyo")),
            at("2026-11-30T15:00:00Z"));
}

// A week of hours at `hourly` dollars each before the last hour, and `last`
// dollars within it.
CallSeries week_then(double hourly, double last, int64_t now) {
  // Each history call sits half an hour into the hour that lies h hours back. With an hourly value
  // of 0 there is no history at all.
  std::vector<GuardCall> calls;
  for (int h = 1; h <= kSpikeHistoryHours; ++h) {
    if (hourly > 0) calls.push_back(call(now - h * kHourMs - 30 * kMinute, hourly));
  }
  // The last-hour call is on w2, which the crossing must name.
  calls.push_back(call(now - 10 * kMinute, last, 100, "w2"));
  return CallSeries(std::move(calls));
}

TEST(GuardMeasureTest, ASpikeIsTheLastHourOverFactorTimesTheMedianHourAndOverTheFloor) {
  const int64_t now = at("2026-12-14T12:00:00Z");
  struct Case {
    double hourly, last, factor, floor_usd;
    std::optional<double> threshold;  // nullopt: no trip
  };
  // The expected threshold is the larger of factor × the median hour and the floor. 3 × 1 = 3 with
  // floor 0, so 4.0 trips and 2.5 does not; floor 5 blocks 4.0. With no history, floor 1 blocks
  // 0.5 but 1.5 trips at 1.0; 3 × 2 = 6 beats floor 1.
  for (const Case& c : {Case{1.0, 4.0, 3, 0, 3.0}, Case{1.0, 2.5, 3, 0, std::nullopt},
                        Case{1.0, 4.0, 3, 5, std::nullopt}, Case{0, 0.5, 3, 1, std::nullopt},
                        Case{0, 1.5, 3, 1, 1.0}, Case{2.0, 7.0, 3, 1, 6.0}}) {
    const auto crossing =
        crossing_at(spike(c.factor, c.floor_usd), week_then(c.hourly, c.last, now), now, utc());
    ASSERT_EQ(crossing.has_value(), c.threshold.has_value()) << c.hourly << " " << c.last;
    if (!crossing) continue;
    EXPECT_DOUBLE_EQ(crossing->measured, c.last);
    EXPECT_DOUBLE_EQ(crossing->threshold, *c.threshold);
    // Only the workflows with calls in the last hour are named.
    EXPECT_EQ(crossing->workflow_ids, std::vector<std::string>{"w2"});
  }
}

TEST(GuardMeasureTest, ABacktestTripsAtTheCrossingAndThenWaitsOutTheCooldown) {
  const int64_t start = at("2026-12-14T00:00:00Z");
  std::vector<GuardCall> calls;
  // One call of 1.0 each minute for two hours.
  for (int m = 0; m < 120; ++m) calls.push_back(call(start + m * kMinute, 1.0));
  // At minute 4 the calls at minutes 0 to 4 sum to 5.0, which is above 4.5.
  GuardRule rule = rule_of("cost", "10m", 4.5);  // the fifth call in ten minutes crosses
  rule.cooldown_minutes = 30;
  const CallSeries series(std::move(calls));
  const auto trips = backtest(rule, series, start, start + 120 * kMinute, utc());
  // After each trip the 30-minute cooldown passes before the next one, giving trips at minutes 4,
  // 34 and so on up to 94 within the two hours.
  ASSERT_EQ(trips.size(), 4u);
  EXPECT_EQ(trips[0].at_ms, start + 4 * kMinute);
  EXPECT_EQ(trips[1].at_ms, start + 34 * kMinute);
  EXPECT_EQ(trips[3].at_ms, start + 94 * kMinute);
  EXPECT_DOUBLE_EQ(trips[0].measured, 5.0);
  // Before `from` nothing trips, though those calls count towards later windows.
  const auto later = backtest(rule, series, start + 100 * kMinute, start + 120 * kMinute, utc());
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].at_ms, start + 100 * kMinute);
  EXPECT_DOUBLE_EQ(later[0].measured, 10.0);
}

}  // namespace
}  // namespace tw
