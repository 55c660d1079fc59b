#pragma once
// Who an /api/ request comes from, by the token it carries: the service's own
// token (TOKENWARDEN_TOKEN, an admin's), a person's, or nobody's when the
// service asks for none (no token set and nobody added: the desktop app's
// backend without the shell, or web mode for one user on loopback).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "server/http/refusal.h"
#include "server/people/role.h"

namespace tw {

// The name changes made with the service's own token are recorded under.
inline constexpr const char* kServiceTokenName = "admin";

struct PeopleLookup {
  std::function<std::optional<Caller>(std::string_view token)> by_token;
  std::function<bool()> any;
};

class Authenticator {
 public:
  Authenticator(std::string service_token, PeopleLookup people);

  // The caller, or the 401 to answer with.
  std::variant<Caller, Refusal> identify(std::string_view token) const;

 private:
  std::string service_token_;
  PeopleLookup people_;
};

}  // namespace tw
