/*
 * Parses, prints and orders semantic versions. Parsing strips a leading "v", checks and then drops
 * build metadata, and splits the core into three numbers and the pre-release into identifiers.
 * Ordering compares the three numbers, then ranks a release above its pre-releases, then compares
 * pre-release identifiers one by one.
 */
#include "common/update/semantic_version.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tw {
namespace {

// Each byte is passed to isdigit and isalnum as unsigned char, so bytes above 127 never reach them
// as negative values.
bool is_numeric(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// A numeric part: digits without a leading zero.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // Leading zeros are refused ("01") but "0" alone is allowed. from_chars reports an error for
  // values past 2^64-1, which becomes nullopt here.
  if (!is_numeric(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always returns at least one part and keeps empty parts: "1..2" gives "1", "" and "2", which the
// later checks refuse.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  // Numeric identifiers here have no leading zeros, so a longer digit string is the larger number:
  // "10" > "9" by length alone, with no conversion that could overflow.
  const bool a_num = is_numeric(a), b_num = is_numeric(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // When the kinds differ, the numeric one is lower: "1.0.0-1" < "1.0.0-alpha".
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // A "-" goes before the first identifier and "." between the rest: 1.2.0 with {"rc", "1"} gives
  // "1.2.0-rc.1".
  for (size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata after "+" must consist of valid identifiers but is then dropped, so
  // "1.0.0+build.5" equals "1.0.0".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::string_view core = text, pre;
  // The first "-" starts the pre-release; later dashes stay inside identifiers, as in "1.0.0-x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  SemanticVersion version;
  auto major = parse_number(numbers[0]), minor = parse_number(numbers[1]),
       patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (!pre.empty()) {
    for (auto id : split(pre, '.')) {
      // Numeric pre-release identifiers follow the core's rule against leading zeros: "1.0.0-01"
      // is refused.
      if (!is_identifier(id) || (is_numeric(id) && !parse_number(id))) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
  }
  return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When the shared identifiers are equal, the longer list is higher, so "alpha" < "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tw
