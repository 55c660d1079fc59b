#pragma once
// Brings the ledger of every workflow of an n8n instance up to date (the
// statistics' scan, within one time budget for the whole instance) before an
// answer over a span of time is read from it.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "common/http_client.h"
#include "server/ledger/known_workflows.h"
#include "server/ledger/stats_service.h"
#include "server/n8n/n8n_connection.h"
#include "server/n8n/workflow_outline.h"

namespace tw {

// How far the scan got.
struct ScanCoverage {
  int workflows = 0;                  // workflows of the instance
  int not_scanned = 0;                // left at their last scan when the time ran out
  int failed = 0;                     // n8n refused or failed their scan
  std::vector<std::string> not_read;  // the ids of both
};

struct ScannedInstance {
  WorkflowOutlines workflows;  // as n8n lists them
  ScanCoverage coverage;
};

// Workflows listed before, none of them scanned.
ScannedInstance listed_instance(WorkflowOutlines workflows);
// The instance's workflows as n8n lists them now, without scanning any.
ScannedInstance list_instance(HttpClient& http, const N8nConnection& connection);

// Executions from `from_ms` on; workflows with LLM nodes first.
ScannedInstance scan_instance(StatsService& stats, HttpClient& http,
                              const N8nConnection& connection, int64_t from_ms,
                              std::chrono::milliseconds budget);

}  // namespace tw
