/*
 * Reads the version vouched for by a signature's trusted comment and checks it against the
 * manifest's version and the running version. The comment is scanned for blank-separated words,
 * and the first one starting with "version:" decides.
 */
#include "common/update/signed_version.h"

#include <stdexcept>
#include <string>

namespace tw {

std::optional<SemanticVersion> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kPrefix = "version:";
  constexpr std::string_view kBlanks = " \t";
  std::size_t at = 0;
  while (at < trusted_comment.size()) {
    // find_first_of gives npos when no blank follows; min clamps that to the end, so the last word
    // is taken whole.
    const std::size_t end =
        std::min(trusted_comment.find_first_of(kBlanks, at), trusted_comment.size());
    const std::string_view word = trusted_comment.substr(at, end - at);
    // Only the first such word counts: if it is malformed, the result is nullopt and later words
    // are not tried.
    if (word.starts_with(kPrefix)) return parse_semantic_version(word.substr(kPrefix.size()));
    at = end + 1;
  }
  return std::nullopt;
}

void check_signed_version(std::string_view trusted_comment, const SemanticVersion& announced,
                          const SemanticVersion& running) {
  const std::optional<SemanticVersion> vouched = signed_version(trusted_comment);
  if (!vouched) throw std::runtime_error("the signature's trusted comment names no version");
  if (*vouched != announced) {
    throw std::runtime_error("the archive is signed as version " + vouched->text() +
                             ", the manifest announces " + announced.text());
  }
  // Equal counts as not newer, so the version that is already running is refused.
  if (*vouched <= running) {
    throw std::runtime_error("the signed version " + vouched->text() +
                             " is not newer than the running " + running.text());
  }
}

}  // namespace tw
