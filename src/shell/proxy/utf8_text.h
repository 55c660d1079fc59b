#pragma once
// Bytes to valid UTF-8 text.

#include <string>
#include <string_view>

namespace tw::shell {

// Replaces each maximal invalid subsequence with U+FFFD (the Unicode-recommended
// practice, as browsers decode). NUL bytes are valid text and stay; GLib's
// g_utf8_make_valid would replace them.
std::string valid_utf8(std::string_view bytes);

}  // namespace tw::shell
