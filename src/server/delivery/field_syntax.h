#pragma once
// Shapes of the addresses a user types into the report settings, checked in one
// pass over the text: no backtracking matcher, so length costs time, never stack.

#include <cstddef>
#include <string_view>

namespace tw {

// Longest text any settings field may hold; longer ones are refused before any check.
constexpr std::size_t kMaxSettingsTextBytes = 2048;

// "a@b.example" or "Name <a@b.example>", without line breaks.
bool is_mail_address(std::string_view text);

// http:// or https://, a host part, then any path without blanks.
bool is_web_url(std::string_view url);

// A DNS host name (letters, digits, hyphens, dots), an IPv4 address or an IPv6
// literal, bare or in brackets; nothing that could carry a port, path or query.
bool is_host_name(std::string_view host);

}  // namespace tw
