#include "common/untrusted_json.h"

#include <string>

namespace tw {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("the JSON nests deeper than " + std::to_string(kMaxJsonNesting) +
                         " levels") {}

bool json_nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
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
