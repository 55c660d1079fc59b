/*
 * Guards the backend child's handle with one mutex, shared by stop, stopped and relaunch.
 */
#include "shell/backend/sidecar_child.h"

namespace tw::shell {

bool SidecarChild::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // The handle is moved out under the lock, so a second stop finds nothing and returns false.
  std::unique_ptr<ChildHandle> handle = std::move(handle_);
  if (!handle) return false;
  (void)handle->kill();
  return true;
}

bool SidecarChild::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::unique_ptr<ChildEvents> SidecarChild::relaunch(const std::function<SpawnedChild()>& spawn) {
  std::lock_guard lock(mutex_);
  // The lock is held through spawn, so a stop that arrives meanwhile waits and then kills the new
  // child.
  if (stopped_) return nullptr;
  SpawnedChild child = spawn();
  handle_ = std::move(child.handle);
  return std::move(child.events);
}

}  // namespace tw::shell
