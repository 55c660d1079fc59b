#pragma once
// The read executions of one n8n instance over a span of time grouped by the
// value they gave one custom-data key, from the ledger's quarter-hour totals.
// Runs without the key are grouped as untagged.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/storage/database.h"

namespace tw {

// Tokens spent on one model as the calls recorded it, on one UTC day, in
// calls of one prompt band.
struct RecordedModelUsage {
  std::string provider;  // empty when unknown
  std::string model;     // empty when the call named none
  TokenCounts tokens;
  std::string day;   // "YYYY-MM-DD"
  int64_t band = 0;  // of the calls' prompts (PromptBands), which picks their tier
};

struct CustomValueUsage {
  std::optional<std::string> value;  // nullopt: the runs without the key
  int64_t runs = 0;                  // read executions that started in the span
  int64_t failed_runs = 0;
  int64_t estimated_runs = 0;  // n8n estimated their counts
  TokenCounts tokens;
  std::set<std::string> workflows;
  std::vector<RecordedModelUsage> models;
};

// Every key the instance's executions have been seen with, in order.
std::vector<std::string> custom_data_keys(sql::Database& db, const std::string& instance);

// The values of `key` in the quarter hours that start in [from_ms, to_ms)
// (`from_ms` on a quarter hour, as the ledger's other totals are read); values in text order, the
// untagged group last (only when it has runs).
std::vector<CustomValueUsage> custom_data_usage(sql::Database& db, const std::string& instance,
                                                const std::string& key, int64_t from_ms,
                                                int64_t to_ms);

}  // namespace tw
