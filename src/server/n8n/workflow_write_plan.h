#pragma once
// Whether a model switch may be written into a workflow as n8n holds it now,
// and how: a write never puts live what it did not change. On n8n 2.x an
// update of a published workflow publishes the whole draft with it, so a
// workflow whose draft differs from the published version is refused unless
// the user chose to save into the draft (which leaves what runs untouched).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/update/semantic_version.h"

namespace tw {

// What the page loaded the workflow as, and what it asked for.
struct WriteBasis {
  std::string version_id;         // empty: not known (n8n before versions)
  std::string active_version_id;  // empty: none published or not known
  std::string updated_at;         // empty: not known
  bool into_draft = false;
};

struct WritePlan {
  bool keep_in_draft = false;  // update with publishIfActive=false
};

// The published version's id; empty for an unpublished workflow or n8n 1.x.
std::string published_version_id(const nlohmann::ordered_json& workflow);
// n8n 2.x holds edits that are not live: the draft is not the published version.
bool has_unpublished_draft(const nlohmann::ordered_json& workflow);

// Throws a conflict DomainError when the workflow changed since it was loaded, when it
// holds an unpublished draft the user did not choose to save into, or when
// this n8n cannot save into a draft without publishing it.
WritePlan plan_workflow_write(const nlohmann::ordered_json& fresh, const WriteBasis& basis,
                              const std::optional<SemanticVersion>& release);

// After a save kept in the draft: throws a bad-reply DomainError when n8n published
// something all the same.
void check_draft_kept(const nlohmann::ordered_json& before, const nlohmann::ordered_json& saved);

}  // namespace tw
