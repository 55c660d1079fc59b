#pragma once
// What a rule measures at one instant over the LLM calls of its scope, and
// whether that crosses its threshold: cost or tokens over a window (a month
// cut in the report settings' zone), or the last hour's cost against a
// multiple of the median hourly cost of the seven days before it. The same
// measure serves the rounds and the backtest.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/guards/guard_rule.h"

namespace date {
class time_zone;
}

namespace tw {

// One LLM call of the scope: its workflow, its execution's start and its
// cost (nullopt when its model is unpriced, which then counts nothing).
struct GuardCall {
  std::string workflow_id;
  int64_t started_ms = 0;
  std::optional<double> cost;
  int64_t tokens = 0;
};

// Calls by start, with running sums, so that any span is summed at once.
class CallSeries {
 public:
  explicit CallSeries(std::vector<GuardCall> calls);

  // Over the calls started in [from_ms, to_ms).
  double cost(int64_t from_ms, int64_t to_ms) const;
  int64_t tokens(int64_t from_ms, int64_t to_ms) const;
  std::vector<std::string> workflows(int64_t from_ms, int64_t to_ms) const;
  const std::vector<GuardCall>& calls() const { return calls_; }

 private:
  size_t index_of(int64_t ms) const;
  std::vector<GuardCall> calls_;
  std::vector<double> cost_sums_;    // before each call
  std::vector<int64_t> token_sums_;  // before each call
};

struct Crossing {
  int64_t at_ms = 0;
  double measured = 0;
  double threshold = 0;
  std::vector<std::string> workflow_ids;  // whose calls made the measure
};

inline constexpr int64_t kHourMs = 60 * 60 * 1000;
inline constexpr int kSpikeHistoryHours = 7 * 24;

// The first instant whose calls the rule needs at `now_ms`.
int64_t measure_start(const GuardRule& rule, int64_t now_ms, const date::time_zone& zone);

// The crossing at `now_ms` (calls started up to and including it), or nullopt
// when the rule stays under its threshold.
std::optional<Crossing> crossing_at(const GuardRule& rule, const CallSeries& calls, int64_t now_ms,
                                    const date::time_zone& zone);

// The trips the rule would have made in [from_ms, to_ms): checked at every
// call's start, each trip followed by the rule's cooldown.
std::vector<Crossing> backtest(const GuardRule& rule, const CallSeries& calls, int64_t from_ms,
                               int64_t to_ms, const date::time_zone& zone);

}  // namespace tw
