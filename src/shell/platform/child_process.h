#pragma once
// Child-process facility: starts an executable installed next to the shell, reports
// its output lines and its end as an ordered stream of events, and kills it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::shell {

struct LaunchRecord {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Added to (and overriding) the shell's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // A descriptor the child inherits as kInheritedListenFd; -1 for none.
  int inherited_socket = -1;
};

struct ChildEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind;
  std::string text;                // raw line bytes (Stdout, Stderr) or the failure text (Error)
  std::optional<int> exit_code;    // Terminated only
  std::optional<int> exit_signal;  // Terminated only
};

// Read by one thread. next() blocks; it returns nothing once the child has
// terminated and every event has been delivered, or after cancel().
class ChildEvents {
 public:
  virtual ~ChildEvents() = default;
  virtual std::optional<ChildEvent> next() = 0;
  // Makes a blocked or later next() return nothing; callable from any thread.
  virtual void cancel() = 0;
};

class ChildHandle {
 public:
  virtual ~ChildHandle() = default;
  // Forced termination; false when the child could not be signalled (already gone).
  virtual bool kill() = 0;
};

struct SpawnedChild {
  std::unique_ptr<ChildHandle> handle;
  std::unique_ptr<ChildEvents> events;
};

class ChildProcessFacility {
 public:
  virtual ~ChildProcessFacility() = default;
  // The executable `name` installed next to the shell; throws when it is not there.
  virtual std::filesystem::path resolve_sidecar(const std::string& name) = 0;
  // Throws std::runtime_error when the child cannot be started.
  virtual SpawnedChild spawn(const LaunchRecord& record) = 0;
  // Starts `program` without arguments as a process of its own, which outlives
  // the shell; does not wait for it. Throws std::runtime_error when it cannot start.
  virtual void start_detached(const std::filesystem::path& program) = 0;
};

}  // namespace tw::shell
