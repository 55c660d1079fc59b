#pragma once
// The release manifest at the update endpoint:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...tar.gz", "signature": "<Base64 .minisig>"}}}

#include <optional>
#include <string>
#include <string_view>

#include "common/update/semantic_version.h"

namespace tw {

inline constexpr const char* kUpdatePlatform = "linux-x86_64";

struct ReleaseManifest {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // the archive for this platform
  std::string signature;  // Base64 of the archive's minisign signature file
};

// Throws std::runtime_error naming what is missing or malformed.
ReleaseManifest parse_release_manifest(std::string_view json);

}  // namespace tw
