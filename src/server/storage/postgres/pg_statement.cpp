#include "server/storage/postgres/pg_statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "server/errors/domain_error.h"

namespace tw::pg {
namespace {

std::string with_numbered_placeholders(std::string_view text) {
  std::string out;
  char quote = 0;
  int highest = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '?') {
      size_t end = i + 1;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      const int number =
          end > i + 1 ? std::stoi(std::string(text.substr(i + 1, end - i - 1))) : highest + 1;
      highest = std::max(highest, number);
      out += '$' + std::to_string(number);
      i = end - 1;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// Keyed by the address of the compile-time text, which lives as long as the
// process; the map's nodes keep each numbered text where it is.
Sql Sql::numbered(sql::Sql statement) {
  static std::mutex mutex;
  static std::unordered_map<const char*, std::string> made;
  std::lock_guard lock(mutex);
  auto [at, added] = made.try_emplace(statement.postgresql);
  if (added) at->second = with_numbered_placeholders(statement.postgresql);
  return Sql(Numbered{}, at->second.c_str());
}

Param::Param(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    throw invalid_input("text with a NUL character cannot be stored");
  }
  text_.emplace(text);
}

// The shortest text that reads back as the same double.
Param::Param(double value) {
  if (std::isnan(value)) {
    text_ = "NaN";
  } else if (std::isinf(value)) {
    text_ = value > 0 ? "Infinity" : "-Infinity";
  } else {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.emplace(buffer, end);
  }
}

}  // namespace tw::pg
