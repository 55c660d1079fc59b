#pragma once
// Turns a child's stdout and stderr pipes and its exit into ChildEvents.

#include <deque>
#include <memory>
#include <string>

#include "shell/platform/child_process.h"
#include "shell/platform/linux/child_state.h"
#include "shell/platform/linux/unique_fd.h"

namespace tw::shell {

class ChildEventReader : public ChildEvents {
 public:
  // Throws std::system_error when the child cannot be watched.
  ChildEventReader(std::shared_ptr<ChildState> state, UniqueFd out, UniqueFd err);

  std::optional<ChildEvent> next() override;
  void cancel() override;

 private:
  struct Stream {
    UniqueFd fd;
    std::string partial;
    ChildEvent::Kind kind;
  };

  void read_from(Stream& stream);
  void wait_for_exit();

  std::shared_ptr<ChildState> state_;
  Stream out_, err_;
  UniqueFd exit_fd_;    // pidfd: readable once the child has exited
  UniqueFd cancel_fd_;  // eventfd written by cancel()
  std::deque<ChildEvent> ready_;
  bool finished_ = false;
};

}  // namespace tw::shell
