#pragma once
// Semantic versions (semver.org 2.0) and their precedence: 1.10.0 is newer than
// 1.9.0, a pre-release is older than its release, build metadata is ignored.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release

  std::string text() const;  // without build metadata
};

// Accepts an optional leading "v" ("v1.2.0"), as release manifests often write it.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
  return (a <=> b) == 0;
}

}  // namespace tw
