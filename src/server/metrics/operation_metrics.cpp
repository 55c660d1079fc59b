/*
 * Builds the service's own operating metrics. collector_metrics turns the collector's round
 * counters and each stored connection's last collection time and error into four families.
 * guard_trip_metrics folds the guard store's list of trips into one counter per rule id.
 * Timestamps are held in epoch milliseconds and are exported in seconds.
 */
#include "server/metrics/operation_metrics.h"

#include <map>
#include <string>
#include <utility>

namespace tw {
namespace {

// Epoch milliseconds to the seconds Prometheus expects for timestamps, e.g. 1500 gives 1.5.
double seconds_of(int64_t epoch_ms) { return static_cast<double>(epoch_ms) / 1000.0; }

}  // namespace

// The rounds counter always has a sample, even at zero, and every connection always has a failing
// sample: 1 when its error text is non-empty, otherwise 0. The last-success and last-collected
// gauges get a sample only when a time has been recorded.
std::vector<MetricFamily> collector_metrics(const CollectorRounds& rounds,
                                            const std::vector<StoredConnection>& connections) {
  MetricFamily done{"tokenwarden_collector_rounds_total",
                    "counter",
                    "Collector rounds run since the service started.",
                    {}};
  done.add({}, static_cast<double>(rounds.done));
  MetricFamily last{"tokenwarden_collector_last_success_timestamp_seconds",
                    "gauge",
                    "When the last collector round without a failure ended.",
                    {}};
  if (rounds.last_success_ms) last.add({}, seconds_of(*rounds.last_success_ms));
  MetricFamily collected{"tokenwarden_connection_last_collected_timestamp_seconds",
                         "gauge",
                         "When the collector last listed the connection's executions.",
                         {}};
  MetricFamily failing{"tokenwarden_connection_failing",
                       "gauge",
                       "1 when the collector's last round failed on the connection.",
                       {}};
  for (const StoredConnection& stored : connections) {
    const MetricLabels labels = {{"connection_id", std::to_string(stored.id)},
                                 {"connection", stored.name}};
    if (stored.collected_at) collected.add(labels, seconds_of(*stored.collected_at));
    failing.add(labels, stored.error.empty() ? 0 : 1);
  }
  return {std::move(done), std::move(last), std::move(collected), std::move(failing)};
}

// Trips are grouped by ruleId, with a missing id grouped under 0, and the output is ordered by id.
// The name is taken from the first trip seen for a rule; because the list is newest first, that is
// the newest name. For example, trips for rule 4 named "Cap B" and then "Cap A" give rule_id "4",
// rule "Cap B", value 2. A missing ruleName gives an empty label.
MetricFamily guard_trip_metrics(const nlohmann::ordered_json& trips) {
  std::map<int64_t, std::pair<std::string, int64_t>> by_rule;  // name, trips
  for (const auto& trip : trips) {
    auto& [name, count] = by_rule[trip.value("ruleId", int64_t{0})];
    if (count++ == 0) name = trip.value("ruleName", "");
  }
  MetricFamily family{
      "tokenwarden_guard_trips_total", "counter", "Times a spend guard tripped, by rule.", {}};
  for (const auto& [rule_id, figures] : by_rule) {
    family.add({{"rule_id", std::to_string(rule_id)}, {"rule", figures.first}},
               static_cast<double>(figures.second));
  }
  return family;
}

}  // namespace tw
