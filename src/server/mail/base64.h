#pragma once
// Standard Base64 (with padding), as MIME parts and the mail APIs carry files.

#include <string>
#include <string_view>

namespace tw {

std::string base64_encode(std::string_view bytes);

}  // namespace tw
