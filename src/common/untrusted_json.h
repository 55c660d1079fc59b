#pragma once
// JSON that comes from outside the process (request bodies, n8n replies). nlohmann
// parses any depth, but its copy and dump recurse once per level: a reply nested
// 100,000 deep overflows the stack. Such text is refused before it is parsed.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace tw {

// Far deeper than any workflow or record n8n produces; shallow enough for the stack.
inline constexpr int kMaxJsonNesting = 512;

struct JsonTooDeep : std::runtime_error {
  JsonTooDeep();
};

// True when arrays and objects in `text` nest deeper than `limit`; brackets inside
// strings do not count.
bool json_nests_deeper_than(std::string_view text, int limit);

// A discarded value when `text` is not JSON; throws JsonTooDeep past kMaxJsonNesting.
nlohmann::ordered_json parse_untrusted_json(std::string_view text);

}  // namespace tw
