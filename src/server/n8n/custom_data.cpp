#include "server/n8n/custom_data.h"

#include <optional>

namespace tw {
namespace {

// Cuts UTF-8 text to at most `bytes` without splitting a character.
std::string cut_utf8(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::optional<std::string> value_text(simdjson::dom::element value) {
  std::string_view text;
  if (value.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  if (value.is_number() || value.is_bool()) return simdjson::minify(value);
  return std::nullopt;
}

}  // namespace

CustomData custom_data_of(simdjson::dom::element execution) {
  CustomData out;
  simdjson::dom::object fields;
  if (execution["customData"].get_object().get(fields) != simdjson::SUCCESS) return out;
  for (auto [key, value] : fields) {
    if (out.size() == kMaxCustomDataKeys) break;
    if (key.empty() || key.size() > kMaxCustomDataKeyBytes) continue;
    auto text = value_text(value);
    if (!text) continue;
    out.emplace_back(std::string(key), cut_utf8(*text, kMaxCustomDataValueBytes));
  }
  return out;
}

}  // namespace tw
