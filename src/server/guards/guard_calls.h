#pragma once
// The LLM calls a rule's scope made, read from the ledger's calls (kept for
// its retention window) and priced by the one rule every view uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/guards/guard_measure.h"
#include "server/ledger/known_workflows.h"
#include "server/pricing/price_lookup.h"
#include "server/storage/sql/database.h"

namespace tw {

// Calls of the scope on `instance` (the n8n base URL) whose executions started
// in [from_ms, to_ms); `workflows` as n8n lists them (nullopt: not known).
std::vector<GuardCall> guard_calls(sql::Database& db, const std::string& instance,
                                   const GuardScope& scope, int64_t from_ms, int64_t to_ms,
                                   const PriceLookup& prices,
                                   const std::optional<WorkflowOutlines>& workflows);

}  // namespace tw
