#include "server/reports/custom_data_service.h"

#include "server/ledger/custom_data_usage.h"
#include "server/ledger/instance_scan.h"
#include "server/ledger/ledger_coverage.h"
#include "server/reports/custom_data_rows.h"

namespace tw {

std::vector<std::string> CustomDataService::keys(const std::string& instance) {
  return custom_data_keys(ledger_, instance);
}

nlohmann::ordered_json CustomDataService::usage(const N8nConnection& connection,
                                                const std::string& key, int64_t from_ms,
                                                int64_t to_ms) {
  const ScannedInstance scanned = scan_instance(stats_, http_, connection, from_ms, scan_budget_);
  std::vector<std::string> ids;
  for (const auto& [id, outline] : scanned.workflows) ids.push_back(id);
  Coverage covered = ledger_coverage(ledger_, connection.base_url, ids, from_ms, to_ms);
  for (const auto& id : scanned.coverage.not_read) covered.not_read(id);
  const PriceLookup prices(pricing_.in_force());
  return {{"values",
           custom_data_rows(custom_data_usage(ledger_, connection.base_url, key, from_ms, to_ms),
                            prices, covered.unread_runs)},
          {"coverage", coverage_json(covered)}};
}

}  // namespace tw
