#include "server/storage/postgres/pg_statement.h"

#include <charconv>
#include <cmath>

#include "server/errors/domain_error.h"

namespace tw::pg {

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
