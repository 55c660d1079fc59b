/*
 * Seals and opens secrets with libsodium's secretbox and gives keys a base64 text form. SealingKey
 * wipes its temporary copies. seal draws a fresh nonce each time, so the same secret never seals
 * to the same text twice. open rejects text that lacks the "v1." prefix, is too short, or fails
 * its MAC.
 */
#include "server/delivery/secret_box.h"

#include <stdexcept>
#include <vector>

namespace tw {
namespace {

constexpr std::string_view kPrefix = "v1.";
constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

void start_sodium() {
  // sodium_init may be called again once started; it returns a negative value only when libsodium
  // cannot initialize.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::string to_base64(const unsigned char* bytes, size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, kVariant);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::optional<std::vector<unsigned char>> from_base64(std::string_view text) {
  // libsodium must not be handed the null buffer of an empty vector.
  if (text.empty()) return std::vector<unsigned char>{};
  // Decoded bytes are always fewer than the base64 characters, so text.size() is room enough; size
  // gives the real count.
  std::vector<unsigned char> bytes(text.size());
  size_t size = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size,
                        nullptr, kVariant) != 0) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

SealingKey SealingKey::random() {
  start_sodium();
  Bytes bytes;
  crypto_secretbox_keygen(bytes.data());
  SealingKey key(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

std::optional<SealingKey> SealingKey::from_text(std::string_view text) {
  auto bytes = from_base64(text);
  // Decoded text of any length other than crypto_secretbox_KEYBYTES is not a key.
  if (!bytes || bytes->size() != crypto_secretbox_KEYBYTES) return std::nullopt;
  Bytes key_bytes;
  std::copy(bytes->begin(), bytes->end(), key_bytes.begin());
  SealingKey key(key_bytes);
  sodium_memzero(bytes->data(), bytes->size());
  sodium_memzero(key_bytes.data(), key_bytes.size());
  return key;
}

std::string SealingKey::text() const { return to_base64(bytes_.data(), bytes_.size()); }

std::string SecretBox::seal(std::string_view plain) const {
  start_sodium();
  // Layout: the nonce, then the MAC and ciphertext written by crypto_secretbox_easy. A 10-byte
  // secret makes 24+16+10 = 50 bytes, which is 68 base64 characters, or 71 with "v1.".
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key_.bytes().data());
  return std::string(kPrefix) + to_base64(sealed.data(), sealed.size());
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
  if (sealed.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto bytes = from_base64(sealed.substr(kPrefix.size()));
  constexpr size_t kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (!bytes || bytes->size() < kOverhead) return std::nullopt;
  // An empty secret seals to exactly the overhead and opens to empty text.
  std::string plain(bytes->size() - kOverhead, '\0');
  const unsigned char* nonce = bytes->data();
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
          bytes->size() - crypto_secretbox_NONCEBYTES, nonce, key_.bytes().data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace tw
