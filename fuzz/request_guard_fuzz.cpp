// The guard in front of every request: Host, Origin and token headers as any
// local process may send them. Checks the promises the guard makes, for a
// service with and without a token.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "server/http/authenticator.h"
#include "server/http/request_guard.h"

namespace {

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// Host, Origin and token: the input split at its first two NUL bytes.
struct Fields {
  std::string_view host, origin, token;
};

Fields split(std::string_view input) {
  Fields fields;
  std::string_view* parts[] = {&fields.host, &fields.origin, &fields.token};
  for (size_t i = 0; i < 3; ++i) {
    const size_t end = i == 2 ? input.size() : std::min(input.find('\0'), input.size());
    *parts[i] = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  return fields;
}

bool is_own_host(std::string_view host) {
  std::string folded(host);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded == "127.0.0.1:40123" || folded == "localhost:40123";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fields f = split(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const bool with_token : {false, true}) {
    tw::GuardSettings settings{.port = 40123,
                               .token = with_token ? std::string(kToken) : std::string(),
                               .bind_address = "127.0.0.1"};
    const auto refusal = tw::check_request(settings, {f.host, f.origin});
    // Without a token, only the service's own address is served.
    if (!with_token && !refusal && !is_own_host(f.host)) __builtin_trap();
    // With one, an API call that does not carry exactly it is refused.
    const tw::Authenticator authenticator(settings.token, {});
    const bool admitted = std::holds_alternative<tw::Caller>(authenticator.identify(f.token));
    if (with_token && f.token != kToken && admitted) __builtin_trap();
  }
  return 0;
}
