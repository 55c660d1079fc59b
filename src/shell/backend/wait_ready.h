#pragma once
// Waits until the backend serves HTTP on its port. The shell holds the listening
// socket, so a connect succeeds at once; only an answer tells that a backend
// accepts on it.

#include <chrono>
#include <cstdint>

namespace tw::shell {

struct ReadyProbe {
  int attempts = 60;
  std::chrono::milliseconds interval{200};  // also how long one probe waits for its answer
};

// Asks 127.0.0.1:port for "HEAD /" (no token: not an /api/ path) until an HTTP
// answer comes or the attempts run out. Returns whether one came; start-up goes
// on either way.
bool wait_ready(std::uint16_t port, ReadyProbe probe = {});

}  // namespace tw::shell
