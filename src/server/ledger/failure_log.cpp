/*
 * Rate-limits failure lines per source: report keeps, under a mutex, when each source last wrote
 * and how many reports were held back since, and calls the sink outside the lock.
 */
#include "server/ledger/failure_log.h"

#include <cstdio>

#include "server/http/request_log.h"

namespace tw {

FailureLog::FailureLog(std::string what, std::chrono::seconds gap, Sink sink,
                       std::function<Clock::time_point()> now)
    : what_(std::move(what)), gap_(gap), sink_(std::move(sink)), now_(std::move(now)) {
  if (!sink_) sink_ = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
}

void FailureLog::report(const std::string& source, std::string_view failure) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    auto [at, first] = sources_.try_emplace(source);
    Source& seen = at->second;
    // A source's first report always writes; a later one within gap_, e.g. 20 seconds after a
    // write with the one-minute default, is only counted.
    if (!first && now - seen.last_written < gap_) {
      ++seen.held_back;
      return;
    }
    line = "tokenwarden-server: " + what_ + " " + log_safe(source) + ": " + log_safe(failure);
    if (seen.held_back > 0) {
      line += " (" + std::to_string(seen.held_back) + " more since the last line)";
    }
    line += "\n";
    seen = {now, 0};
  }
  sink_(line);
}

}  // namespace tw
