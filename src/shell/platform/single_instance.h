#pragma once
// Single-instance facility: the first launch becomes the primary instance; a later
// launch tells the primary and then ends.

#include <functional>

namespace tw::shell {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // True when this process is the primary instance; `on_second_instance` is then
  // called (on a facility thread) for each later launch. False when another instance
  // runs and has been told of this launch.
  virtual bool become_primary(std::function<void()> on_second_instance) = 0;
  // Stops being the primary instance, so that a process started now can become
  // it (the restart after an update). Idempotent.
  virtual void release() = 0;
};

}  // namespace tw::shell
