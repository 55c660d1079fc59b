#pragma once
// The version a release signature vouches for: its trusted comment, covered by
// the global signature, names it ("version:1.2.0 file:..."). The manifest's own
// version field is not signed, so a genuine old archive could be offered under
// a new number; the signed one decides.

#include <optional>
#include <string_view>

#include "common/update/semantic_version.h"

namespace tw {

// The "version:" word of a trusted comment; nullopt when it has none or it is malformed.
std::optional<SemanticVersion> signed_version(std::string_view trusted_comment);

// Throws std::runtime_error unless the comment names `announced` and it is newer
// than `running`.
void check_signed_version(std::string_view trusted_comment, const SemanticVersion& announced,
                          const SemanticVersion& running);

}  // namespace tw
