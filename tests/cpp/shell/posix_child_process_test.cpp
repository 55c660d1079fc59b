/*
 * Runs a stub backend through `PosixChildProcess` and checks the stream of events it produces. The
 * checks cover standard output and error lines, the single final Terminated event, forced kill,
 * cancelling the stream, and resolving executables in the given folder. The same stub feeds
 * `OutputRelay`, and `relay_line` is checked for how it formats each event as one line. `drain`
 * pulls events until the stream ends, so the tests can inspect them in order.
 */
#include "shell/platform/linux/posix_child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "shell/backend/output_relay.h"

using namespace tw::shell;
using ::testing::ElementsAre;

namespace {

// Reads events until `next` returns none, which is how the stream says it has ended.
std::vector<ChildEvent> drain(ChildEvents& events) {
  std::vector<ChildEvent> all;
  while (auto event = events.next()) all.push_back(*event);
  return all;
}

// The argument holds a space to show it arrives as a single argument, and `INHERITED` is set here
// to check the record overrides the shell's own value.
LaunchRecord stub_record(const std::string& mode) {
  return LaunchRecord{.program = TW_STUB_BACKEND,
                      .args = {"/the/backend root"},
                      .env = {{"STUB_MODE", mode}, {"PORT", "4711"}, {"INHERITED", "replaced"}}};
}

TEST(PosixChildProcess, ReportsEveryLineAndTheExitInOrder) {
  ::setenv("INHERITED", "from the shell", 1);
  PosixChildProcess facility(TW_STUB_BACKEND_DIR);
  SpawnedChild child = facility.spawn(stub_record("echo"));

  std::vector<std::string> out, err;
  std::optional<ChildEvent> terminated;
  for (const ChildEvent& event : drain(*child.events)) {
    // Terminated must be the last event; any event after it fails the test.
    ASSERT_FALSE(terminated) << "an event after Terminated";
    if (event.kind == ChildEvent::Kind::Stdout) out.push_back(event.text);
    if (event.kind == ChildEvent::Kind::Stderr) err.push_back(event.text);
    if (event.kind == ChildEvent::Kind::Terminated) terminated = event;
  }
  // The stub echoes its argument count, its argument and chosen variables. The dashboard variables
  // and the token print empty because the record does not set them, and the last line arrives
  // without a trailing newline.
  EXPECT_THAT(
      out, ElementsAre("argc=2", "arg=/the/backend root", "PORT=4711", "DASHBOARD_DATA_DIR=",
                       "DASHBOARD_CUSTOM_MODELS_FILE=", "TOKENWARDEN_TOKEN=", "INHERITED=replaced",
                       "no newline at the end"));
  EXPECT_THAT(err, ElementsAre("to stderr"));
  ASSERT_TRUE(terminated);
  EXPECT_EQ(terminated->exit_code, 3);
  EXPECT_EQ(terminated->exit_signal, std::nullopt);
  // The exit has been reaped, so `kill` has no process to signal and returns false.
  EXPECT_FALSE(child.handle->kill()) << "a reaped child is not signalled";
}

TEST(PosixChildProcess, KillIsForcedAndReported) {
  PosixChildProcess facility(TW_STUB_BACKEND_DIR);
  SpawnedChild child = facility.spawn(stub_record("sleep"));
  // The sleeping stub is killed while running, so `kill` returns true and the only event is
  // Terminated with SIGKILL and no exit code.
  EXPECT_TRUE(child.handle->kill());
  std::vector<ChildEvent> events = drain(*child.events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ChildEvent::Kind::Terminated);
  EXPECT_EQ(events[0].exit_signal, SIGKILL);
  EXPECT_EQ(events[0].exit_code, std::nullopt);
}

TEST(PosixChildProcess, CancelEndsTheStreamWithoutTouchingTheChild) {
  PosixChildProcess facility(TW_STUB_BACKEND_DIR);
  SpawnedChild child = facility.spawn(stub_record("sleep"));
  // Cancelling closes the event stream only; the later `kill` returning true proves the child was
  // still alive.
  child.events->cancel();
  EXPECT_EQ(child.events->next(), std::nullopt);
  EXPECT_TRUE(child.handle->kill()) << "still running after cancel";
}

TEST(PosixChildProcess, ResolvesOnlyExecutablesBesideTheShell) {
  PosixChildProcess facility(TW_STUB_BACKEND_DIR);
  EXPECT_EQ(facility.resolve_sidecar("tw_stub_backend"), std::filesystem::path(TW_STUB_BACKEND));
  // A name not found in the folder throws `runtime_error`, while a program path that cannot be
  // started throws `system_error` from `spawn`.
  EXPECT_THROW(facility.resolve_sidecar("tokenwarden-missing"), std::runtime_error);
  EXPECT_THROW(facility.spawn({.program = "/nonexistent/program", .args = {}, .env = {}}),
               std::system_error);
}

TEST(OutputRelay, WritesOneNodeLinePerEvent) {
  PosixChildProcess facility(TW_STUB_BACKEND_DIR);
  SpawnedChild child = facility.spawn(stub_record("echo"));
  std::vector<std::string> lines;
  std::mutex mutex;
  std::condition_variable done;
  {
    // The relay owns the event stream and calls the sink from another thread, so the sink locks
    // and notifies.
    OutputRelay relay(std::move(child.events), [&](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    // The wait ends at the Terminated line; leaving the block destroys the relay before the lines
    // are counted.
    done.wait(lock, [&] { return !lines.empty() && lines.back().starts_with("node: Terminated"); });
  }
  // 8 stdout lines, 1 stderr line, the exit.
  ASSERT_EQ(lines.size(), 10u);
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("node: ")) << line;
  EXPECT_THAT(lines, ::testing::Contains("node: Stdout(\"arg=/the/backend root\")"));
  EXPECT_THAT(lines, ::testing::Contains("node: Stderr(\"to stderr\")"));
  // An exit with no signal prints `none` for the missing value.
  EXPECT_EQ(lines.back(), "node: Terminated(code=3, signal=none)");
}

TEST(RelayLine, KeepsEachEventOnOneLine) {
  // Quotes get a backslash and control bytes become two-digit lower-case `\x` escapes, so carriage
  // returns cannot split a line.
  EXPECT_EQ(relay_line({ChildEvent::Kind::Stdout, "say \"hi\"\r\x01", {}, {}}),
            "node: Stdout(\"say \\\"hi\\\"\\x0d\\x01\")");
  EXPECT_EQ(relay_line({ChildEvent::Kind::Error, "read failed", {}, {}}),
            "node: Error(\"read failed\")");
  EXPECT_EQ(relay_line({ChildEvent::Kind::Terminated, {}, std::nullopt, 9}),
            "node: Terminated(code=none, signal=9)");
}

}  // namespace
