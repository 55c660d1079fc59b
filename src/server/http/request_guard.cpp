#include "server/http/request_guard.h"

#include <algorithm>
#include <cctype>

#include "common/ascii_case.h"
#include "server/http/bind_policy.h"

namespace tw {
namespace {

bool is_own_authority(std::string_view authority, const GuardSettings& settings) {
  const std::string a = ascii_lower(authority);
  const std::string p = ":" + std::to_string(settings.port);
  const bool own_bind = !settings.bind_address.empty() &&
                        is_loopback_address(settings.bind_address).value_or(false) &&
                        a == ascii_lower(url_host(settings.bind_address)) + p;
  return a == "127.0.0.1" + p || a == "localhost" + p || own_bind;
}

bool is_origin_of(std::string_view origin, std::string_view authority) {
  const std::string o = ascii_lower(origin), a = ascii_lower(authority);
  return !a.empty() && (o == "http://" + a || o == "https://" + a);
}

}  // namespace

std::string_view bearer_credentials(std::string_view authorization) {
  constexpr std::string_view scheme = "bearer ";
  // A value that is exactly "Bearer " with nothing after it is rejected here; one with only spaces
  // after the scheme is rejected below.
  if (authorization.size() <= scheme.size() ||
      ascii_lower(authorization.substr(0, scheme.size())) != scheme) {
    return {};
  }
  const std::string_view rest = authorization.substr(scheme.size());
  const size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t end = rest.find_last_not_of(' ');
  return rest.substr(first, end - first + 1);
}

std::optional<Refusal> check_request(const GuardSettings& settings, const RequestFacts& facts) {
  const bool has_token = !settings.token.empty();
  if (!has_token && !is_own_authority(facts.host, settings)) {
    return Refusal{403, "forbidden_host",
                   "Requests must be addressed to this service's own address."};
  }
  if (!facts.origin.empty()) {
    constexpr std::string_view scheme = "http://";
    const bool own = (facts.origin.substr(0, scheme.size()) == scheme &&
                      is_own_authority(facts.origin.substr(scheme.size()), settings)) ||
                     (has_token && is_origin_of(facts.origin, facts.host));
    if (!own) return Refusal{403, "cross_site", "Cross-site requests are refused."};
  }
  return std::nullopt;
}

}  // namespace tw
