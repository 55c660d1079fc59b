#pragma once
// The tags a workflow gave its own execution (`$execution.customData.set` in a
// Code node, or the Execution Data node), as n8n returns them in `customData`
// of an execution read with its data.

#include <simdjson.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// n8n's own limits on execution custom data; a record that exceeds them was
// not written by n8n, so it is cut down to them rather than trusted.
inline constexpr size_t kMaxCustomDataKeys = 10;
inline constexpr size_t kMaxCustomDataKeyBytes = 50;
// Characters as JavaScript counts them (UTF-16 code units): n8n keeps
// `value.slice(0, 512)`.
inline constexpr size_t kMaxCustomDataValueLength = 512;

// The length of UTF-8 text as JavaScript counts it (UTF-16 code units).
size_t js_length(std::string_view text);

using CustomData = std::vector<std::pair<std::string, std::string>>;  // key, value

// In the record's order: the first ten non-empty keys within the key limit;
// values are text (numbers and booleans as their JSON text) cut at the value
// length on a character boundary. Other values are left out.
CustomData custom_data_of(simdjson::dom::element execution);

}  // namespace tw
