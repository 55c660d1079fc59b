/*
 * Carries out a guard rule's action on one workflow of one n8n connection, and later undoes it
 * from the outcome record that action returned. `act` sends the work to `deactivate` or
 * `switch_model`, and each of them reads the workflow fresh from n8n. Any exception is caught and
 * becomes a "skipped" record (a conflict) or a "failed" record, so the caller gets a record
 * instead of an exception. The record keeps what undoing needs: "activeVersionId" after a
 * deactivation, or "changes" and "basis" after a model switch. `undo` replays these through
 * `reactivate` or `switch_back`, and model writes are logged to the changelog under the rule's
 * name.
 */
#include "server/guards/guard_actions.h"

#include "server/errors/domain_error.h"
#include "server/guards/model_switch.h"
#include "server/n8n/guarded_write.h"
#include "server/n8n/n8n_client.h"
#include "server/n8n/workflow_changes.h"
#include "server/n8n/workflow_outline.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// n8n's public API, where the release is not known: the 1.x routes, which
// 2.x keeps as aliases.
const SemanticVersion kFirstGeneration{1, 0, 0, {}};

// Every outcome starts as "done" and not undone; the callers overwrite "result" and "detail" and
// add the fields that undo reads.
Json outcome_of(const std::string& workflow_id, const std::string& result,
                const std::string& detail) {
  return {{"workflowId", workflow_id}, {"result", result}, {"detail", detail}, {"undone", false}};
}

// A workflow changed in n8n since it was read, or a draft in the way.
bool is_conflict(const DomainError& e) { return e.kind == ErrorKind::kConflict; }

// The inverse of basis_from over the same three fields, so a basis stored in a record reads back
// unchanged.
Json basis_json(const WriteBasis& basis) {
  return {{"versionId", basis.version_id},
          {"activeVersionId", basis.active_version_id},
          {"updatedAt", basis.updated_at}};
}

// A record without "basis", or with some of its fields missing, gives empty strings for those
// fields.
WriteBasis basis_from(const Json& json) {
  return {.version_id = json.value("versionId", ""),
          .active_version_id = json.value("activeVersionId", ""),
          .updated_at = json.value("updatedAt", ""),
          .into_draft = false};
}

}  // namespace

// Any action type other than these two (such as "notify") changes nothing in n8n, so it counts as
// done at once.
Json GuardActions::act(const GuardRule& rule, const std::string& workflow_id) {
  try {
    if (rule.action.type == "deactivate") return deactivate(workflow_id);
    if (rule.action.type == "switchModel") return switch_model(rule, workflow_id);
    return outcome_of(workflow_id, "done", "");
  } catch (const DomainError& e) {
    // A conflict means the workflow moved under us, which counts as skipped rather than failed;
    // the exception's message becomes the detail.
    return outcome_of(workflow_id, is_conflict(e) ? "skipped" : "failed", e.what());
  } catch (const std::exception& e) {
    return outcome_of(workflow_id, "failed", e.what());
  }
}

Json GuardActions::deactivate(const std::string& workflow_id) {
  N8nClient n8n(parts_.http, connection_);
  const Json fresh = n8n.get_workflow(workflow_id);
  Json outcome = outcome_of(workflow_id, "done", "");
  outcome["name"] = fresh.value("name", "");
  // An inactive workflow is skipped and keeps no "activeVersionId", so undo has nothing to
  // reactivate.
  if (fresh.value("active", false) != true) {
    outcome["result"] = "skipped";
    outcome["detail"] = "The workflow is not active in n8n.";
    return outcome;
  }
  // Undo puts back the version that ran, not a draft made since.
  outcome["activeVersionId"] = published_version_id(fresh);
  // When the n8n release is not known, the 1.x routes are used, which 2.x also accepts.
  const auto release = parts_.versions.of(parts_.http, connection_);
  n8n.unpublish_workflow(workflow_id, release.value_or(kFirstGeneration));
  return outcome;
}

