#pragma once
// A request turned away before any route sees it, as answered: its status and
// the `{error, message}` body.

#include <string>

namespace tw {

struct Refusal {
  int status = 400;
  std::string error;
  std::string message;
};

}  // namespace tw
