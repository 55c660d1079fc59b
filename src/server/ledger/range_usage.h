#pragma once
// The usage of every workflow of one n8n instance over a span of time, read
// from the ledger's quarter-hour totals, for reports.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/storage/database.h"

namespace tw {

// Tokens one LLM node of a workflow spent on one recorded model on one UTC
// day, which decides the prices in force, in calls of one prompt band.
struct NodeModelUsage {
  std::string node;
  std::string provider;  // the node's type as the execution recorded it; empty when unknown
  std::string model;     // as the execution recorded it; empty when it named none
  TokenCounts tokens;
  std::string day;   // "YYYY-MM-DD", UTC
  int64_t band = 0;  // of the calls' prompts (PromptBands), which picks their tier
};

struct WorkflowRangeUsage {
  std::string workflow_id;
  int64_t runs = 0;  // finished executions that started in the span
  int64_t failed_runs = 0;
  TokenCounts tokens;          // of the runs read
  int64_t unread_runs = 0;     // finished, data not read yet: tokens unknown
  int64_t no_data_runs = 0;    // n8n kept no data for them: tokens unknown
  int64_t estimated_runs = 0;  // read, but n8n estimated their counts
  // The listing stopped at its limit here: executions of the span before this
  // start were never listed.
  std::optional<int64_t> unlisted_before_ms;
  std::vector<NodeModelUsage> models;
};

struct RangeUsage {
  // Workflows with runs in the span, or cut short by a listing inside it; by id.
  std::vector<WorkflowRangeUsage> workflows;
  // The quarter hour of the oldest finished execution of the instance the
  // ledger holds.
  std::optional<int64_t> oldest_execution_ms;
  // Executions of the span too large for n8n to send even alone: unread.
  std::vector<int64_t> too_big_ids;
};

// Executions that started in [from_ms, to_ms), both at quarter hours.
RangeUsage range_usage(sql::Database& db, const std::string& instance, int64_t from_ms,
                       int64_t to_ms);

}  // namespace tw
