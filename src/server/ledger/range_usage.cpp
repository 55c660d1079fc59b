/*
 * Builds one instance's usage over a span inside a single read session: runs and tokens per
 * workflow from the slot totals, per-node model sums split by UTC day and band, workflows whose
 * listing was capped inside the span, the instance's oldest slot with runs, and too-big
 * executions. Per-workflow results meet in a map keyed by workflow id, so a workflow named by any
 * of the three adders gets one entry and the output comes sorted by id.
 */
#include "server/ledger/range_usage.h"

#include <map>

#include "common/utc_day.h"
#include "server/storage/sql/sqlite_hint.h"

namespace tw {
namespace {

using Usages = std::map<std::string, WorkflowRangeUsage>;

// operator[] creates the entry on first sight, whichever query names the workflow first; the id is
// written so that entry always carries it.
WorkflowRangeUsage& usage_of(Usages& usages, const std::string& workflow_id) {
  WorkflowRangeUsage& usage = usages[workflow_id];
  usage.workflow_id = workflow_id;
  return usage;
}

// From the quarter-hour totals, which are kept for good (executions only for
// the retention window); a span is cut at quarter hours, as every time zone's
// days and months are. The instance's workflows drive the join, so each
// workflow's span is one range of its totals.
void add_runs(sql::Session& session, const std::string& instance, int64_t from_ms, int64_t to_ms,
              Usages& usages) {
  // HAVING SUM(runs)>0 leaves out workflows with no finished runs in the span.
  const auto q = session.prepare(TW_SQL_HINTED(
      "SELECT workflow_id, SUM(runs), SUM(failed_runs), SUM(read_runs), SUM(gone_runs),"
      " SUM(estimated_runs), SUM(prompt), SUM(completion), SUM(total) FROM ledger_keys k",
      "CROSS",
      "JOIN ledger_slot_totals t USING (instance, workflow_id)"
      " WHERE k.instance=? AND t.slot>=? AND t.slot<?"
      " GROUP BY k.workflow_id HAVING SUM(runs)>0"));
  q->bind(1, instance).bind(2, from_ms).bind(3, to_ms);
  while (q->step()) {
    WorkflowRangeUsage& usage = usage_of(usages, q->text(0));
    usage.runs = q->integer(1);
    usage.failed_runs = q->integer(2);
    usage.no_data_runs = q->integer(4);
    // Runs neither read nor gone are unread; for example 10 runs, 6 read and 1 gone give 3 unread.
    usage.unread_runs = usage.runs - q->integer(3) - usage.no_data_runs;
    usage.estimated_runs = q->integer(5);
    usage.tokens.prompt = q->integer(6);
    usage.tokens.completion = q->integer(7);
    usage.tokens.total = q->integer(8);
  }
}

void add_models(sql::Session& session, const std::string& instance, int64_t from_ms, int64_t to_ms,
                Usages& usages) {
  // slot - slot % 86400000 cuts a slot back to the start of its UTC day, e.g. 90,000,000 becomes
  // 86,400,000, so grouping by it splits each node's tokens by the UTC day that sets their prices.
  const auto q = session.prepare(
      TW_SQL_HINTED("SELECT workflow_id, node, provider, model, SUM(prompt), SUM(completion),"
                    " SUM(total), SUM(cached_input), SUM(cache_write), SUM(reasoning),"
                    " t.slot - t.slot % 86400000 AS day, band FROM ledger_keys k",
                    "CROSS",
                    "JOIN ledger_slot_model_totals t USING (instance, workflow_id)"
                    " WHERE k.instance=? AND t.slot>=? AND t.slot<?"
                    " GROUP BY k.workflow_id, node, provider, model, day, band"));
  q->bind(1, instance).bind(2, from_ms).bind(3, to_ms);
  while (q->step()) {
    // The six token columns fill TokenCounts in the order selected: prompt, completion, total,
    // cached input, cache write, reasoning.
    usage_of(usages, q->text(0))
        .models.push_back({q->text(1),
                           q->text(2),
                           q->text(3),
                           {q->integer(4), q->integer(5), q->integer(6), q->integer(7),
                            q->integer(8), q->integer(9)},
                           utc_day(q->integer(10)),
                           q->integer(11)});
  }
}

void add_unlisted(sql::Session& session, const std::string& instance, int64_t from_ms,
                  int64_t to_ms, Usages& usages) {
  // Only caps strictly inside the span count; a cap at or before from_ms leaves nothing of the
  // span unlisted.
  const auto q = session.prepare(
      "SELECT workflow_id, capped FROM ledger_workflows"
      " WHERE instance=? AND capped>? AND capped<?");
  q->bind(1, instance).bind(2, from_ms).bind(3, to_ms);
  while (q->step()) usage_of(usages, q->text(0)).unlisted_before_ms = q->integer(1);
}

// To the quarter hour.
std::optional<int64_t> oldest_execution(sql::Session& session, const std::string& instance) {
  // The correlated subquery takes each workflow's earliest slot with runs, and MIN picks the
  // instance's oldest; it is NULL when no workflow has one.
  const auto q = session.prepare(
      "SELECT MIN((SELECT slot FROM ledger_slot_totals t WHERE t.instance=k.instance"
      " AND t.workflow_id=k.workflow_id AND t.runs>0 ORDER BY slot LIMIT 1))"
      " FROM ledger_keys k WHERE k.instance=?");
  q->bind(1, instance);
  if (q->step() && !q->is_null(0)) return q->integer(0);
  return std::nullopt;
}

std::vector<int64_t> too_big(sql::Session& session, const std::string& instance, int64_t from_ms,
                             int64_t to_ms) {
  // Here the span is tested against each execution's own start time, not its quarter hour; ORDER
  // BY 1 sorts the ids ascending.
  const auto q = session.prepare(
      "SELECT t.execution_id FROM ledger_keys k JOIN ledger_too_big t ON t.wf=k.id"
      " WHERE k.instance=? AND t.started_at>=? AND t.started_at<? ORDER BY 1");
  q->bind(1, instance).bind(2, from_ms).bind(3, to_ms);
  std::vector<int64_t> ids;
  while (q->step()) ids.push_back(q->integer(0));
  return ids;
}

}  // namespace

RangeUsage range_usage(sql::Database& db, const std::string& instance, int64_t from_ms,
                       int64_t to_ms) {
  return db.read([&](sql::Session& session) {
    Usages usages;
    add_runs(session, instance, from_ms, to_ms, usages);
    add_models(session, instance, from_ms, to_ms, usages);
    // Workflows cut short by a capped listing appear even without runs in the span, with only
    // unlisted_before_ms set.
    add_unlisted(session, instance, from_ms, to_ms, usages);
    RangeUsage out;
    out.oldest_execution_ms = oldest_execution(session, instance);
    out.too_big_ids = too_big(session, instance, from_ms, to_ms);
    for (auto& [id, usage] : usages) out.workflows.push_back(std::move(usage));
    return out;
  });
}

}  // namespace tw
