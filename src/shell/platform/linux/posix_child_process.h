#pragma once
// Child processes on Linux: fork/exec with three pipes. The child is tied to the
// shell (PR_SET_PDEATHSIG), so it never outlives a shell that dies abruptly.

#include <filesystem>

#include "shell/platform/child_process.h"

namespace tw::shell {

class PosixChildProcess : public ChildProcessFacility {
 public:
  explicit PosixChildProcess(std::filesystem::path executable_dir)
      : executable_dir_(std::move(executable_dir)) {}

  std::filesystem::path resolve_sidecar(const std::string& name) override;
  SpawnedChild spawn(const LaunchRecord& record) override;
  void start_detached(const std::filesystem::path& program) override;

 private:
  std::filesystem::path executable_dir_;
};

// The running executable (/proc/self/exe); throws when unknown.
std::filesystem::path running_executable();

}  // namespace tw::shell
