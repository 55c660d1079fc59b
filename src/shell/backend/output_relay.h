#pragma once
// Relays every event of the backend child as one "node: " line on standard output.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/platform/child_process.h"

namespace tw::shell {

// "node: Stdout(\"listening\")", "node: Terminated(code=0, signal=none)", ...
std::string relay_line(const ChildEvent& event);

class OutputRelay {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  // Starts the relay thread; throws std::system_error when it cannot be started.
  OutputRelay(std::unique_ptr<ChildEvents> events, LineSink sink);
  // Stops reading (the child is not touched) and joins the thread.
  ~OutputRelay();

  OutputRelay(const OutputRelay&) = delete;
  OutputRelay& operator=(const OutputRelay&) = delete;

 private:
  std::unique_ptr<ChildEvents> events_;
  std::jthread thread_;
};

// Writes a line to standard output and flushes it.
void write_stdout_line(const std::string& line);

}  // namespace tw::shell
