#pragma once
// The application icon PNG, embedded at build time from icons/.

#include <span>

namespace tw::shell {

std::span<const unsigned char> embedded_icon_png();

}  // namespace tw::shell
