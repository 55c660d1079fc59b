#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/n8n/n8n_client.h"
#include "server/n8n/n8n_version.h"
#include "server/n8n/workflow_write_plan.h"
#include "server/routes/request_connection.h"
#include "server/routes/services.h"

namespace tw {
namespace {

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
WriteBasis write_basis_of(const ApiRequest& req) {
  return {.version_id = req.query("baseVersionId"),
          .active_version_id = req.query("basePublishedVersionId"),
          .updated_at = req.query("baseUpdatedAt"),
          .into_draft = req.query("intoDraft") == "1"};
}

// Re-reads the workflow right before writing, so that neither someone's draft
// nor a change made since the page loaded it is published by this save.
nlohmann::ordered_json guarded_update(Services& services, const ApiRequest& req,
                                      const nlohmann::ordered_json& body) {
  const N8nConnection connection = connection_of(req);
  N8nClient n8n(services.http, connection);
  const std::string& id = req.params[0];
  const auto fresh = n8n.get_workflow(id);
  const WriteBasis basis = write_basis_of(req);
  // The release matters only for a save into a draft.
  const auto release = basis.into_draft && has_unpublished_draft(fresh)
                           ? services.n8n_versions.of(services.http, connection)
                           : std::nullopt;
  const WritePlan plan = plan_workflow_write(fresh, basis, release);
  auto saved = n8n.update_workflow(id, body, plan.keep_in_draft);
  if (plan.keep_in_draft) check_draft_kept(fresh, saved);
  return saved;
}

}  // namespace

void add_workflow_routes(Router& router, Services& services) {
  router.add("GET", "/api/workflows", [&services](const ApiRequest& req) {
    N8nClient n8n(services.http, connection_of(req));
    return n8n.list_workflows(req.query("includeInactive") == "1");
  });
  router.add("GET", "/api/workflows/([^/]+)", [&services](const ApiRequest& req) {
    N8nClient n8n(services.http, connection_of(req));
    return n8n.get_workflow(req.params[0]);
  });
  router.add("PUT", "/api/workflows/([^/]+)", [&services](const ApiRequest& req) {
    auto body = req.json_body();
    check_update_body(body);
    return guarded_update(services, req, body);
  });
  router.add("GET", "/api/n8n/version", [&services](const ApiRequest& req) {
    return n8n_version_json(services.n8n_versions.of(services.http, connection_of(req)));
  });
}

}  // namespace tw
