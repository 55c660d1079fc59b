/*
 * Keeps a latency histogram for each route pattern and status class. observe adds one sample to
 * the per-bound count, the total count and the sum, under the mutex. family reads every series
 * under that same mutex and writes the cumulative buckets Prometheus expects, then the +Inf
 * bucket, the sum and the count.
 */
#include "server/metrics/request_durations.h"

#include <algorithm>

namespace tw {
namespace {

// Integer division keeps the hundreds digit, e.g. 404 gives "4xx".
std::string status_class(int status) { return std::to_string(status / 100) + "xx"; }

}  // namespace

// lower_bound finds the first bound not below the value, so a duration equal to a bound counts in
// that bucket, as le means. For example, 0.3 s lands on 0.5 at index 6. Durations over 120 s match
// no bound and appear only in count, and so only in +Inf. The search runs before locking because
// kBounds is constant.
void RequestDurations::observe(const std::string& route, int status, double seconds) {
  const auto bound = std::lower_bound(kBounds.begin(), kBounds.end(), seconds);
  std::lock_guard lock(mutex_);
  Series& series = series_[{route, status_class(status)}];
  if (bound != kBounds.end()) ++series.within[bound - kBounds.begin()];
  ++series.count;
  series.sum += seconds;
}

// A running sum turns the per-bound counts into cumulative ones. For example, 2 at 0.005 and 3 at
// 0.01 give buckets of 2 and 5. The +Inf bucket is the whole count, so it also includes durations
// past the last bound.
MetricFamily RequestDurations::family() const {
  MetricFamily family{"tokenwarden_http_request_duration_seconds",
                      "histogram",
                      "Time from routing a request to its reply, by route pattern and status "
                      "class.",
                      {}};
  std::lock_guard lock(mutex_);
  for (const auto& [key, series] : series_) {
    const MetricLabels labels = {{"route", key.first}, {"status_class", key.second}};
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
      cumulative += series.within[i];
      MetricLabels bucket = labels;
      bucket.emplace_back("le", sample_value(kBounds[i]));
      family.samples.push_back({"_bucket", std::move(bucket), static_cast<double>(cumulative)});
    }
    MetricLabels all = labels;
    all.emplace_back("le", "+Inf");
    family.samples.push_back({"_bucket", std::move(all), static_cast<double>(series.count)});
    family.samples.push_back({"_sum", labels, series.sum});
    family.samples.push_back({"_count", labels, static_cast<double>(series.count)});
  }
  return family;
}

}  // namespace tw
