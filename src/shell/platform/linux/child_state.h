#pragma once
// What the handle and the event reader of one child share: its pid and whether it
// has been reaped. Killing and reaping take the mutex, so a kill never reaches a
// recycled pid.

#include <sys/types.h>

#include <mutex>

namespace tw::shell {

struct ChildState {
  std::mutex mutex;
  pid_t pid = -1;
  bool reaped = false;
};

}  // namespace tw::shell
