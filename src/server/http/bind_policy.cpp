/*
 * Decides where the service may listen. Only a literal IP address or "localhost" is accepted, and
 * a non-loopback one only with a token. It also writes addresses in their URL form.
 */
#include "server/http/bind_policy.h"

#include <arpa/inet.h>

namespace tw {

std::optional<bool> is_loopback_address(std::string_view address) {
  if (address == "localhost") return true;
  const std::string text(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6) != 0;
  return std::nullopt;
}

std::optional<std::string> bind_refusal(std::string_view address, bool has_token) {
  const auto loopback = is_loopback_address(address);
  // A hostname other than "localhost" parses as neither family, so it is refused before the token
  // is looked at.
  if (!loopback) return "BIND must be an IP address, not \"" + std::string(address) + "\"";
  if (!*loopback && !has_token) {
    return "listening on " + std::string(address) +
           " would open the service beyond this machine; set TOKENWARDEN_TOKEN first";
  }
  return std::nullopt;
}

std::string url_host(std::string_view address) {
  const std::string text(address);
  return text.find(':') == std::string::npos ? text : "[" + text + "]";
}

}  // namespace tw
