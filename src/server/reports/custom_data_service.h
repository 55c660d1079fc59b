#pragma once
// Usage grouped by a custom-data key, priced by the table in force.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "server/storage/database.h"
#include "server/storage/pricing_store.h"

namespace tw {

class CustomDataService {
 public:
  CustomDataService(Database& ledger, PricingStore& pricing) : ledger_(ledger), pricing_(pricing) {}

  std::vector<std::string> keys(const std::string& instance);
  // The rows of `key`'s values for executions started in [from_ms, to_ms).
  nlohmann::ordered_json rows(const std::string& instance, const std::string& key, int64_t from_ms,
                              int64_t to_ms);

 private:
  Database& ledger_;
  PricingStore& pricing_;
};

}  // namespace tw
