#pragma once
// SidecarChild: the backend child's handle under a mutex. The first stop takes it
// out, so that the child is killed at most once, and ends the backend for good:
// no child is started again after it.

#include <functional>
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

  // Starts a child in place of one that ended, unless stopped meanwhile; returns
  // its events, or nothing after a stop. Throws what `spawn` throws.
  std::unique_ptr<ChildEvents> relaunch(const std::function<SpawnedChild()>& spawn);
  // Whether a stop has come: the backend is meant to be gone.
  bool stopped();

 private:
  std::mutex mutex_;
  std::unique_ptr<ChildHandle> handle_;
  bool stopped_ = false;
};

}  // namespace tw::shell
