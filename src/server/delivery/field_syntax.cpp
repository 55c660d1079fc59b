/*
 * Checks the shape of typed settings fields with plain loops over string_view pieces. Mail
 * addresses are split at the first '@' into a local part and dot-separated domain labels. Web URLs
 * need an http or https scheme followed by something that is not a path. Host names pass as
 * dot-separated DNS labels or as an IPv6 literal parsed by inet_pton. The mail and URL checks
 * refuse text over kMaxSettingsTextBytes before looking at it. Host names are bounded at 253
 * characters, and IPv6 literals at 45.
 */
#include "server/delivery/field_syntax.h"

#include <arpa/inet.h>

#include <string>

#include "common/ascii_case.h"
#include "server/mail/mail_address.h"

namespace tw {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool has_blank(std::string_view text) {
  for (char c : text) {
    if (is_blank(c)) return true;
  }
  return false;
}

// One part of an address: not empty, no blank and none of @<>",;: (nor a dot in a domain label).
bool is_address_part(std::string_view part, bool dots_allowed) {
  if (part.empty()) return false;
  for (char c : part) {
    if (is_blank(c) || std::string_view("@<>\",;:").find(c) != std::string_view::npos) return false;
    if (!dots_allowed && c == '.') return false;
  }
  return true;
}

bool is_domain(std::string_view domain) {
  while (true) {
    const auto dot = domain.find('.');
    // Checks the text up to each dot in turn, so an empty label, as in "b..c" or a trailing dot,
    // fails.
    if (!is_address_part(domain.substr(0, dot), false)) return false;
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

bool is_dns_label(std::string_view label) {
  // Labels hold 1 to 63 letters, digits or hyphens, with no hyphen at either end.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
  }
  return true;
}

bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  while (true) {
    const auto dot = host.find('.');
    if (!is_dns_label(host.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    host.remove_prefix(dot + 1);
  }
}

bool is_ipv6(std::string_view host) {
  // One pair of brackets is stripped, so "[::1]" and "::1" both parse.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || host.size() > 45) return false;
  in6_addr address{};
  // The copy gives inet_pton the NUL-terminated string it needs; it returns 1 only for a valid
  // address.
  return inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

}  // namespace

bool is_mail_address(std::string_view text) {
  if (text.size() > kMaxSettingsTextBytes || text.find_first_of("\r\n") != std::string_view::npos) {
    return false;
  }
  // Only the email that parse_mail_address yields is checked, not any name around it.
  const std::string email = parse_mail_address(text).email;
  const auto at = email.find('@');
  if (at == std::string::npos) return false;
  const std::string_view whole(email);
  return is_address_part(whole.substr(0, at), true) && is_domain(whole.substr(at + 1));
}

bool is_web_url(std::string_view url) {
  if (url.size() > kMaxSettingsTextBytes || has_blank(url)) return false;
  const std::string lower = ascii_lower(url.substr(0, 8));
  const std::size_t scheme = lower.starts_with("https://")  ? 8
                             : lower.starts_with("http://") ? 7
                                                            : 0;
  if (scheme == 0) return false;
  const std::string_view rest = url.substr(scheme);
  return !rest.empty() && rest.find_first_of("/?#") != 0;
}

bool is_host_name(std::string_view host) { return is_dns_name(host) || is_ipv6(host); }

}  // namespace tw
