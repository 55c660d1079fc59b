/*
 * Standard Base64 with padding through libsodium's encoder. The encoder's output length counts a
 * trailing NUL, which the result then drops.
 */
#include "server/mail/base64.h"

#include <sodium.h>

namespace tw {

std::string base64_encode(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace tw
