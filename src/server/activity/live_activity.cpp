/*
 * Turns lists of n8n execution heads into the live-activity JSON views and into the latest run per
 * workflow. Each view looks up workflow names in a WorkflowInfos map and orders runs with
 * is_newer: latest start first, then highest id, with runs that have no start ranked last.
 * timeline_of groups runs by workflow and orders the groups by their latest run. running_of and
 * latest_per_workflow sort a copy, so the caller's vector keeps its order.
 */
#include "server/activity/live_activity.h"

#include <algorithm>
#include <map>
#include <set>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// An id the map does not list gives JSON null rather than an empty string. Empty strings are kept
// for listed workflows whose name was not a string.
Json name_of(const WorkflowInfos& workflows, const std::string& id) {
  auto found = workflows.find(id);
  return found == workflows.end() ? Json(nullptr) : Json(found->second.name);
}

// A missing start counts as INT64_MIN, so it loses to any real start. Equal starts fall back to
// the larger id. Example: starts 100 and none put 100 first; two runs at 100 with ids 7 and 9 put
// 9 first.
bool is_newer(const ExecutionHead& a, const ExecutionHead& b) {
  const int64_t a_ms = a.started_ms.value_or(INT64_MIN);
  const int64_t b_ms = b.started_ms.value_or(INT64_MIN);
  return a_ms != b_ms ? a_ms > b_ms : a.id > b.id;
}

// With `all`, every id passes, even ones the map lacks. Otherwise only listed workflows flagged
// with LLM nodes pass.
bool shown(const WorkflowInfos& workflows, const std::string& id, bool all) {
  if (all) return true;
  auto found = workflows.find(id);
  return found != workflows.end() && found->second.has_llm_nodes;
}

}  // namespace

// stable_sort keeps the input order of heads that tie on both start and id.
void sort_newest_first(std::vector<ExecutionHead>& executions) {
  std::stable_sort(executions.begin(), executions.end(), is_newer);
}

Json timeline_of(const std::vector<ExecutionHead>& executions, bool count_is_lower_bound,
                 const WorkflowInfos& workflows) {
  struct Lane {
    const ExecutionHead* latest = nullptr;
    int64_t count = 0;
  };
  // Lane.latest points into `executions`, so the lanes are valid only within this call.
  std::map<std::string, Lane> lanes;
  for (const auto& execution : executions) {
    Lane& lane = lanes[execution.workflow_id];
    lane.count += 1;
    // A lane's first run sets `latest`; a later run replaces it only when is_newer ranks it above.
    if (!lane.latest || is_newer(execution, *lane.latest)) lane.latest = &execution;
  }
  std::vector<const Lane*> order;
  for (const auto& [id, lane] : lanes) order.push_back(&lane);
  // The map iterates by workflow id; this sort reorders the lanes so the workflow with the most
  // recent run comes first.
  std::sort(order.begin(), order.end(),
            [](const Lane* a, const Lane* b) { return is_newer(*a->latest, *b->latest); });
  Json out = Json::array();
  for (const Lane* lane : order) {
    const ExecutionHead& latest = *lane->latest;
    // `count` counts only the runs in the list that was read, so countApprox passes on whether
    // that list was cut short. Ids are sent as strings.
    out.push_back({{"workflowId", latest.workflow_id},
                   {"workflowName", name_of(workflows, latest.workflow_id)},
                   {"latestAt", latest.started_at},
                   {"latestStatus", latest.status},
                   {"latestId", std::to_string(latest.id)},
                   {"count", lane->count},
                   {"countApprox", count_is_lower_bound}});
  }
  return out;
}

Json running_of(const std::vector<ExecutionHead>& running, const WorkflowInfos& workflows) {
  // A copy is sorted so the caller's vector is left unchanged.
  std::vector<ExecutionHead> sorted = running;
  sort_newest_first(sorted);
  Json out = Json::array();
  for (const auto& execution : sorted) {
    out.push_back({{"id", std::to_string(execution.id)},
                   {"workflowId", execution.workflow_id},
                   {"workflowName", name_of(workflows, execution.workflow_id)},
                   {"startedAt", execution.started_at}});
  }
  return out;
}

std::vector<ExecutionHead> latest_per_workflow(const std::vector<ExecutionHead>& executions,
                                               const WorkflowInfos& workflows, bool all,
                                               size_t limit) {
  std::vector<ExecutionHead> sorted = executions;
  sort_newest_first(sorted);
  std::vector<ExecutionHead> out;
  std::set<std::string> seen;
  // The loop takes non-const references into the local copy so that kept heads can be moved out.
  for (auto& execution : sorted) {
    // The limit is tested before filtering, so with limit 2 the loop ends once two workflows are
    // collected; limit 0 never ends it early.
    if (limit > 0 && out.size() == limit) break;
    if (!shown(workflows, execution.workflow_id, all)) continue;
    // The list is sorted newest first, so the first run kept for a workflow is its latest; later
    // runs of the same workflow fail the insert.
    if (!seen.insert(execution.workflow_id).second) continue;
    out.push_back(std::move(execution));
  }
  return out;
}

Json execution_entries(const std::vector<ExecutionHead>& executions,
                       const WorkflowInfos& workflows) {
  Json out = Json::array();
  for (const auto& execution : executions) {
    Json entry = {{"id", std::to_string(execution.id)},
                  {"workflowId", execution.workflow_id},
                  {"workflowName", name_of(workflows, execution.workflow_id)},
                  {"status", execution.status},
                  {"startedAt", execution.started_at}};
    // ordered_json keeps insertion order, so stoppedAt appears before mode and only for runs that
    // have a stop time.
    if (!execution.stopped_at.empty()) entry["stoppedAt"] = execution.stopped_at;
    entry["mode"] = execution.mode;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tw
