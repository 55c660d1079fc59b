/*
 * Computes the pause before each restart of the backend, doubling from first_pause and starting
 * over after a stable run.
 */
#include "shell/backend/restart_policy.h"

namespace tw::shell {

std::optional<std::chrono::milliseconds> RestartBudget::next_pause(
    std::chrono::milliseconds ran_for) {
  if (ran_for >= policy_.stable_after) used_ = 0;
  if (used_ >= policy_.max_restarts) return std::nullopt;
  // With the defaults the pauses are 500, 1000, 2000, 4000 and 8000 ms, then nothing; used_
  // already counts the restart being granted.
  return policy_.first_pause * (1 << used_++);
}

}  // namespace tw::shell
