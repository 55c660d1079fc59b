/*
 * Parses minisign public key and signature files given as Base64, and verifies a file against them
 * with libsodium. Both parsers decode the outer Base64, split the text into lines and decode the
 * Base64 payload lines into fixed-size arrays, checking algorithm tags and lengths. Verification
 * first matches key ids. It then checks the Ed25519 signature over either the whole file or its
 * BLAKE2b-512 hash, and last the global signature over the signature bytes followed by the trusted
 * comment.
 */
#include "common/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace tw::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns a negative value only on failure and may be called again after success, so
// each verification calls it.
void ensure_sodium() {
  if (sodium_init() < 0) throw Error("libsodium cannot start");
}

std::vector<unsigned char> decode_base64(std::string_view text, const std::string& what) {
  // libsodium must not be handed the null buffer of an empty vector.
  if (text.empty()) return {};
  std::vector<unsigned char> bytes(text.size());
  size_t length = 0;
  const char* end = nullptr;
  // The buffer is as long as the text, more than the decoded bytes can need. CR and LF are
  // skipped, and `end` must reach the end of the text, so trailing characters that are not Base64
  // are refused.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw Error(what + " is not valid Base64");
  }
  // Shrinks to the bytes actually decoded: "AAAA" gives three.
  bytes.resize(length);
  return bytes;
}

std::string decode_base64_text(std::string_view text, const std::string& what) {
  auto bytes = decode_base64(text, what);
  return std::string(bytes.begin(), bytes.end());
}

// Splits on LF and drops one trailing CR per line. A final newline adds no empty line: "a\nb\n"
// gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes; each caller checks the decoded length first, so `from` holds enough
// bytes.
template <size_t N>
void copy_bytes(std::array<unsigned char, N>& into, const unsigned char* from) {
  std::copy(from, from + N, into.begin());
}

std::vector<unsigned char> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read " + file.string());
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Hashes in 64 KiB chunks, so a large archive need not fit in memory. The hash has no key and uses
// BLAKE2b's 64-byte maximum output, which is the prehash that the "ED" form signs.
std::array<unsigned char, crypto_generichash_BYTES_MAX> blake2b_of_file(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read " + file.string());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(1 << 16);
  // The loop also runs for the last short read, when read() fails at end of file but gcount() is
  // still positive.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // End of file sets failbit but not badbit, so only a real read error throws here.
  if (in.bad()) throw Error("cannot read " + file.string());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

bool ed25519_valid(const std::array<unsigned char, 64>& signature, const unsigned char* message,
                   size_t length, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

PublicKey parse_public_key(std::string_view base64_file) {
  const std::string file = decode_base64_text(base64_file, "the public key");
  auto lines = lines_of(file);
  // lines[0] is the untrusted comment and lines[1] is the key payload.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    throw Error("the public key is not a minisign public key file");
  }
  auto raw = decode_base64(lines[1], "the public key line");
  // The payload is 42 bytes: the "Ed" tag, then an 8-byte key id at offset 2 and a 32-byte Ed25519
  // public key at offset 10.
  if (raw.size() != 2 + 8 + 32 || raw[0] != 'E' || raw[1] != 'd') {
    throw Error("the public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  copy_bytes(key.key_id, raw.data() + 2);
  copy_bytes(key.key, raw.data() + 10);
  return key;
}

Signature parse_signature(std::string_view base64_file) {
  const std::string file = decode_base64_text(base64_file, "the signature");
  auto lines = lines_of(file);
  // lines[0] is the untrusted comment, lines[1] the signature payload, lines[2] the trusted
  // comment and lines[3] the global signature.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    throw Error("the signature is not a minisign signature file");
  }
  auto raw = decode_base64(lines[1], "the signature line");
  auto global = decode_base64(lines[3], "the global signature");
  // 74 bytes: a 2-byte algorithm tag, an 8-byte key id and a 64-byte signature.
  if (raw.size() != 2 + 8 + 64 || global.size() != 64) {
    throw Error("the signature has the wrong length");
  }
  Signature signature;
  if (raw[0] == 'E' && raw[1] == 'D') {
    signature.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    signature.prehashed = false;
  } else {
    throw Error("the signature algorithm is not supported");
  }
  copy_bytes(signature.key_id, raw.data() + 2);
  copy_bytes(signature.signature, raw.data() + 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_bytes(signature.global_signature, global.data());
  return signature;
}

void verify_file(const PublicKey& key, const Signature& signature,
                 const std::filesystem::path& file) {
  ensure_sodium();
  // A key id mismatch is reported with both ids before the file is read at all.
  if (signature.key_id != key.key_id) {
    throw Error("signed by key " + key_id_text(signature.key_id) + ", not by the trusted key " +
                key_id_text(key.key_id));
  }
  bool valid;
  if (signature.prehashed) {
    auto hash = blake2b_of_file(file);
    valid = ed25519_valid(signature.signature, hash.data(), hash.size(), key);
  } else {
    auto bytes = read_file(file);
    valid = ed25519_valid(signature.signature, bytes.data(), bytes.size(), key);
  }
  if (!valid) throw Error("the signature does not match " + file.filename().string());

  // The global message is the 64 signature bytes followed by the trusted comment text, so changing
  // either makes this check fail.
  std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_valid(signature.global_signature, global_message.data(), global_message.size(),
                     key)) {
    throw Error("the trusted comment's signature does not match");
  }
}

std::string key_id_text(const KeyId& id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Walks the id backwards, two uppercase hex digits per byte: an id whose first byte is 0x01 and
  // last byte is 0xAB prints as "AB…01".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += hex[*it >> 4];
    out += hex[*it & 15];
  }
  return out;
}

}  // namespace tw::minisign
