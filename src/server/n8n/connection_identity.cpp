/*
 * Hashes the API key to 16 bytes with libsodium's generic hash, writes it as 32 hex characters,
 * and appends that to the base URL after a space.
 */
#include "server/n8n/connection_identity.h"

#include <sodium.h>

namespace tw {

std::string connection_identity(const N8nConnection& connection) {
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest,
                     reinterpret_cast<const unsigned char*>(connection.api_key.data()),
                     connection.api_key.size(), nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return connection.base_url + " " + hex;
}

}  // namespace tw
