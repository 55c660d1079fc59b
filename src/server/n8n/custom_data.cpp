/*
 * Reads an execution's customData object into key and value pairs, applying n8n's limits. Lengths
 * are counted the way JavaScript counts them: each UTF-8 character is sized from its lead byte,
 * and four-byte characters count as two UTF-16 units.
 */
#include "server/n8n/custom_data.h"

#include <optional>

namespace tw {
namespace {

// The byte length of a UTF-8 character taken from its lead byte, e.g. 0xE2 gives 3.
size_t char_bytes(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Beyond the BMP a character is a surrogate pair.
size_t char_units(size_t bytes) { return bytes == 4 ? 2 : 1; }

// Cuts UTF-8 text to at most `units` UTF-16 code units, without splitting a
// character.
std::string cut_js_length(std::string_view text, size_t units) {
  // For example, with 1 unit and the text "a" followed by a four-byte emoji, "a" counts 1 and the
  // emoji brings the count to 3, so only "a" is returned.
  size_t counted = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t bytes = char_bytes(static_cast<unsigned char>(text[at]));
    counted += char_units(bytes);
    if (counted > units) return std::string(text.substr(0, at));
    at += bytes;
  }
  return std::string(text);
}

// Strings are kept as they are; numbers and booleans become their JSON text, e.g. true gives
// "true". Objects, arrays and null give nullopt and are skipped.
std::optional<std::string> value_text(simdjson::dom::element value) {
  std::string_view text;
  if (value.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  if (value.is_number() || value.is_bool()) return simdjson::minify(value);
  return std::nullopt;
}

}  // namespace

size_t js_length(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t bytes = char_bytes(static_cast<unsigned char>(text[at]));
    units += char_units(bytes);
    at += bytes;
  }
  return units;
}

CustomData custom_data_of(simdjson::dom::element execution) {
  CustomData out;
  simdjson::dom::object fields;
  if (execution["customData"].get_object().get(fields) != simdjson::SUCCESS) return out;
  for (auto [key, value] : fields) {
    // Only kept keys count toward the limit of ten; keys that are skipped do not use up a place.
    if (out.size() == kMaxCustomDataKeys) break;
    if (key.empty() || key.size() > kMaxCustomDataKeyBytes) continue;
    auto text = value_text(value);
    if (!text) continue;
    out.emplace_back(std::string(key), cut_js_length(*text, kMaxCustomDataValueLength));
  }
  return out;
}

}  // namespace tw
