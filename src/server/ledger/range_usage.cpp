#include "server/ledger/range_usage.h"

#include <map>

#include "server/n8n/execution_record.h"

namespace tw {
namespace {

using Usages = std::map<std::string, WorkflowRangeUsage>;

WorkflowRangeUsage& usage_of(Usages& usages, const std::string& workflow_id) {
  WorkflowRangeUsage& usage = usages[workflow_id];
  usage.workflow_id = workflow_id;
  return usage;
}

// Executions grouped by what tells them apart for a report; the status rules
// stay those of execution_record.
void add_runs(sqlite3* db, const std::string& instance, int64_t from_ms, int64_t to_ms,
              Usages& usages) {
  Statement q(db,
              "SELECT workflow_id, status, state, estimated, COUNT(*), SUM(prompt),"
              " SUM(completion), SUM(total) FROM ledger_executions"
              " WHERE instance=? AND started_at>=? AND started_at<? AND state>0"
              " GROUP BY workflow_id, status, state, estimated");
  q.bind(1, instance).bind(2, from_ms).bind(3, to_ms);
  while (q.step()) {
    WorkflowRangeUsage& usage = usage_of(usages, q.text(0));
    const int64_t state = q.integer(2);
    const int64_t runs = q.integer(4);
    usage.runs += runs;
    usage.failed_runs += is_failed_status(q.text(1)) ? runs : 0;
    usage.unread_runs += state == kFinished ? runs : 0;
    usage.no_data_runs += state == kGone ? runs : 0;
    if (state != kRead) continue;
    usage.estimated_runs += q.integer(3) != 0 ? runs : 0;
    usage.tokens.prompt += q.integer(5);
    usage.tokens.completion += q.integer(6);
    usage.tokens.total += q.integer(7);
  }
}

// The span's executions drive the join: without statistics SQLite would walk
// every LLM run of the instance instead.
void add_models(sqlite3* db, const std::string& instance, int64_t from_ms, int64_t to_ms,
                Usages& usages) {
  Statement q(db,
              "SELECT e.workflow_id, r.node, r.model, SUM(r.prompt), SUM(r.completion),"
              " SUM(r.total) FROM ledger_executions e INDEXED BY ledger_executions_by_start"
              " CROSS JOIN ledger_llm_runs r"
              " ON r.instance=e.instance AND r.workflow_id=e.workflow_id"
              " AND r.execution_id=e.execution_id"
              " WHERE e.instance=? AND e.started_at>=? AND e.started_at<? AND e.state=?"
              " GROUP BY e.workflow_id, r.node, r.model");
  q.bind(1, instance).bind(2, from_ms).bind(3, to_ms).bind(4, int64_t{kRead});
  while (q.step()) {
    usage_of(usages, q.text(0))
        .models.push_back({q.text(1), q.text(2), {q.integer(3), q.integer(4), q.integer(5)}});
  }
}

void add_unlisted(sqlite3* db, const std::string& instance, int64_t from_ms, int64_t to_ms,
                  Usages& usages) {
  Statement q(db,
              "SELECT workflow_id, capped FROM ledger_workflows"
              " WHERE instance=? AND capped>? AND capped<?");
  q.bind(1, instance).bind(2, from_ms).bind(3, to_ms);
  while (q.step()) usage_of(usages, q.text(0)).unlisted_before_ms = q.integer(1);
}

std::optional<int64_t> oldest_execution(sqlite3* db, const std::string& instance) {
  Statement q(db,
              "SELECT MIN(started_at) FROM ledger_executions"
              " WHERE instance=? AND state>0 AND started_at IS NOT NULL");
  q.bind(1, instance);
  if (q.step() && !q.is_null(0)) return q.integer(0);
  return std::nullopt;
}

}  // namespace

RangeUsage range_usage(Database& db, const std::string& instance, int64_t from_ms, int64_t to_ms) {
  return db.read([&](sqlite3* handle) {
    Usages usages;
    add_runs(handle, instance, from_ms, to_ms, usages);
    add_models(handle, instance, from_ms, to_ms, usages);
    add_unlisted(handle, instance, from_ms, to_ms, usages);
    RangeUsage out;
    out.oldest_execution_ms = oldest_execution(handle, instance);
    for (auto& [id, usage] : usages) out.workflows.push_back(std::move(usage));
    return out;
  });
}

}  // namespace tw
