#pragma once
// A start-up failure that ends the process with its message on standard error.

#include <stdexcept>
#include <string>

namespace tw::shell {

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes "tokenwarden: <message>" to standard error and ends the process (status 1).
[[noreturn]] void fatal_stop(const std::string& message);

}  // namespace tw::shell
