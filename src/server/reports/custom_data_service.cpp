#include "server/reports/custom_data_service.h"

#include "server/ledger/custom_data_usage.h"
#include "server/reports/custom_data_rows.h"

namespace tw {

std::vector<std::string> CustomDataService::keys(const std::string& instance) {
  return custom_data_keys(ledger_, instance);
}

nlohmann::ordered_json CustomDataService::rows(const std::string& instance, const std::string& key,
                                               int64_t from_ms, int64_t to_ms) {
  const PriceLookup prices(pricing_.in_force());
  return custom_data_rows(custom_data_usage(ledger_, instance, key, from_ms, to_ms), prices);
}

}  // namespace tw
