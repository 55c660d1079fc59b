#include "shell/backend/sidecar_child.h"

namespace tw::shell {

bool SidecarChild::stop() {
  std::lock_guard lock(mutex_);
  std::unique_ptr<ChildHandle> handle = std::move(handle_);
  if (!handle) return false;
  (void)handle->kill();
  return true;
}

}  // namespace tw::shell
