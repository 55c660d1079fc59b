#pragma once
// When a backend that ended by itself is started again: a few times, with a pause
// that doubles each time. A backend that ran for a while before it ended starts
// the count afresh, so a crash a day is always survived.

#include <chrono>
#include <optional>

namespace tw::shell {

struct RestartPolicy {
  int max_restarts = 5;
  std::chrono::milliseconds first_pause{500};
  std::chrono::milliseconds stable_after{60000};
};

class RestartBudget {
 public:
  explicit RestartBudget(RestartPolicy policy) : policy_(policy) {}

  // The pause before the next start of a backend that ran `ran_for`, or nothing
  // when the restarts are used up.
  std::optional<std::chrono::milliseconds> next_pause(std::chrono::milliseconds ran_for);
  // Restarts used in the current run of failures, the next one included.
  int restarts_used() const { return used_; }
  int max_restarts() const { return policy_.max_restarts; }

 private:
  RestartPolicy policy_;
  int used_ = 0;
};

}  // namespace tw::shell
