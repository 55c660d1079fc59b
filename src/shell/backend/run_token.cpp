#include "shell/backend/run_token.h"

#include <sodium.h>

#include <stdexcept>

namespace tw::shell {

// Makes the run token from libsodium's random source.
std::string make_run_token() {
  // A negative result means the library cannot be used, so no token is made.
  if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  // hex holds 64 digits plus the terminator that sodium_bin2hex writes.
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace tw::shell
