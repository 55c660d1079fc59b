#pragma once
// Waits until the backend's port accepts a TCP connection.

#include <chrono>
#include <cstdint>

namespace tw::shell {

struct ReadyProbe {
  int attempts = 60;
  std::chrono::milliseconds interval{200};
};

// Plain blocking connects to 127.0.0.1:port, `interval` apart, until one succeeds
// or the attempts run out. Returns whether one succeeded; start-up goes on either way.
bool wait_ready(std::uint16_t port, ReadyProbe probe = {});

}  // namespace tw::shell
