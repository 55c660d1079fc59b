/*
 * Builds one log line per request from its method, path and status, escaping each outside string
 * first.
 */
#include "server/http/request_log.h"

namespace tw {

std::string log_safe(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Escaping the backslash as \x5c keeps literal "\x0a" text in a path from reading like an
    // escaped byte.
    if (c < 0x20 || c == 0x7f || c == '\\') {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string request_log_line(std::string_view method, std::string_view path, int status) {
  return log_safe(method) + " " + log_safe(path) + " " + std::to_string(status) + "\n";
}

}  // namespace tw
