#pragma once
// Who may talk to the service: only pages of its own loopback address (no DNS
// rebinding, no cross-site requests) and, under the shell, the holder of the
// per-run token.

#include <optional>
#include <string>
#include <string_view>

#include "server/api_error.h"

namespace tw {

struct GuardSettings {
  unsigned short port = 0;
  std::string token;  // empty: no token required (web mode)
};

struct RequestFacts {
  std::string_view host;
  std::string_view origin;  // empty when the request carries none
  std::string_view token;   // value of the token header
  bool is_api = false;
};

// nullopt when the request may proceed, else the error to answer with.
std::optional<ApiError> check_request(const GuardSettings& settings, const RequestFacts& facts);

}  // namespace tw
