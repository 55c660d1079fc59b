#pragma once
// SidecarChild: the backend child's handle under a mutex, taken out by the first
// stop so that the child is killed at most once.

#include <memory>
#include <mutex>

#include "shell/platform/child_process.h"

namespace tw::shell {

class SidecarChild {
 public:
  explicit SidecarChild(std::unique_ptr<ChildHandle> handle) : handle_(std::move(handle)) {}

  // Takes the handle out and kills the child (no graceful stop, errors ignored).
  // Returns whether this call found a handle.
  bool stop();

 private:
  std::mutex mutex_;
  std::unique_ptr<ChildHandle> handle_;
};

}  // namespace tw::shell
