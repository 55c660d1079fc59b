#pragma once
// The names of an n8n instance's workflows and whether each has LLM nodes,
// for the live-activity views; read from n8n at most once a minute per
// connection, or after 10 s when a run names a workflow not yet known (one
// made since). Thread-safe.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server/n8n/execution_record.h"
#include "server/n8n/n8n_client.h"

namespace tw {

struct WorkflowInfo {
  std::string name;
  bool has_llm_nodes = false;
};

using WorkflowInfos = std::map<std::string, WorkflowInfo>;

class WorkflowDirectory {
 public:
  static constexpr std::chrono::seconds kLifetime{60};
  static constexpr std::chrono::seconds kUnknownLifetime{10};

  explicit WorkflowDirectory(std::chrono::seconds unknown_lifetime = kUnknownLifetime)
      : unknown_lifetime_(unknown_lifetime) {}

  // Workflows by id, inactive ones included; `ran`: the runs about to be shown.
  std::shared_ptr<const WorkflowInfos> workflows(N8nClient& n8n, const N8nConnection& connection,
                                                 const std::vector<ExecutionHead>& ran = {});

 private:
  struct Entry {
    std::shared_ptr<const WorkflowInfos> infos;
    std::chrono::steady_clock::time_point loaded;
    std::set<std::string> unnamed;  // workflows of runs that were not listed when loaded
  };
  std::chrono::seconds unknown_lifetime_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// From n8n's workflow objects.
WorkflowInfos workflow_infos_of(const nlohmann::ordered_json& workflows);

}  // namespace tw
