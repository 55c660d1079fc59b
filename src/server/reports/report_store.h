#pragma once
// Stored billing reports: each a frozen summary with the n8n instance it
// covers, when it was saved and whether the schedule or a person made it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/storage/sql/database.h"

namespace tw {

// "manual" for reports made on request, "scheduled" for those of the schedule.
inline constexpr const char* kManualSource = "manual";
inline constexpr const char* kScheduledSource = "scheduled";

class ReportStore {
 public:
  explicit ReportStore(sql::Database& db) : db_(db) {}

  // Stores a summary ({label, periodType, rangeStart, totals, …}) and returns
  // the full record {id, savedAt, source, instance, summary, pricesDifferFrom}:
  // the last the ids of the instance's reports of the same label priced by
  // another price table.
  nlohmann::ordered_json add(const std::string& instance, const std::string& source,
                             const nlohmann::ordered_json& summary, int64_t saved_ms);
  // Stores monthly summaries in one transaction, each replacing the instance's
  // earlier hand-made report of the same month; returns the records.
  std::vector<nlohmann::ordered_json> replace_months(
      const std::string& instance, const std::vector<nlohmann::ordered_json>& summaries,
      int64_t saved_ms);

  // List entries {id, label, periodType, source, savedAt, rangeStart, totals,
  // instance, priceFingerprint, pricesDiffer}, newest first; `pricesDiffer`
  // when another report of the instance and label has another fingerprint.
  nlohmann::ordered_json list();
  std::optional<nlohmann::ordered_json> get(const std::string& id);

 private:
  sql::Database& db_;
};

}  // namespace tw
