/*
 * Builds a tree of name rules from a catalogue's JSON and tests lower-case model names against it.
 * Leaves hold lower-cased text or a compiled regex; "and" and "or" rules hold child rules built
 * recursively by the same constructor. matches walks the tree, with "and" stopping at the first
 * failing child and "or" at the first matching one.
 */
#include "server/pricing/name_match.h"

#include <stdexcept>

#include "common/ascii_case.h"

namespace tw {
namespace {

bool starts_with(std::string_view text, std::string_view part) {
  // substr clamps its length, so a text shorter than part compares as a whole and fails.
  return text.substr(0, part.size()) == part;
}

bool ends_with(std::string_view text, std::string_view part) {
  // The size check keeps the start position from wrapping around below zero.
  return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
}

}  // namespace

NameMatch::NameMatch(const nlohmann::json& rule) {
  // A rule is an object with exactly one field, e.g. {"starts_with": "gpt-4"} or {"or": [ ... ]}.
  if (!rule.is_object() || rule.size() != 1) {
    throw std::invalid_argument("a match rule has exactly one field");
  }
  const std::string& field = rule.begin().key();
  const nlohmann::json& value = rule.begin().value();
  static const std::pair<const char*, Kind> kTextKinds[] = {{"equals", Kind::equals},
                                                            {"starts_with", Kind::starts_with},
                                                            {"ends_with", Kind::ends_with},
                                                            {"contains", Kind::contains},
                                                            {"regex", Kind::regex}};
  for (const auto& [name, kind] : kTextKinds) {
    if (field != name) continue;
    if (!value.is_string()) throw std::invalid_argument(field + " takes text");
    kind_ = kind;
    if (kind == Kind::regex) {
      // ECMAScript syntax, as the catalogue's rules are written for JavaScript.
      regex_ = std::regex(value.get<std::string>(), std::regex::ECMAScript | std::regex::optimize);
    } else {
      // Lower-cased to match the lower-case names matches expects; a regex pattern is kept as
      // written and is matched against those lower-case names.
      text_ = ascii_lower(value.get<std::string>());
    }
    return;
  }
  if (field != "and" && field != "or") throw std::invalid_argument("unknown match rule " + field);
  if (!value.is_array()) throw std::invalid_argument(field + " takes a list of rules");
  kind_ = field == "and" ? Kind::all_of : Kind::any_of;
  // Each child is built recursively, so a bad child rule anywhere in the tree throws from here.
  for (const auto& part : value) parts_.emplace_back(part);
}

bool NameMatch::matches(std::string_view name) const {
  switch (kind_) {
    case Kind::equals:
      return name == text_;
    case Kind::starts_with:
      return starts_with(name, text_);
    case Kind::ends_with:
      return ends_with(name, text_);
    case Kind::contains:
      return name.find(text_) != std::string_view::npos;
    case Kind::regex:
      // regex_search finds a match anywhere in the name unless the pattern anchors itself.
      return std::regex_search(name.begin(), name.end(), regex_);
    case Kind::all_of:
      for (const auto& part : parts_)
        if (!part.matches(name)) return false;
      // An empty "and" list matches every name.
      return true;
    case Kind::any_of:
      for (const auto& part : parts_)
        if (part.matches(name)) return true;
      // An empty "or" list matches no name.
      return false;
  }
  return false;
}

}  // namespace tw
