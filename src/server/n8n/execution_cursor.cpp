/*
 * Converts between ExecutionCursor and n8n's cursor text: JSON with lastId written as a string and
 * limit as a number, in standard padded base64. Decoding reverses both steps and rejects anything
 * that does not decode, parse or carry both fields.
 */
#include "server/n8n/execution_cursor.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

namespace tw {

std::string encode_execution_cursor(const ExecutionCursor& cursor) {
  const std::string json = nlohmann::ordered_json{
      {"lastId", std::to_string(cursor.last_id)},
      {"limit", cursor.limit}}.dump();
  // The encoded length includes a terminating NUL, which is trimmed after encoding.
  std::string out(sodium_base64_ENCODED_LEN(json.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(json.data()),
                    json.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<ExecutionCursor> decode_execution_cursor(std::string_view text) {
  // Decoded data is always shorter than its base64 text, so a buffer of the text's size is enough.
  // No characters are ignored, so whitespace in the text makes decoding fail.
  std::string json(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(json.data()), json.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  json.resize(length);
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("lastId") || !parsed.contains("limit") ||
      !parsed["limit"].is_number_integer()) {
    return std::nullopt;
  }
  const auto& last = parsed["lastId"];
  try {
    // lastId is accepted either as a string or as an integer. A string stoll cannot read, or a
    // value of another type, throws, and the catch turns that into nullopt.
    const int64_t last_id =
        last.is_string() ? std::stoll(last.get<std::string>()) : last.get<int64_t>();
    return ExecutionCursor{last_id, parsed["limit"].get<int>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tw
