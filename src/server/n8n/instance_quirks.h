#pragma once
// What an n8n instance turned out not to support, learnt on first refusal and
// kept in memory for the rest of the run, so it is not asked again. Thread-safe.

#include <map>
#include <mutex>
#include <string>

namespace tw {

struct InstanceQuirks {
  // Releases before September 2025 refuse status=running in the execution list.
  bool no_running_filter = false;
  // The execution list refused, or ignored, a cursor built to start below an id.
  bool no_built_cursor = false;
};

class QuirksMemory {
 public:
  InstanceQuirks of(const std::string& instance);
  void note_no_running_filter(const std::string& instance);
  void note_no_built_cursor(const std::string& instance);

 private:
  std::mutex mutex_;
  std::map<std::string, InstanceQuirks> quirks_;
};

}  // namespace tw
