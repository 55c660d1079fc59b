#pragma once
// What the ledger covers of some workflows over a span of time: when they were
// last listed, the runs whose tokens are not known, the spans no listing
// reached (further back than a workflow's horizon, or deleted by n8n before a
// listing got there) and the workflows never listed. Every usage answer
// carries it in one shape.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/ledger/ledger_store.h"
#include "server/storage/database.h"

namespace tw {

struct WorkflowGap {
  std::string workflow_id;
  int64_t from_ms = 0;
  int64_t to_ms = 0;
};

struct Coverage {
  std::optional<int64_t> as_of_ms;  // the newest listing of the workflows
  int64_t unread_runs = 0;          // counted runs whose tokens were not read
  std::vector<WorkflowGap> gaps;
  std::vector<std::string> workflows_not_read;
  // A listing met an execution older than the span: n8n had not pruned it.
  bool older_runs_seen = false;

  bool complete() const { return unread_runs == 0 && gaps.empty() && workflows_not_read.empty(); }
  void not_read(const std::string& workflow_id);
};

// The spans of [from_ms, to_ms) a workflow's listings did not cover: before
// its horizon (all of it without one), and its gaps; overlapping ones joined.
std::vector<WorkflowGap> workflow_gaps(const std::string& workflow_id,
                                       std::optional<int64_t> horizon_ms,
                                       const std::vector<Gap>& gaps, int64_t from_ms,
                                       int64_t to_ms);

// Over executions started in [from_ms, to_ms), both at quarter hours.
Coverage ledger_coverage(sql::Database& db, const std::string& instance,
                         const std::vector<std::string>& workflow_ids, int64_t from_ms,
                         int64_t to_ms);

// {"asOf", "complete", "unreadRuns", "gaps": [{"workflowId", "from", "to"}], "workflowsNotRead"}
nlohmann::ordered_json coverage_json(const Coverage& coverage);

}  // namespace tw
