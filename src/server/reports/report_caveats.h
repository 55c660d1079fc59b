#pragma once
// What a report's figures leave out, carried into every export; counts that a
// summary lacks are 0.

#include <nlohmann/json.hpp>

namespace tw {

struct ReportCaveats {
  nlohmann::ordered_json exact;
  nlohmann::ordered_json unread_runs;
  nlohmann::ordered_json unpriced_tokens;
  nlohmann::ordered_json note;
  nlohmann::ordered_json price_table;
};

ReportCaveats report_caveats(const nlohmann::ordered_json& summary);

}  // namespace tw
