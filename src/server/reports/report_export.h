#pragma once
// A stored report as the page exports it, byte for byte: the CSV file and the
// HTML workbook that spreadsheet programs open (.xls).

#include <nlohmann/json.hpp>
#include <string>

namespace tw {

// Money to four decimals, rounded from the scaled value as the page does, so
// the mail's files match the page's byte for byte; anything else as it is.
nlohmann::ordered_json export_money(const nlohmann::ordered_json& value);

// A provider as people know it: the built-in label, else the node type
// without its "lmChat" prefix, as the page names it.
nlohmann::ordered_json export_provider_label(const nlohmann::ordered_json& key);

// The full record {id, savedAt, source, instance, summary}.
std::string report_csv(const nlohmann::ordered_json& record);
// The title follows `language` ("zh" or "en"); everything else is English.
std::string report_xls(const nlohmann::ordered_json& record, const std::string& language);

// "billing-" + the label with every run of characters other than ASCII letters,
// digits, "_" and "-" replaced by one "-", then `extension` (".csv").
std::string report_file_name(const nlohmann::ordered_json& record, const std::string& extension);

}  // namespace tw
