#pragma once
// One log line per request: method, path and status. Headers carry API keys and
// never reach the log.

#include <string>
#include <string_view>

namespace tw {

// The path is decoded, so "%0d%0a" would start a forged line: control bytes are
// written as \xNN.
std::string request_log_line(std::string_view method, std::string_view path, int status);

}  // namespace tw
