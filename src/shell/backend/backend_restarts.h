#pragma once
// Starts the backend again when it ends by itself, as the restart policy allows,
// and says on the log why and when. Runs on the output relay's thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/backend/restart_policy.h"
#include "shell/backend/sidecar_child.h"
#include "shell/platform/child_process.h"

namespace tw::shell {

class BackendRestarts {
 public:
  using Log = std::function<void(const std::string& line)>;

  // `spawn` starts one backend; the first is taken as started now.
  BackendRestarts(SidecarChild& sidecar, std::function<SpawnedChild()> spawn, RestartPolicy policy,
                  Log log);

  // The relay's NextChild: waits out the pause, then starts the next backend.
  // Nothing when the restarts are used up, the backend was stopped or `stop` came.
  std::unique_ptr<ChildEvents> next_child(const std::optional<ChildEvent>& last,
                                          std::stop_token stop);

 private:
  SidecarChild& sidecar_;
  std::function<SpawnedChild()> spawn_;
  RestartBudget budget_;
  Log log_;
  std::chrono::steady_clock::time_point started_;
};

// "signal 9", "exit code 1", the facility's error, or "its output closed".
std::string how_it_ended(const std::optional<ChildEvent>& last);

}  // namespace tw::shell
