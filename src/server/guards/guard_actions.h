#pragma once
// What a trip does to the workflows of one n8n connection, and how it is
// undone. Each workflow's outcome is a record: "result" "done", "skipped" (a
// workflow changed in n8n since it was read, or nothing to do; "detail" says
// which) or "failed" (n8n refused; "detail" holds n8n's words), with what
// undoing it needs.

#include <nlohmann/json.hpp>
#include <string>

#include "common/http_client.h"
#include "server/guards/guard_rule.h"
#include "server/n8n/guarded_write.h"
#include "server/n8n/n8n_connection.h"
#include "server/n8n/n8n_version_memory.h"
#include "server/storage/changelog_store.h"

namespace tw {

struct GuardActionParts {
  HttpClient& http;
  N8nVersionMemory& versions;
  ChangelogStore& changelog;
};

class GuardActions {
 public:
  GuardActions(GuardActionParts parts, N8nConnection connection)
      : parts_(parts), connection_(std::move(connection)) {}

  // The rule's action on one workflow.
  nlohmann::ordered_json act(const GuardRule& rule, const std::string& workflow_id);
  // Undoes one workflow's outcome for `author` (who asked; the change log
  // names them); the record with "undone" true when it was, else with
  // "undoResult" and "undoDetail" saying why not.
  nlohmann::ordered_json undo(const nlohmann::ordered_json& outcome, const std::string& rule_name,
                              const std::string& author);

 private:
  nlohmann::ordered_json deactivate(const std::string& workflow_id);
  nlohmann::ordered_json switch_model(const GuardRule& rule, const std::string& workflow_id);
  void reactivate(const nlohmann::ordered_json& outcome);
  void switch_back(const nlohmann::ordered_json& outcome, const std::string& rule_name,
                   const std::string& author);
  void log_changes(const std::string& workflow_id, const GuardedWrite& write,
                   const nlohmann::ordered_json& written, const std::string& rule_name,
                   const std::string& author);

  GuardActionParts parts_;
  N8nConnection connection_;
};

}  // namespace tw
