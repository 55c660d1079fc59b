#pragma once
// A message the page posts to the shell: {cmd, ...arguments}. The only command
// is "api_proxy"; anything else is refused before any work is done.

#include <string>
#include <string_view>
#include <variant>

#include "shell/proxy/api_proxy.h"

namespace tw::shell {

struct BridgeRefusal {
  std::string message;
};

std::variant<ProxyRequest, BridgeRefusal> parse_bridge_message(std::string_view json);

}  // namespace tw::shell
