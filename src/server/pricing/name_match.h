#pragma once
// A catalogue's rule for which model names a model entry covers: equals,
// starts_with, ends_with, contains and regex, combined by and/or. Names are
// compared in lower case, as the catalogue's own code compares them.

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class NameMatch {
 public:
  // Throws std::invalid_argument on a rule of an unknown shape or a bad regex.
  explicit NameMatch(const nlohmann::json& rule);

  // `lower_name` is already in lower case.
  bool matches(std::string_view lower_name) const;

 private:
  enum class Kind { equals, starts_with, ends_with, contains, regex, all_of, any_of };
  Kind kind_;
  std::string text_;  // lower-cased, for the four text kinds
  std::regex regex_;
  std::vector<NameMatch> parts_;
};

}  // namespace tw
