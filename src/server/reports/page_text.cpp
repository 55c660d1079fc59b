/*
 * Converts JSON values to the text JavaScript's String() gives them, and reads fields without
 * throwing. Arrays join their elements' own texts with commas, floats go through `js_number_text`,
 * and `field_of` and `list_of` return either a reference into the object or a function-level
 * static for the missing case.
 */
#include "server/reports/page_text.h"

#include <array>
#include <charconv>
#include <cstdlib>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Each element is converted in turn, so nested arrays flatten as in JavaScript: [1,[2,3]] gives
// "1,2,3", and a null element gives an empty slot.
std::string array_text(const Json& array) {
  std::string out;
  bool first = true;
  for (const auto& element : array) {
    out += (first ? "" : ",") + page_text(element);
    first = false;
  }
  return out;
}

}  // namespace

std::string js_number_text(double value) {
  // Also catches -0, which JavaScript writes as "0".
  if (value == 0) return "0";
  if (value < 0) return "-" + js_number_text(-value);
  // The shortest digits that read back as `value`, as d.ddde±x.
  std::array<char, 64> buffer{};
  // Without a precision `to_chars` gives the shortest round-trip digits, e.g. 1234.5 as
  // "1.2345e+03": digits "12345", k 5, n 4, so the second branch writes "1234.5".
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::scientific)
                       .ptr;
  const std::string text(buffer.data(), end);
  const auto e = text.find('e');
  std::string digits = text.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  const int k = static_cast<int>(digits.size());
  const int n = std::atoi(text.c_str() + e + 1) + 1;  // value = 0.digits × 10^n
  // 100 is "1e+02": k 1, n 3, so two zeros are padded to "100".
  if (k <= n && n <= 21) return digits + std::string(n - k, '0');
  if (0 < n && n <= 21) return digits.substr(0, n) + "." + digits.substr(n);
  // 0.001 is "1e-03": n -2 gives "0.001"; 1e-7 has n -6 and falls to exponent form, "1e-7".
  if (-6 < n && n <= 0) return "0." + std::string(-n, '0') + digits;
  // n - 1 is the exponent of d.ddd form; 1e21 has n 22 and is written "1e+21".
  const std::string exponent = (n - 1 < 0 ? "e-" : "e+") + std::to_string(std::abs(n - 1));
  return (k == 1 ? digits : digits.substr(0, 1) + "." + digits.substr(1)) + exponent;
}

std::string page_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float:
      return js_number_text(value.get<double>());
    case Json::value_t::array:
      return array_text(value);
    case Json::value_t::object:
      return "[object Object]";
    default:
      return "";
  }
}

const Json& field_of(const Json& object, const char* key) {
  static const Json missing;
  if (!object.is_object()) return missing;
  const auto found = object.find(key);
  return found == object.end() ? missing : *found;
}

const Json& list_of(const Json& object, const char* key) {
  static const Json empty = Json::array();
  const Json& list = field_of(object, key);
  return list.is_array() ? list : empty;
}

}  // namespace tw
