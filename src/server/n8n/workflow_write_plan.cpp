/*
 * Decides whether a model switch may be written into a workflow n8n holds now, and whether it must
 * stay in the draft. plan_workflow_write first refuses a workflow that changed since the page
 * loaded it. If the draft differs from the published version, it then requires the user's
 * into_draft choice and an n8n release that can save into a draft. The result then tells the
 * caller to keep the write unpublished. check_draft_kept is meant for after such a save, comparing
 * the published ids of the workflow before and after.
 */
#include "server/n8n/workflow_write_plan.h"

#include "server/errors/domain_error.h"
#include "server/n8n/n8n_version.h"

namespace tw {
namespace {

std::string text_field(const nlohmann::ordered_json& object, const char* name) {
  if (!object.is_object()) return "";
  const auto found = object.find(name);
  // A non-object, a missing field or a non-string value all read as the empty string.
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// A field the page knew that n8n now holds with another value.
bool moved(const std::string& known, const std::string& now) {
  // An empty known value never counts as moved, so fields the page did not know do not block a
  // write. For example, "v1" against "v2" or against "" is moved, while "" against "v2" is not.
  return !known.empty() && known != now;
}

void refuse_changed(const WriteBasis& basis, const nlohmann::ordered_json& fresh) {
  // Any one of the three fields differing from what the page loaded is enough to refuse the write.
  const bool changed = moved(basis.version_id, text_field(fresh, "versionId")) ||
                       moved(basis.active_version_id, published_version_id(fresh)) ||
                       moved(basis.updated_at, text_field(fresh, "updatedAt"));
  if (changed) {
    throw DomainError(ErrorKind::kConflict, "workflow_changed",
                      "The workflow changed in n8n since it was loaded; reload it and make the "
                      "change again.");
  }
}

void refuse_draft(const std::optional<SemanticVersion>& release) {
  // An unknown release is refused rather than assumed able to save into a draft.
  if (!release) {
    throw DomainError(ErrorKind::kConflict, "n8n_draft_saving_unsupported",
                      "n8n did not tell its version, so saving into the draft without publishing "
                      "it cannot be promised. Publish or discard the draft in n8n first.");
  }
  if (!n8n_saves_into_draft(*release)) {
    throw DomainError(
        ErrorKind::kConflict, "n8n_draft_saving_unsupported",
        "n8n " + release->text() + " cannot save into a draft without publishing it (" +
            kDraftSavingN8n.text() + " and newer can). Publish or discard the draft in n8n first.");
  }
}

}  // namespace

std::string published_version_id(const nlohmann::ordered_json& workflow) {
  return text_field(workflow, "activeVersionId");
}

bool has_unpublished_draft(const nlohmann::ordered_json& workflow) {
  const std::string published = published_version_id(workflow);
  const std::string draft = text_field(workflow, "versionId");
  // Both ids must be present: an unpublished workflow or n8n 1.x, with no activeVersionId, never
  // counts as having a draft.
  return !published.empty() && !draft.empty() && published != draft;
}

WritePlan plan_workflow_write(const nlohmann::ordered_json& fresh, const WriteBasis& basis,
                              const std::optional<SemanticVersion>& release) {
  // The staleness check comes first, so a changed workflow is refused even when it has no draft.
  refuse_changed(basis, fresh);
  // Without a draft the default plan applies: an ordinary update with keep_in_draft false.
  if (!has_unpublished_draft(fresh)) return {};
  if (!basis.into_draft) {
    throw DomainError(ErrorKind::kConflict, "n8n_unpublished_draft",
                      "This workflow has unpublished changes in n8n; saving now would publish them "
                      "too. Publish or discard the draft in n8n first, or choose to save into the "
                      "draft.");
  }
  refuse_draft(release);
  return {.keep_in_draft = true};
}

void check_draft_kept(const nlohmann::ordered_json& before, const nlohmann::ordered_json& saved) {
  const std::string published = published_version_id(before);
  const std::string now = published_version_id(saved);
  // Only a non-empty published id that differs counts as publishing. For example, "a" before and
  // "b" after throws, while "a" before and "" after passes.
  if (!now.empty() && now != published) {
    throw DomainError(ErrorKind::kN8nBadReply, "n8n_published_draft",
                      "n8n published the draft although it was asked to keep it unpublished.");
  }
}

}  // namespace tw
