/*
 * Reads the LLM calls for a guard scope from the ledger and prices each one. The query joins
 * workflow keys, runs and calls for one instance and a start window, and is narrowed by the
 * scope's type. The scope's texts are always bound as parameters ?4 and ?5. Each row becomes a
 * usage record, which is attributed with the workflow's outline when n8n's list is known, then
 * priced at the run's UTC day.
 */
#include "server/guards/guard_calls.h"

#include "common/utc_day.h"
#include "server/pricing/call_attribution.h"

namespace tw {
namespace {

// The base query selects one row per call in runs started in [?2, ?3); its column order is the
// order the reader below expects.
#define TW_SCOPE_CALLS                                                         \
  "SELECT k.workflow_id, r.started_at, c.node, c.provider, c.model, c.prompt," \
  " c.completion, c.total, c.cached_input, c.cache_write, c.reasoning"         \
  " FROM ledger_keys k JOIN ledger_runs r ON r.wf=k.id"                        \
  " JOIN ledger_calls c ON c.wf=r.wf AND c.execution_id=r.execution_id"        \
  " WHERE k.instance=?1 AND r.started_at>=?2 AND r.started_at<?3"

// The scope's query; its texts are bound, never written into it.
sql::Sql scope_calls(const GuardScope& scope) {
  // The "instance" scope, and any other type, takes the base query with no further filter.
  if (scope.type == "workflow") return TW_SCOPE_CALLS " AND k.workflow_id=?4";
  if (scope.type == "customData") {
    return TW_SCOPE_CALLS
        " AND EXISTS (SELECT 1 FROM ledger_custom_data d WHERE d.instance=k.instance"
        " AND d.workflow_id=k.workflow_id AND d.execution_id=r.execution_id"
        " AND d.key=?4 AND d.value=?5)";
  }
  return TW_SCOPE_CALLS;
}

#undef TW_SCOPE_CALLS

}  // namespace

std::vector<GuardCall> guard_calls(sql::Database& db, const std::string& instance,
                                   const GuardScope& scope, int64_t from_ms, int64_t to_ms,
                                   const PriceLookup& prices,
                                   const std::optional<WorkflowOutlines>& workflows) {
  return db.read([&](sql::Session& session) {
    const auto q = session.prepare(scope_calls(scope));
    q->bind(1, instance).bind(2, from_ms).bind(3, to_ms);
    // These binds must match the parameters that scope_calls chose for the same type.
    if (scope.type == "workflow") q->bind(4, scope.workflow_id);
    if (scope.type == "customData") q->bind(4, scope.key).bind(5, scope.value);
    std::vector<GuardCall> out;
    while (q->step()) {
      const std::string workflow_id = q->text(0);
      const int64_t started = q->integer(1);
      // Columns 5 to 10 are, in order, prompt, completion, total, cached input, cache write and
      // reasoning, as selected.
      const NodeModelUsage usage{q->text(2),
                                 q->text(3),
                                 q->text(4),
                                 {q->integer(5), q->integer(6), q->integer(7), q->integer(8),
                                  q->integer(9), q->integer(10)},
                                 utc_day(started)};
      // The outline stays null when the workflow list is not known or does not contain this
      // workflow.
      const WorkflowOutline* outline = nullptr;
      if (workflows) {
        const auto found = workflows->find(workflow_id);
        if (found != workflows->end()) outline = &found->second;
      }
      const Attribution at = attribution_of(outline, usage);
      // At the price in force on the run's day; each row is one call, so its
      // prompt size picks the price's tier.
      out.push_back({workflow_id, started,
                     prices.call_cost(usage.tokens, at.model.second, at.model.first, usage.day),
                     usage.tokens.total});
    }
    return out;
  });
}

}  // namespace tw
