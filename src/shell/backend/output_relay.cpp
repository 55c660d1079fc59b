/*
 * Relays backend child events to a line sink, one line each, on a thread of its own. The
 * constructor hands the first child's events to that thread. relay drains them, then asks
 * next_child for a successor, until it gives nothing or a stop comes. current_, under mutex_,
 * names the events being read, so the destructor can cancel a blocking read. watch sets it and
 * checks the stop under that same lock.
 */
#include "shell/backend/output_relay.h"

#include <fmt/format.h>

#include <cstdio>

namespace tw::shell {
namespace {

// The line as a quoted text; bytes outside printable ASCII are escaped, so
// whatever the child writes stays on one line.
std::string escaped_line(std::string_view bytes) {
  std::string out = "\"";
  // As unsigned char, bytes from 0x80 up fail the printable test and go to the hex branch: byte
  // 0xe4 becomes \xe4 and a newline becomes \x0a.
  for (unsigned char c : bytes) {
    // Quote and backslash get a backslash, so they cannot end or break the quoting.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out + "\"";
}

std::string optional_number(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "none";
}

}  // namespace

std::string relay_line(const ChildEvent& event) {
  switch (event.kind) {
    case ChildEvent::Kind::Stdout:
      return "node: Stdout(" + escaped_line(event.text) + ")";
    case ChildEvent::Kind::Stderr:
      return "node: Stderr(" + escaped_line(event.text) + ")";
    case ChildEvent::Kind::Error:
      return "node: Error(" + escaped_line(event.text) + ")";
    case ChildEvent::Kind::Terminated:
      return "node: Terminated(code=" + optional_number(event.exit_code) +
             ", signal=" + optional_number(event.exit_signal) + ")";
  }
  // Reached only for a kind value outside the enumerators.
  return "node: Unknown";
}

OutputRelay::OutputRelay(std::unique_ptr<ChildEvents> events, LineSink sink, NextChild next_child)
    : sink_(std::move(sink)), next_child_(std::move(next_child)), current_(events.get()) {
  thread_ = std::jthread([this, events = std::move(events)](std::stop_token stop) mutable {
    relay(std::move(events), std::move(stop));
  });
}

OutputRelay::~OutputRelay() {
  // The stop is requested before cancelling under the lock. Either watch sees the stop and leaves
  // current_ null, or the cancel reaches events that watch already published.
  thread_.request_stop();
  {
    std::lock_guard lock(mutex_);
    if (current_) current_->cancel();
  }
  if (thread_.joinable()) thread_.join();
}

bool OutputRelay::watch(ChildEvents* events, const std::stop_token& stop) {
  std::lock_guard lock(mutex_);
  const bool stopping = stop.stop_requested();
  // Once stopping, current_ stays null, so nothing is published after the destructor's cancel.
  current_ = stopping ? nullptr : events;
  return !stopping;
}

void OutputRelay::relay(std::unique_ptr<ChildEvents> events, std::stop_token stop) {
  while (events) {
    std::optional<ChildEvent> last;
    while (auto event = events->next()) {
      sink_(relay_line(*event));
      last = std::move(event);
    }
    // A stop must not cancel events that are gone.
    const bool go_on = watch(nullptr, stop) && next_child_;
    events.reset();
    if (!go_on) return;
    events = next_child_(last, stop);
    if (!watch(events.get(), stop)) return;
  }
}

void write_stdout_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Each line is flushed so it shows at once, even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace tw::shell
