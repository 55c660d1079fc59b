#pragma once
// A report's display title, written exactly as the page's reportTitle writes it.

#include <nlohmann/json.hpp>
#include <string>

namespace tw {

// `summary` (or a list entry) with `label` and `periodType`; `language` "zh" or "en".
std::string report_title(const nlohmann::ordered_json& summary, const std::string& language);

}  // namespace tw
