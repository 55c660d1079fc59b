#pragma once
// n8n's public REST API (/api/v1), as the routes need it. Failures are thrown as
// DomainError: n8n's own refusal (a 4xx) with its status and message, or n8n
// unreachable, failing, answering too much or not with JSON.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "common/update/semantic_version.h"
#include "server/n8n/bounded_reply.h"
#include "server/n8n/n8n_connection.h"

namespace tw {

struct ExecutionQuery {
  std::string workflow_id;  // empty: all workflows
  std::string status;       // empty: any
  int limit = 100;
  bool include_data = false;
  std::string cursor;
  // Start below this execution id (ignored when `cursor` is set).
  std::optional<int64_t> below_id;
};

class N8nClient {
 public:
  N8nClient(HttpClient& http, N8nConnection connection);

  // Every workflow, following nextCursor; active ones only unless asked.
  nlohmann::ordered_json list_workflows(bool include_inactive);
  nlohmann::ordered_json get_workflow(const std::string& id);
  // n8n 2.x puts an update of a published workflow live unless asked to keep
  // it in the draft (`keep_in_draft`, which releases before 2.35 refuse).
  nlohmann::ordered_json update_workflow(const std::string& id, const nlohmann::ordered_json& body,
                                         bool keep_in_draft = false);
  nlohmann::ordered_json create_workflow(const nlohmann::ordered_json& body);
  nlohmann::ordered_json activate_workflow(const std::string& id);
  // Puts a workflow live: on 2.x publishes `version_id` (empty: the current
  // draft), on 1.x activates it. Undoing an unpublish passes the version that ran.
  nlohmann::ordered_json publish_workflow(const std::string& id, const SemanticVersion& release,
                                          const std::string& version_id = "");
  // Takes a workflow off: unpublishes it on 2.x, deactivates it on 1.x.
  nlohmann::ordered_json unpublish_workflow(const std::string& id, const SemanticVersion& release);
  nlohmann::ordered_json create_credential(const nlohmann::ordered_json& body);
  // n8n's credential list; on servers without one, the credentials that the
  // workflows' nodes reference.
  nlohmann::ordered_json list_credentials();
  // One page of executions as n8n's raw JSON text (records can be large).
  std::string executions_page(const ExecutionQuery& query);
  // One execution as n8n's raw JSON text; nullopt when n8n no longer has it.
  std::optional<std::string> execution(int64_t id, bool include_data);

 private:
  HttpResponse send(const std::string& method, const std::string& path_and_query,
                    const std::optional<std::string>& body = std::nullopt,
                    ReplyLimits limits = kRecordReplyLimits);
  nlohmann::ordered_json send_json(const std::string& method, const std::string& path_and_query,
                                   const std::optional<std::string>& body = std::nullopt,
                                   ReplyLimits limits = kRecordReplyLimits);
  // POSTs to `path`, or to `alias_path` where n8n does not know the first.
  nlohmann::ordered_json post_either(const std::string& path, const std::string& alias_path,
                                     const std::string& body);

  HttpClient& http_;
  N8nConnection connection_;
};

// Throws the DomainError that a failed n8n answer stands for; returns when it is 2xx.
void throw_unless_ok(const HttpResponse& response, const std::string& base_url);

// Credentials referenced by workflow nodes, deduplicated by type and id.
nlohmann::ordered_json credentials_referenced_by(const nlohmann::ordered_json& workflows);

}  // namespace tw
