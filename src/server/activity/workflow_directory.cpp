/*
 * Builds a map of workflow id to name and LLM-node flag from n8n's workflow list, and caches one
 * such map per connection identity. workflows() reuses a cached map for kLifetime. It uses the
 * shorter unknown lifetime instead when the runs to show include a workflow id that was not
 * already missing at load time. Otherwise it lists all workflows from n8n, inactive ones included,
 * and replaces the entry. The mutex guards only the cache map, never the call to n8n.
 */
#include "server/activity/workflow_directory.h"

#include <algorithm>
#include <set>

#include "server/n8n/connection_identity.h"
#include "server/n8n/llm_node_types.h"
#include "server/n8n/workflow_outline.h"

namespace tw {
namespace {

// n8n ids may come as strings or as integers; any other type gives an empty string, which the
// caller skips.
std::string text_or_number(const nlohmann::ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return {};
}

// Scans the definition that running_definition returns and stops at the first node whose string
// type is_llm_node_type accepts. A missing or non-array "nodes" gives false.
bool has_llm_nodes(const nlohmann::ordered_json& workflow) {
  const auto& definition = running_definition(workflow);
  const auto nodes = definition.find("nodes");
  if (nodes == definition.end() || !nodes->is_array()) return false;
  for (const auto& node : *nodes) {
    if (node.is_object() && node.contains("type") && node["type"].is_string() &&
        is_llm_node_type(node["type"].get<std::string>())) {
      return true;
    }
  }
  return false;
}

// Returns the workflow ids of runs that the map lacks. The result is a sorted std::set, which is
// what std::includes needs.
std::set<std::string> unnamed(const WorkflowInfos& infos, const std::vector<ExecutionHead>& ran) {
  std::set<std::string> out;
  for (const auto& run : ran) {
    if (!infos.count(run.workflow_id)) out.insert(run.workflow_id);
  }
  return out;
}

}  // namespace

WorkflowInfos workflow_infos_of(const nlohmann::ordered_json& workflows) {
  WorkflowInfos out;
  for (const auto& workflow : workflows) {
    if (!workflow.is_object()) continue;
    // Entries that are not objects, or that have no usable id, are dropped.
    const std::string id = text_or_number(workflow.value("id", nlohmann::ordered_json()));
    if (id.empty()) continue;
    const auto name = workflow.value("name", nlohmann::ordered_json());
    // A later workflow with the same id overwrites an earlier one. A name that is not a string is
    // stored as empty.
    out[id] = {name.is_string() ? name.get<std::string>() : "", has_llm_nodes(workflow)};
  }
  return out;
}

std::shared_ptr<const WorkflowInfos> WorkflowDirectory::workflows(
    N8nClient& n8n, const N8nConnection& connection, const std::vector<ExecutionHead>& ran) {
  const std::string identity = connection_identity(connection);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(identity);
    if (found != entries_.end()) {
      const Entry& entry = found->second;
      // Runs of deleted workflows stay unnamed: only a new unknown id asks again early.
      const auto unknown = unnamed(*entry.infos, ran);
      // Example: the entry was loaded with unnamed {a}. Runs whose unknown ids are {a} keep the
      // entry for kLifetime. Runs whose unknown ids are {a, b} shorten it to unknown_lifetime_.
      const bool all_known =
          std::includes(entry.unnamed.begin(), entry.unnamed.end(), unknown.begin(), unknown.end());
      if (now - entry.loaded < (all_known ? kLifetime : unknown_lifetime_)) return entry.infos;
    }
  }
  // Loaded outside the lock: a slow n8n must not hold up other connections.
  auto infos = std::make_shared<const WorkflowInfos>(
      workflow_infos_of(n8n.list_workflows(/*include_inactive=*/true)));
  // Two callers may both load the same connection; the later store wins. Its time is `now`, taken
  // before the load.
  std::lock_guard lock(mutex_);
  // The unnamed set is taken against the freshly loaded map, so ids it still lacks no longer
  // shorten the entry's lifetime.
  entries_[identity] = {infos, now, unnamed(*infos, ran)};
  return infos;
}

}  // namespace tw
