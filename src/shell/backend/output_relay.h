#pragma once
// Relays every event of the backend child as one "node: " line on standard output,
// and of each child started in its place when it ends.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/platform/child_process.h"

namespace tw::shell {

// "node: Stdout(\"listening\")", "node: Terminated(code=0, signal=none)", ...
std::string relay_line(const ChildEvent& event);

class OutputRelay {
 public:
  using LineSink = std::function<void(const std::string& line)>;
  // On the relay thread, when a child's events have ended (`last` is its last
  // event): the events of the child started in its place, or nothing to stop
  // relaying. `stop` is requested when the relay is destroyed meanwhile.
  using NextChild = std::function<std::unique_ptr<ChildEvents>(
      const std::optional<ChildEvent>& last, std::stop_token stop)>;

  // Starts the relay thread; throws std::system_error when it cannot be started.
  OutputRelay(std::unique_ptr<ChildEvents> events, LineSink sink, NextChild next_child = {});
  // Stops reading (the child is not touched) and joins the thread.
  ~OutputRelay();

  OutputRelay(const OutputRelay&) = delete;
  OutputRelay& operator=(const OutputRelay&) = delete;

 private:
  void relay(std::unique_ptr<ChildEvents> events, std::stop_token stop);
  // Makes `events` the ones a stop cancels; false when the stop came first.
  bool watch(ChildEvents* events, const std::stop_token& stop);

  LineSink sink_;
  NextChild next_child_;
  std::mutex mutex_;
  ChildEvents* current_ = nullptr;  // owned by the relay thread
  std::jthread thread_;
};

// Writes a line to standard output and flushes it.
void write_stdout_line(const std::string& line);

}  // namespace tw::shell
