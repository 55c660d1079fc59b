#pragma once
// The names of an n8n instance's workflows and whether each has LLM nodes,
// for the live-activity views; read from n8n at most once a minute per
// connection. Thread-safe.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

  // Workflows by id, inactive ones included.
  std::shared_ptr<const WorkflowInfos> workflows(N8nClient& n8n, const N8nConnection& connection);

 private:
  struct Entry {
    std::shared_ptr<const WorkflowInfos> infos;
    std::chrono::steady_clock::time_point loaded;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// From n8n's workflow objects.
WorkflowInfos workflow_infos_of(const nlohmann::ordered_json& workflows);

}  // namespace tw
