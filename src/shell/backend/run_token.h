#pragma once
// The per-run secret that the backend requires back on every /api/ call.

#include <string>

namespace tw::shell {

// 32 random bytes as 64 hex digits.
std::string make_run_token();

}  // namespace tw::shell
