/*
 * Lists, reads and saves workflows on the request's n8n server, and reports that server's version.
 * A save is checked for shape, then written by guarded_workflow_update against the versions the
 * page says it loaded. The change log then records the difference between the workflow before the
 * write and the body sent. The reply is the workflow as saved.
 */
#include <cstdio>

#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/n8n/guarded_write.h"
#include "server/n8n/n8n_client.h"
#include "server/n8n/n8n_version.h"
#include "server/n8n/workflow_changes.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {
namespace {

// Requires a name text, a nodes array and a connections object. settings is optional but must be
// an object when present, and no other keys are checked.
void check_update_body(const nlohmann::ordered_json& body) {
  if (!body.is_object()) throw invalid_input("The workflow must be a JSON object.");
  if (!body.contains("name") || !body["name"].is_string()) {
    throw invalid_input("The workflow needs a \"name\" text.");
  }
  if (!body.contains("nodes") || !body["nodes"].is_array()) {
    throw invalid_input("The workflow needs a \"nodes\" array.");
  }
  if (!body.contains("connections") || !body["connections"].is_object()) {
    throw invalid_input("The workflow needs a \"connections\" object.");
  }
  if (body.contains("settings") && !body["settings"].is_object()) {
    throw invalid_input("\"settings\" must be an object.");
  }
}

// What the page loaded the workflow as: its query names the versions it saw.
WriteBasis page_basis_of(const ApiRequest& req) {
  // Missing base parameters become "". into_draft is on only for "1".
  return {.version_id = req.query("baseVersionId"),
          .active_version_id = req.query("basePublishedVersionId"),
          .updated_at = req.query("baseUpdatedAt"),
          .into_draft = req.query("intoDraft") == "1"};
}

// The change log follows every write that n8n took. The workflow is written
// by then, so a log that cannot be stored does not turn the save into a failure.
void record_changes(Services& services, const ApiRequest& req, const GuardedWrite& write,
                    const nlohmann::ordered_json& written) {
  const std::string& id = req.params[0];
  // Any std::exception from building or appending the log is written to stderr, and the save still
  // succeeds.
  try {
    const auto entries = workflow_changes(id, write.before, written, write.draft);
    // An empty change list writes nothing to the log.
    if (!entries.empty()) services.changelog.append(entries, req.caller.name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tokenwarden-server: change log of workflow %s: %s\n", id.c_str(),
                 e.what());
  }
}

}  // namespace

void add_workflow_routes(Router& router, Services& services) {
  router.add("GET", "/api/workflows", [&services](const ApiRequest& req) {
    N8nClient n8n(services.http, connection_of(req, services.connections));
    // Inactive workflows are included only for "1".
    return n8n.list_workflows(req.query("includeInactive") == "1");
  });
  router.add("GET", "/api/workflows/([^/]+)", [&services](const ApiRequest& req) {
    N8nClient n8n(services.http, connection_of(req, services.connections));
    return n8n.get_workflow(req.params[0]);
  });
  router.add("PUT", "/api/workflows/([^/]+)", [&services](const ApiRequest& req) {
    auto body = req.json_body();
    // The body is checked before the connection is resolved or n8n is contacted.
    check_update_body(body);
    const std::string& id = req.params[0];
    auto write = guarded_workflow_update(services.http, services.n8n_versions,
                                         connection_of(req, services.connections), id, body,
                                         page_basis_of(req));
    // Changes are computed from the body the page sent, not from write.saved.
    record_changes(services, req, write, body);
    return std::move(write.saved);
  });
  router.add("GET", "/api/n8n/version", [&services](const ApiRequest& req) {
    return n8n_version_json(
        services.n8n_versions.of(services.http, connection_of(req, services.connections)));
  });
}

}  // namespace tw
