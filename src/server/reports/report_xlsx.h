#pragma once
// A stored report as an Excel workbook (.xlsx): numbers as numbers, money in a
// dollar format, one sheet per section (summary with the caveats, workflows,
// models, and the custom-data values when the report has them).

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tw {

inline constexpr const char* kXlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

struct XlsxFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The workbook's bytes, made whole in a private scratch folder and only then
// read; throws XlsxFailed when it could not be made. The title follows
// `language` ("zh" or "en"); headings are English, as in the other exports.
std::string report_xlsx(const nlohmann::ordered_json& record, const std::string& language);

}  // namespace tw
