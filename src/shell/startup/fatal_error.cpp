#include "shell/startup/fatal_error.h"

#include <cstdio>
#include <cstdlib>

namespace tw::shell {

void fatal_stop(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "tokenwarden: %s\n", message.c_str());
  std::fflush(stderr);
  // No clean-up on purpose: the event loop may be running; the backend, if any,
  // goes with this process (see PosixChildProcess).
  std::_Exit(1);
}

}  // namespace tw::shell
