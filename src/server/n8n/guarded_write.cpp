/*
 * Writes a workflow only after reading it from n8n again. The fresh copy, the writer's basis and,
 * for a save into an existing draft, the remembered release go to plan_workflow_write. Its plan
 * decides whether the PUT keeps the change in draft.
 */
#include "server/n8n/guarded_write.h"

#include "server/n8n/n8n_client.h"

namespace tw {

GuardedWrite guarded_workflow_update(HttpClient& http, N8nVersionMemory& versions,
                                     const N8nConnection& connection, const std::string& id,
                                     const nlohmann::ordered_json& body, const WriteBasis& basis) {
  N8nClient n8n(http, connection);
  // The plan is checked against what n8n holds now, not against what the writer saw earlier, so
  // this read is needed on every write.
  auto fresh = n8n.get_workflow(id);
  // The release matters only for a save into a draft.
  const auto release = basis.into_draft && has_unpublished_draft(fresh)
                           ? versions.of(http, connection)
                           : std::nullopt;
  const WritePlan plan = plan_workflow_write(fresh, basis, release);
  auto saved = n8n.update_workflow(id, body, plan.keep_in_draft);
  if (plan.keep_in_draft) check_draft_kept(fresh, saved);
  // The result counts as a draft when the plan asked for one, or when n8n's answer still shows an
  // unpublished draft.
  const bool draft = plan.keep_in_draft || has_unpublished_draft(saved);
  return {std::move(fresh), std::move(saved), draft};
}

WriteBasis write_basis_of(const nlohmann::ordered_json& workflow) {
  // A missing or non-string field gives an empty string; into_draft always starts false here.
  const auto text = [&workflow](const char* name) {
    const auto found = workflow.find(name);
    return found != workflow.end() && found->is_string() ? found->get<std::string>()
                                                         : std::string();
  };
  return {.version_id = text("versionId"),
          .active_version_id = published_version_id(workflow),
          .updated_at = text("updatedAt"),
          .into_draft = false};
}

}  // namespace tw
