/*
 * Keeps each instance's quirk flags in one map behind a single mutex. Flags are only set, never
 * cleared, and an instance not seen yet reads as all false.
 */
#include "server/n8n/instance_quirks.h"

namespace tw {

InstanceQuirks QuirksMemory::of(const std::string& instance) {
  std::lock_guard lock(mutex_);
  auto found = quirks_.find(instance);
  return found == quirks_.end() ? InstanceQuirks{} : found->second;
}

void QuirksMemory::note_no_running_filter(const std::string& instance) {
  std::lock_guard lock(mutex_);
  quirks_[instance].no_running_filter = true;
}

void QuirksMemory::note_no_built_cursor(const std::string& instance) {
  std::lock_guard lock(mutex_);
  quirks_[instance].no_built_cursor = true;
}

}  // namespace tw
