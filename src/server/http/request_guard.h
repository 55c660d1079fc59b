#pragma once
// Who may talk to the service. Without a token: only pages of its own loopback
// address (no DNS rebinding, no cross-site requests). With a token (the shell's
// per-run one, or web mode's access token): any Host, as behind a reverse proxy,
// since the token authenticates each API call (see authenticator.h) and a
// rebound page cannot know it; an Origin must still be the page's own, the one
// of the Host it addressed.

#include <optional>
#include <string>
#include <string_view>

#include "server/http/refusal.h"

namespace tw {

struct GuardSettings {
  unsigned short port = 0;
  std::string token;         // empty: no token required of /api/ calls
  std::string bind_address;  // a loopback address other than 127.0.0.1 is own too
};

struct RequestFacts {
  std::string_view host;
  std::string_view origin;  // empty when the request carries none
};

// The credential of an "Authorization: Bearer ..." header value (the scheme in
// any case); empty for any other.
std::string_view bearer_credentials(std::string_view authorization);

// nullopt when the request may proceed, else the refusal to answer with.
std::optional<Refusal> check_request(const GuardSettings& settings, const RequestFacts& facts);

}  // namespace tw
