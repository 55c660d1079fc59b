/*
 * Builds the Content-Security-Policy header for served files. For /index.html, the body is scanned
 * for inline script elements, and each one's text is hashed with SHA-256 through libsodium and
 * allowed as a "sha256-…" source. Scripts with a src attribute load under 'self' and get no hash.
 * Every other path gets the same policy with no hashes.
 */
#include "common/page_security_policy.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "common/ascii_case.h"

namespace tw {
namespace {

// A "src" counts only when whitespace precedes it and "=" follows after optional whitespace. So
// "data-src=" and "srcdoc=" are not taken, but " src = \"a.js\"" is.
bool has_src_attribute(std::string_view open_tag) {
  std::string tag = ascii_lower(open_tag);
  for (size_t at = tag.find("src"); at != std::string::npos; at = tag.find("src", at + 1)) {
    bool starts_name = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
    size_t after = tag.find_first_not_of(" \t\r\n", at + 3);
    if (starts_name && after != std::string::npos && tag[after] == '=') return true;
  }
  return false;
}

std::string sha256_source(std::string_view script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The hash covers the original-case text between ">" and "</script", so inline code must not be
  // altered after this hash is taken.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Lower-casing keeps every byte in place, so positions found in folded also index the original
  // html.
  const std::string folded = ascii_lower(html);
  size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    size_t tag_end = folded.find('>', at);
    // An unclosed tag or script ends the scan, and any scripts after it get no hash.
    if (tag_end == std::string::npos) break;
    size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    // at + 7 skips the seven characters of "<script", leaving only the tag's attributes.
    if (!has_src_attribute(html.substr(at + 7, tag_end - at - 7))) {
      hashes.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    }
    // Resuming at the closing tag skips any "<script" text inside the script's own body.
    at = close;
  }
  return hashes;
}

std::string content_security_policy_for(const std::vector<std::string>& script_hashes) {
  std::string script_sources = "'self'";
  for (const auto& hash : script_hashes) script_sources += " " + hash;
  return "default-src 'none'; script-src " + script_sources +
         "; style-src 'self'; style-src-attr 'unsafe-inline'; img-src 'self' data:; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string page_content_security_policy(std::string_view path, std::string_view body) {
  const bool is_document = path == "/index.html";
  return content_security_policy_for(is_document ? inline_script_hashes(body)
                                                 : std::vector<std::string>{});
}

}  // namespace tw
