/*
 * Measures a guard rule over the calls of its scope at one instant, and replays that measure over
 * a past span. CallSeries sorts the calls by start and keeps running sums of cost and tokens, so
 * any half-open span is summed with two binary searches. `crossing_at` measures either a fixed
 * window or the calendar month in the given zone, or, for spikes, compares the last hour with a
 * multiple of the median of the 168 hours before it. `backtest` calls `crossing_at` at each call's
 * start and keeps quiet for the cooldown after every trip.
 */
#include "server/guards/guard_measure.h"

#include <date/tz.h>

#include <algorithm>
#include <set>

namespace tw {
namespace {

// The local date of `now_ms` is taken down to the first of its month at local midnight, then
// turned back into UTC milliseconds.
int64_t month_start(int64_t now_ms, const date::time_zone& zone) {
  using namespace std::chrono;
  const auto local = zone.to_local(date::sys_time<milliseconds>(milliseconds(now_ms)));
  const date::year_month_day day(date::floor<date::days>(local));
  const date::local_days first{day.year() / day.month() / 1};
  // A midnight a clock change skips begins at the first instant after it.
  const auto start = zone.to_sys(first, date::choose::earliest);
  return duration_cast<milliseconds>(start.time_since_epoch()).count();
}

constexpr int64_t kSpikeCheckEveryMs = 60 * 1000;

// nth_element puts the middle value at mid, with only smaller or equal values before it. For an
// even count, the largest of those is averaged with it: for [4, 1, 3, 2], mid is 2, giving (2 + 3)
// / 2 = 2.5. An empty list gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  if (values.size() % 2 == 1) return values[mid];
  const double upper = values[mid];
  const double lower = *std::max_element(values.begin(), values.begin() + mid);
  return (lower + upper) / 2;
}

std::optional<Crossing> spike_at(const GuardRule& rule, const CallSeries& calls, int64_t now_ms) {
  const int64_t end = now_ms + 1;
  const int64_t hour_start = end - kHourMs;
  const double last_hour = calls.cost(hour_start, end);
  std::vector<double> hours;
  hours.reserve(kSpikeHistoryHours);
  for (int i = 1; i <= kSpikeHistoryHours; ++i) {
    hours.push_back(calls.cost(hour_start - i * kHourMs, hour_start - (i - 1) * kHourMs));
  }
  const double usual = rule.measure.factor * median(std::move(hours));
  if (last_hour <= usual || last_hour <= rule.measure.floor_usd) return std::nullopt;
  return Crossing{now_ms, last_hour, std::max(usual, rule.measure.floor_usd),
                  calls.workflows(hour_start, end)};
}

}  // namespace

// The stable sort keeps equal start times in the order given. Each sum vector starts with 0 and
// gains one entry per call, so entry i is the total of the calls before call i.
CallSeries::CallSeries(std::vector<GuardCall> calls) : calls_(std::move(calls)) {
  std::stable_sort(calls_.begin(), calls_.end(), [](const GuardCall& a, const GuardCall& b) {
    return a.started_ms < b.started_ms;
  });
  cost_sums_.reserve(calls_.size() + 1);
  token_sums_.reserve(calls_.size() + 1);
  cost_sums_.push_back(0);
  token_sums_.push_back(0);
  for (const auto& call : calls_) {
    cost_sums_.push_back(cost_sums_.back() + call.cost.value_or(0));
    token_sums_.push_back(token_sums_.back() + call.tokens);
  }
}

// The index of the first call started at or after `ms`, so the calls in [from, to) lie between
// index_of(from) and index_of(to).
size_t CallSeries::index_of(int64_t ms) const {
  return std::lower_bound(calls_.begin(), calls_.end(), ms,
                          [](const GuardCall& call, int64_t at) { return call.started_ms < at; }) -
         calls_.begin();
}

double CallSeries::cost(int64_t from_ms, int64_t to_ms) const {
  if (to_ms <= from_ms) return 0;
  return cost_sums_[index_of(to_ms)] - cost_sums_[index_of(from_ms)];
}

int64_t CallSeries::tokens(int64_t from_ms, int64_t to_ms) const {
  if (to_ms <= from_ms) return 0;
  return token_sums_[index_of(to_ms)] - token_sums_[index_of(from_ms)];
}

std::vector<std::string> CallSeries::workflows(int64_t from_ms, int64_t to_ms) const {
  std::set<std::string> ids;
  for (size_t i = index_of(from_ms), end = index_of(to_ms); i < end; ++i) {
    ids.insert(calls_[i].workflow_id);
  }
  return {ids.begin(), ids.end()};
}

int64_t measure_start(const GuardRule& rule, int64_t now_ms, const date::time_zone& zone) {
  // A spike needs its last hour and the 168 hours before it, all ending at now_ms + 1.
  if (rule.measure.type == "spike") return now_ms + 1 - (kSpikeHistoryHours + 1) * kHourMs;
  if (const auto span = window_ms(rule.measure.window)) return now_ms + 1 - *span;
  return month_start(now_ms, zone);
}

std::optional<Crossing> crossing_at(const GuardRule& rule, const CallSeries& calls, int64_t now_ms,
                                    const date::time_zone& zone) {
  if (rule.measure.type == "spike") return spike_at(rule, calls, now_ms);
  const int64_t from = measure_start(rule, now_ms, zone);
  const int64_t end = now_ms + 1;
  const double measured = rule.measure.type == "tokens"
                              ? static_cast<double>(calls.tokens(from, end))
                              : calls.cost(from, end);
  // Only a measure strictly above the threshold crosses it; an equal measure does not.
  if (measured <= rule.threshold) return std::nullopt;
  return Crossing{now_ms, measured, rule.threshold, calls.workflows(from, end)};
}

// Only calls started in [from_ms, to_ms) are checked. After a trip, the rule stays quiet for at
// least 1 ms, so other calls at the same instant cannot trip it again. Spike checks are also
// thinned to one for each 60 s, counted from the last call that was checked.
std::vector<Crossing> backtest(const GuardRule& rule, const CallSeries& calls, int64_t from_ms,
                               int64_t to_ms, const date::time_zone& zone) {
  std::vector<Crossing> out;
  std::optional<int64_t> quiet_until;
  std::optional<int64_t> last_spike_check;
  for (const auto& call : calls.calls()) {
    const int64_t at = call.started_ms;
    if (at < from_ms || at >= to_ms) continue;
    if (quiet_until && at < *quiet_until) continue;
    // A spike's week of hours is summed once a minute at most: a round is no shorter.
    if (rule.measure.type == "spike") {
      if (last_spike_check && at - *last_spike_check < kSpikeCheckEveryMs) continue;
      last_spike_check = at;
    }
    if (auto crossing = crossing_at(rule, calls, at, zone)) {
      out.push_back(std::move(*crossing));
      quiet_until = at + std::max<int64_t>(rule.cooldown_ms(), 1);
    }
  }
  return out;
}

}  // namespace tw
