#pragma once
// Reserves a free loopback port: bind 127.0.0.1:0, read the port, close at once.

#include <cstdint>

namespace tw::shell {

// Throws FatalError ("bind ephemeral port: ...", "local addr: ...").
std::uint16_t reserve_loopback_port();

}  // namespace tw::shell
