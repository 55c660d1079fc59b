#pragma once
// Usage grouped by a custom-data key, priced by the table in force, read from
// the ledger once every workflow of the instance has been brought up to date
// for the span (by the collector's last round, or else by scanning them now),
// with what the ledger covers of it.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/http_client.h"
#include "server/ledger/ledger_collector.h"
#include "server/ledger/stats_service.h"
#include "server/n8n/n8n_connection.h"
#include "server/storage/database.h"
#include "server/storage/pricing_store.h"

namespace tw {

class CustomDataService {
 public:
  CustomDataService(Database& ledger, PricingStore& pricing, StatsService& stats, HttpClient& http,
                    std::chrono::milliseconds scan_budget = std::chrono::seconds(10))
      : ledger_(ledger), pricing_(pricing), stats_(stats), http_(http), scan_budget_(scan_budget) {}

  std::vector<std::string> keys(const std::string& instance);
  // {"values", "coverage"} of `key`'s values for executions started in
  // [from_ms, to_ms); runs not read are a row of their own. Answered without
  // asking n8n where the collector's listing (`collected`) left every
  // workflow's ledger holding the span, as of that listing.
  nlohmann::ordered_json usage(const N8nConnection& connection, const std::string& key,
                               int64_t from_ms, int64_t to_ms,
                               const std::optional<CollectedConnection>& collected = std::nullopt);

 private:
  bool answers_from_ledger(const std::string& instance, const CollectedConnection& collected,
                           int64_t from_ms);

  Database& ledger_;
  PricingStore& pricing_;
  StatsService& stats_;
  HttpClient& http_;
  std::chrono::milliseconds scan_budget_;
};

}  // namespace tw
