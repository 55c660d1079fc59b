/*
 * Lists an n8n instance's workflows and scans them through StatsService under one shared deadline.
 * list_instance keys each listed workflow's outline by its id, scan_order puts those with LLM
 * nodes first, and scan_instance scans them one by one, shrinking each scan's limits to the time
 * left. Workflows reached after the deadline, or whose scan throws DomainError, are counted and
 * their ids collected in the coverage; other exceptions leave scan_instance.
 */
#include "server/ledger/instance_scan.h"

#include <algorithm>

#include "server/errors/domain_error.h"
#include "server/n8n/n8n_client.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::string id_of(const Json& workflow) {
  const auto id = workflow.value("id", Json());
  // A string id is used as is and a numeric one as its JSON text, e.g. 42 becomes "42"; anything
  // else gives "" and the workflow is skipped.
  return id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : "";
}

// Workflows with LLM nodes carry the costs, so they are scanned first.
std::vector<std::string> scan_order(const std::map<std::string, WorkflowOutline>& workflows) {
  std::vector<std::string> order;
  for (const auto& [id, outline] : workflows) order.push_back(id);
  // stable_partition keeps the map's id order within each group.
  std::stable_partition(order.begin(), order.end(),
                        [&](const std::string& id) { return workflows.at(id).has_llm_nodes(); });
  return order;
}

}  // namespace

ScannedInstance listed_instance(WorkflowOutlines workflows) {
  ScannedInstance listed;
  listed.workflows = std::move(workflows);
  listed.coverage.workflows = static_cast<int>(listed.workflows.size());
  return listed;
}

ScannedInstance list_instance(HttpClient& http, const N8nConnection& connection) {
  WorkflowOutlines workflows;
  N8nClient n8n(http, connection);
  for (const auto& workflow : n8n.list_workflows(/*include_inactive=*/true)) {
    const std::string id = id_of(workflow);
    if (!id.empty()) workflows[id] = workflow_outline(workflow);
  }
  return listed_instance(std::move(workflows));
}

ScannedInstance scan_instance(StatsService& stats, HttpClient& http,
                              const N8nConnection& connection, int64_t from_ms,
                              std::chrono::milliseconds budget) {
  ScannedInstance scanned = list_instance(http, connection);
  const auto deadline = Clock::now() + budget;
  for (const auto& id : scan_order(scanned.workflows)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Once the time is out, the loop still visits every remaining workflow so that each is counted
    // as not scanned.
    if (left.count() <= 0) {
      ++scanned.coverage.not_scanned;
      scanned.coverage.not_read.push_back(id);
      continue;
    }
    ScanLimits limits = stats.limits();
    // Both limits are capped at the time left, so no single workflow runs past the instance's
    // deadline.
    limits.budget = std::min(limits.budget, left);
    limits.hard_limit = std::min(limits.hard_limit, left);
    try {
      stats.scan(connection, id, from_ms, limits);
    } catch (const DomainError&) {
      ++scanned.coverage.failed;
      scanned.coverage.not_read.push_back(id);
    }
  }
  return scanned;
}

}  // namespace tw
