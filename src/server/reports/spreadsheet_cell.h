#pragma once
// The text of one exported spreadsheet cell (CSV and .xls), as the page writes
// it: text a spreadsheet program would read as a formula (it begins with =, +,
// -, @, a tab or a carriage return) gets a leading apostrophe, so that it is
// shown, never run; numbers stay numbers.

#include <nlohmann/json.hpp>
#include <string>

namespace tw {

std::string spreadsheet_text(const nlohmann::ordered_json& value);

}  // namespace tw
