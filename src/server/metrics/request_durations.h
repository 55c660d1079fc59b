#pragma once
// How long routed requests take, as a histogram by route pattern (never the
// raw path, whose identifiers would make a series each) and status class.
// Every worker thread observes into it while a scrape reads it.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "server/metrics/exposition.h"

namespace tw {

class RequestDurations {
 public:
  // Seconds; n8n calls can take minutes.
  static constexpr std::array<double, 14> kBounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                     1,     2.5,  5,     10,   30,  60,   120};

  void observe(const std::string& route, int status, double seconds);
  MetricFamily family() const;

 private:
  struct Series {
    std::array<uint64_t, kBounds.size()> within{};  // per bound, not yet cumulative
    uint64_t count = 0;
    double sum = 0;
  };
  // mutex_ guards series_, held for one observation or one read of them all.
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Series> series_;  // by route, status class
};

}  // namespace tw
