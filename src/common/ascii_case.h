#pragma once
// ASCII lower case: schemes, hosts, header and tag names, model names. Bytes
// outside ASCII are left as they are.

#include <algorithm>
#include <string>
#include <string_view>

namespace tw {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
  });
  return out;
}

}  // namespace tw
