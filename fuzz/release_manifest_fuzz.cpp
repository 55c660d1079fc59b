// A release manifest as an update endpoint may serve it, and the signature it
// carries: parsing either throws or gives a version that reads back the same,
// and the signed-version check passes only a newer version its comment names.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/update/minisign.h"
#include "common/update/release_manifest.h"
#include "common/update/signed_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tw::ReleaseManifest release;
  try {
    release = tw::parse_release_manifest(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const auto again = tw::parse_semantic_version(release.version.text());
  if (!again || *again != release.version) __builtin_trap();
  tw::minisign::Signature signature;
  try {
    signature = tw::minisign::parse_signature(release.signature);
  } catch (const tw::minisign::Error&) {
    return 0;
  }
  const tw::SemanticVersion running{1, 0, 0, {}};
  try {
    tw::check_signed_version(signature.trusted_comment, release.version, running);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const auto vouched = tw::signed_version(signature.trusted_comment);
  if (!vouched || *vouched != release.version || *vouched <= running) __builtin_trap();
  return 0;
}