Json GuardActions::switch_model(const GuardRule& rule, const std::string& workflow_id) {
  N8nClient n8n(parts_.http, connection_);
  const Json fresh = n8n.get_workflow(workflow_id);
  Json outcome = outcome_of(workflow_id, "done", "");
  outcome["name"] = fresh.value("name", "");
  const SwitchPlan plan = switch_models(fresh, rule.action.model, rule.action.credential_id);
  Json changes = Json::array();
  for (const auto& change : plan.changes) changes.push_back(node_switch_json(change));
  outcome["changes"] = changes;
  // "changes" is still stored as an empty array; undo returns early because the result is
  // "skipped".
  if (plan.changes.empty()) {
    outcome["result"] = "skipped";
    outcome["detail"] = "The workflow has no LLM node.";
    return outcome;
  }
  // The write is checked against the basis of the workflow as it was just read.
  const GuardedWrite write = guarded_workflow_update(parts_.http, parts_.versions, connection_,
                                                     workflow_id, plan.body, write_basis_of(fresh));
  // Undo is checked against what this write left.
  outcome["basis"] = basis_json(write_basis_of(write.saved));
  log_changes(workflow_id, write, plan.body, rule.name, "");
  return outcome;
}

Json GuardActions::undo(const Json& given, const std::string& rule_name,
                        const std::string& author) {
  Json outcome = given;
  // Only a record that is "done" and not yet undone is acted on; any other record comes back
  // unchanged, so a second undo does nothing. A success clears any "undoResult" or "undoDetail"
  // left by an earlier failed attempt.
  if (outcome.value("result", "") != "done" || outcome.value("undone", false)) return outcome;
  try {
    // A deactivation record holds "activeVersionId" and a switch record holds "changes", so only
    // the matching step runs.
    if (outcome.contains("activeVersionId")) reactivate(outcome);
    if (outcome.contains("changes")) switch_back(outcome, rule_name, author);
    outcome["undone"] = true;
    outcome.erase("undoResult");
    outcome.erase("undoDetail");
  } catch (const DomainError& e) {
    outcome["undoResult"] = is_conflict(e) ? "skipped" : "failed";
    outcome["undoDetail"] = e.what();
  } catch (const std::exception& e) {
    outcome["undoResult"] = "failed";
    outcome["undoDetail"] = e.what();
  }
  return outcome;
}

void GuardActions::reactivate(const Json& outcome) {
  N8nClient n8n(parts_.http, connection_);
  const std::string id = outcome.value("workflowId", "");
  // Reactivation is skipped when the workflow is already active, so an undo never republishes over
  // a version someone else published.
  if (n8n.get_workflow(id).value("active", false) == true) return;  // someone already did
  const auto release = parts_.versions.of(parts_.http, connection_);
  n8n.publish_workflow(id, release.value_or(kFirstGeneration),
                       outcome.value("activeVersionId", ""));
}

void GuardActions::switch_back(const Json& outcome, const std::string& rule_name,
                               const std::string& author) {
  N8nClient n8n(parts_.http, connection_);
  const std::string id = outcome.value("workflowId", "");
  std::vector<NodeSwitch> changes;
  for (const auto& change : outcome.value("changes", Json::array())) {
    changes.push_back(node_switch_from(change));
  }
  // The models are restored onto the workflow as it is now, but the write is checked against the
  // basis that switch_model's own write left, so an edit made in n8n since then takes part in that
  // check.
  const SwitchPlan plan = restore_models(n8n.get_workflow(id), changes);
  const GuardedWrite write =
      guarded_workflow_update(parts_.http, parts_.versions, connection_, id, plan.body,
                              basis_from(outcome.value("basis", Json::object())));
  log_changes(id, write, plan.body, rule_name, author);
}

// The same entries as a save from the agent table, naming the rule that made it.
void GuardActions::log_changes(const std::string& workflow_id, const GuardedWrite& write,
                               const Json& written, const std::string& rule_name,
                               const std::string& author) {
  // Each entry is tagged with the rule; nothing is appended when the write produced no entries.
  // The author is empty for a trip and names the user for an undo.
  Json entries = workflow_changes(workflow_id, write.before, written, write.draft);
  for (auto& entry : entries) entry["guardRule"] = rule_name;
  if (!entries.empty()) parts_.changelog.append(entries, author);
}

}  // namespace tw
