#pragma once
// Where the service may listen: loopback always; any other address only when an
// access token guards every API request.

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// True for 127.0.0.0/8, ::1 and "localhost"; false for other IP addresses;
// nullopt for anything that is not an IP address.
std::optional<bool> is_loopback_address(std::string_view address);

// Why the service must not listen on `address`, or nullopt when it may.
std::optional<std::string> bind_refusal(std::string_view address, bool has_token);

// `address` as the authority part of a URL: IPv6 addresses in brackets.
std::string url_host(std::string_view address);

}  // namespace tw
