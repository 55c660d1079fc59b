/*
 * Writes a JSON value as the page shows it, with an apostrophe before any non-numeric text that
 * begins like a formula.
 */
#include "server/reports/spreadsheet_cell.h"

#include <string_view>

#include "server/reports/page_text.h"

namespace tw {

std::string spreadsheet_text(const nlohmann::ordered_json& value) {
  std::string text = page_text(value);
  // Numbers skip the check, so -5 stays "-5", while the text "-5" becomes "'-5".
  if (value.is_number() || text.empty()) return text;
  return std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos ? text
                                                                                   : "'" + text;
}

}  // namespace tw
