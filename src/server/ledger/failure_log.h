#pragma once
// Failures of background work that no request waits for: one line per source
// (an n8n connection) at most once a gap, with how many were held back, so that
// an unreachable n8n is seen in the log without flooding it.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tw {

class FailureLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string& line)>;

  // `sink` gets whole lines ("\n" included); standard error when left out.
  explicit FailureLog(std::string what, std::chrono::seconds gap = std::chrono::minutes(1),
                      Sink sink = {}, std::function<Clock::time_point()> now = Clock::now);

  void report(const std::string& source, std::string_view failure);

 private:
  struct Source {
    Clock::time_point last_written;
    int held_back = 0;
  };
  std::string what_;
  std::chrono::seconds gap_;
  Sink sink_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::map<std::string, Source> sources_;
};

}  // namespace tw
