/*
 * Refuses JSON whose arrays and objects nest too deep before nlohmann parses it, by counting
 * brackets outside string literals in a single pass.
 */
#include "common/untrusted_json.h"

#include <string>

#include "common/json_text_scan.h"

namespace tw {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("the JSON nests deeper than " + std::to_string(kMaxJsonNesting) +
                         " levels") {}

bool json_nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  JsonTextScan scan;
  for (char c : text) {
    if (scan.step(c) != JsonChar::kOutside) continue;
    if (c == '[' || c == '{') {
      // Returns at the first bracket past the limit: with limit 2, "[[[" is refused at its third
      // bracket.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

nlohmann::ordered_json parse_untrusted_json(std::string_view text) {
  if (json_nests_deeper_than(text, kMaxJsonNesting)) throw JsonTooDeep();
  return nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace tw
