#pragma once
// minisign signatures (jedisct1/minisign), verified with libsodium: the legacy
// "Ed" form (Ed25519 over the file), the prehashed "ED" form (Ed25519 over the
// file's BLAKE2b-512), and in both the global signature over the signature and
// its trusted comment, so that the comment cannot be swapped.

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id;
  std::array<unsigned char, 32> key;
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  KeyId key_id;
  std::array<unsigned char, 64> signature;
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature;
};

// Malformed keys and signatures, and failed verifications.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `base64_file`: the Base64 of a public key file, as the configuration carries it.
PublicKey parse_public_key(std::string_view base64_file);
// `base64_file`: the Base64 of a .minisig file, as release manifests carry it.
Signature parse_signature(std::string_view base64_file);

// Throws Error unless `signature` is `key`'s signature of the file's bytes.
void verify_file(const PublicKey& key, const Signature& signature,
                 const std::filesystem::path& file);

std::string key_id_text(const KeyId& id);  // as minisign prints it: hex, highest byte first

}  // namespace tw::minisign
