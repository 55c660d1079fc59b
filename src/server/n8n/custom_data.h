#pragma once
// The tags a workflow gave its own execution (`$execution.customData.set` in a
// Code node, or the Execution Data node), as n8n returns them in `customData`
// of an execution read with its data.

#include <simdjson.h>

#include <string>
#include <utility>
#include <vector>

namespace tw {

// n8n's own limits on execution custom data; a record that exceeds them was
// not written by n8n, so it is cut down to them rather than trusted.
inline constexpr size_t kMaxCustomDataKeys = 10;
inline constexpr size_t kMaxCustomDataKeyBytes = 50;
inline constexpr size_t kMaxCustomDataValueBytes = 255;

using CustomData = std::vector<std::pair<std::string, std::string>>;  // key, value

// In the record's order: the first ten non-empty keys within the key limit;
// values are text (numbers and booleans as their JSON text) cut at the value
// limit on a character boundary. Other values are left out.
CustomData custom_data_of(simdjson::dom::element execution);

}  // namespace tw
