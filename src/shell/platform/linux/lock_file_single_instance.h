#pragma once
// Single instance without a session bus: the primary holds an flock on a lock file
// and listens on a Unix socket beside it; a later launch, finding the lock taken,
// connects to the socket to say so.

#include <filesystem>
#include <functional>
#include <thread>

#include "shell/platform/linux/unique_fd.h"
#include "shell/platform/single_instance.h"

namespace tw::shell {

class LockFileSingleInstance : public SingleInstance {
 public:
  // Files are "<name>.lock" and "<name>.sock" in `folder` (the user's runtime folder).
  LockFileSingleInstance(std::filesystem::path folder, std::string name);
  ~LockFileSingleInstance() override;

  bool become_primary(std::function<void()> on_second_instance) override;
  void release() override;

 private:
  void listen(std::function<void()> on_second_instance);
  void notify_primary();

  std::filesystem::path lock_path_, socket_path_;
  UniqueFd lock_fd_, listen_fd_, stop_fd_;
  std::jthread listener_;
};

}  // namespace tw::shell
