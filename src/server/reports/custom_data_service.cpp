/*
 * Answers one custom-data key's usage for an instance, identified by its base URL. When the
 * collector's listing is given and every listed workflow's ledger holds the span from `from_ms` up
 * to the listing time, those workflows are counted and coverage is stamped as of the listing;
 * otherwise the instance is scanned now within `scan_budget_`, and workflows the scan could not
 * read are marked not read. The rows are then priced by the lookup fetched for this call.
 */
#include "server/reports/custom_data_service.h"

#include <algorithm>

#include "server/ledger/custom_data_usage.h"
#include "server/ledger/instance_scan.h"
#include "server/ledger/ledger_coverage.h"
#include "server/reports/custom_data_rows.h"

namespace tw {

std::vector<std::string> CustomDataService::keys(const std::string& instance) {
  return custom_data_keys(ledger_, instance);
}

bool CustomDataService::answers_from_ledger(const std::string& instance,
                                            const CollectedConnection& collected, int64_t from_ms) {
  // True for an empty listing, which then counts no workflows.
  return std::all_of(collected.workflows.begin(), collected.workflows.end(),
                     [&](const std::string& id) {
                       return stats_.ledger_holds({instance, id}, from_ms, collected.listed_at_ms);
                     });
}

nlohmann::ordered_json CustomDataService::usage(
    const N8nConnection& connection, const std::string& key, int64_t from_ms, int64_t to_ms,
    const std::optional<CollectedConnection>& collected) {
  const std::string& instance = connection.base_url;
  std::vector<std::string> ids;
  Coverage covered;
  if (collected && answers_from_ledger(instance, *collected, from_ms)) {
    ids.assign(collected->workflows.begin(), collected->workflows.end());
    covered = ledger_coverage(ledger_, instance, ids, from_ms, to_ms);
    covered.as_of_ms = collected->listed_at_ms;
  } else {
    const ScannedInstance scanned = scan_instance(stats_, http_, connection, from_ms, scan_budget_);
    for (const auto& [id, outline] : scanned.workflows) ids.push_back(id);
    covered = ledger_coverage(ledger_, instance, ids, from_ms, to_ms);
    // Marked after `ledger_coverage` so the scan's unread workflows add to what the ledger
    // reports.
    for (const auto& id : scanned.coverage.not_read) covered.not_read(id);
  }
  // Fetched on each call, so a changed table prices the next answer.
  const PriceLookup prices = pricing_.lookup();
  return {{"values", custom_data_rows(custom_data_usage(ledger_, instance, key, from_ms, to_ms),
                                      prices, covered.unread_runs)},
          {"coverage", coverage_json(covered)}};
}

}  // namespace tw
