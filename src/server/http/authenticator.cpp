/*
 * Turns a presented token into a caller. The service token is tried first, then a person's token,
 * then an open admin caller when no token is set and nobody is added. Anything else gets a 401.
 */
#include "server/http/authenticator.h"

#include <sodium.h>

namespace tw {
namespace {

// The length check returns at once, but equal-length strings are compared without stopping at the
// first difference, so timing does not show how many leading bytes match.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Refusal unauthorized() { return {401, "unauthorized", "Missing or wrong access token."}; }

}  // namespace

Authenticator::Authenticator(std::string service_token, PeopleLookup people)
    : service_token_(std::move(service_token)), people_(std::move(people)) {}

std::variant<Caller, Refusal> Authenticator::identify(std::string_view token) const {
  // An empty service token never matches, not even an empty presented token.
  if (!service_token_.empty() && equal_in_constant_time(token, service_token_)) {
    return Caller{kServiceTokenName, Role::kAdmin};
  }
  if (!token.empty() && people_.by_token) {
    if (auto person = people_.by_token(token)) return *person;
  }
  // With people added but no service token, a tokenless request gets a 401 instead of being let in
  // as admin.
  const bool open = service_token_.empty() && !(people_.any && people_.any());
  if (open) return Caller{"", Role::kAdmin};
  return unauthorized();
}

}  // namespace tw
