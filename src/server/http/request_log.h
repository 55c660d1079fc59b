#pragma once
// One log line per request: method, path and status. Headers carry API keys and
// never reach the log.

#include <string>
#include <string_view>

namespace tw {

// Outside text made safe for one log line: control bytes and backslashes as \xNN.
std::string log_safe(std::string_view text);

// The path is decoded, so "%0d%0a" would start a forged line: control bytes are
// written as \xNN.
std::string request_log_line(std::string_view method, std::string_view path, int status);

}  // namespace tw
