#pragma once
// Secrets sealed at rest: libsodium's secretbox (XSalsa20-Poly1305) under one
// key per data folder. A sealed text is "v1." followed by the base64 of a fresh
// nonce and the box.

#include <sodium.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The 32 key bytes, wiped when dropped.
class SealingKey {
 public:
  using Bytes = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

  explicit SealingKey(const Bytes& bytes) : bytes_(bytes) {}
  SealingKey(const SealingKey&) = default;
  SealingKey& operator=(const SealingKey&) = default;
  ~SealingKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

  static SealingKey random();
  // From its base64 text; nullopt when that is not a key.
  static std::optional<SealingKey> from_text(std::string_view text);
  std::string text() const;

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

class SecretBox {
 public:
  explicit SecretBox(SealingKey key) : key_(std::move(key)) {}

  std::string seal(std::string_view plain) const;
  // Nullopt when the text was not sealed under this key or was changed.
  std::optional<std::string> open(std::string_view sealed) const;

 private:
  SealingKey key_;
};

}  // namespace tw
