/*
 * Builds the workflow update that points every chat-model and basic LLM node of an n8n workflow at
 * a new model, and the update that puts them back. switch_models edits a copy of the nodes,
 * writing the model into the parameter that already holds one and, when a credential id is given,
 * repointing the node's credentials; each edit is recorded as a NodeSwitch with its before values.
 * restore_models replays those records by node name onto a freshly read workflow. node_switch_json
 * and node_switch_from carry the records through a trip's stored JSON, so an undo can rebuild
 * them.
 */
#include "server/guards/model_switch.h"

#include "server/n8n/llm_node_types.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Settings n8n's public API takes on update on every release.
constexpr const char* kPortableSettings[] = {"saveExecutionProgress",
                                             "saveManualExecutions",
                                             "saveDataErrorExecution",
                                             "saveDataSuccessExecution",
                                             "executionTimeout",
                                             "errorWorkflow",
                                             "timezone",
                                             "executionOrder",
                                             "callerPolicy",
                                             "callerIds",
                                             "timeSavedPerExecution",
                                             "availableInMCP"};

// Null and empty-string parameters count as absent, so an empty model field is not taken as the
// one to write.
bool present(const Json& params, const std::string& name) {
  const auto found = params.find(name);
  return found != params.end() && !found->is_null() &&
         !(found->is_string() && found->get_ref<const std::string&>().empty());
}

// The parameter already holding a model, so that a stale second one never
// shadows the new value.
std::string model_target(const Json& node, const Json& params) {
  // For a Gemini provider the order is modelName, model, modelId, modelName, otherwise model
  // first; a node holding only modelId gets modelId, and a node with none of them gets the first
  // name, created when written.
  const std::string type = node.value("type", "");
  const std::string provider = provider_key_of_type(type);
  if (type == "@n8n/n8n-nodes-langchain.googleGemini" && present(params, "modelId")) {
    return "modelId";
  }
  const std::string first = provider == "lmChatGoogleGemini" ? "modelName" : "model";
  const std::string names[] = {first, "model", "modelId", "modelName"};
  for (const auto& name : names) {
    if (present(params, name)) return name;
  }
  return first;
}

Json model_value(const Json& current, const std::string& model) {
  // A resource-locator value (__rl true) keeps that shape and its mode, list by default, with the
  // model as both value and cachedResultName; any other current value, including none, becomes a
  // plain string.
  if (current.is_object() && current.value("__rl", false) == true) {
    return {{"__rl", true},
            {"value", model},
            {"cachedResultName", model},
            {"mode", current.value("mode", "list")}};
  }
  return model;
}

bool is_llm_node(const Json& node) {
  // A node without a string type is never treated as an LLM node.
  if (!node.is_object() || !node.contains("type") || !node["type"].is_string()) return false;
  const std::string type = node["type"].get<std::string>();
  return is_chat_model_node_type(type) || is_basic_llm_node_type(type);
}

Json update_body(const Json& workflow, Json nodes) {
  // Only the listed settings keys are copied, and the body carries just the name, nodes,
  // connections and settings of the fetched workflow.
  Json settings = Json::object();
  const Json given = workflow.value("settings", Json::object());
  if (given.is_object()) {
    for (const char* key : kPortableSettings) {
      if (given.contains(key)) settings[key] = given[key];
    }
  }
  return {{"name", workflow.value("name", "")},
          {"nodes", std::move(nodes)},
          {"connections", workflow.value("connections", Json::object())},
          {"settings", std::move(settings)}};
}

void set_credential(Json& node, const std::string& credential_id) {
  Json& credentials = node["credentials"];
  // Each credential type keeps its key and gets only the new id; a node with no credentials keeps
  // none, since there is no type to set.
  if (!credentials.is_object() || credentials.empty()) return;  // no type to put it under
  for (auto& [type, ref] : credentials.items()) ref = {{"id", credential_id}};
}

}  // namespace

SwitchPlan switch_models(const Json& workflow, const std::string& model,
                         const std::string& credential_id) {
  SwitchPlan plan;
  Json nodes = workflow.value("nodes", Json::array());
  for (auto& node : nodes) {
    if (!is_llm_node(node)) continue;
    // Parameters that are not an object are replaced by an empty one, so the model can be written.
    if (!node["parameters"].is_object()) node["parameters"] = Json::object();
    Json& params = node["parameters"];
    NodeSwitch change;
    change.node = node.value("name", "");
    change.param = model_target(node, params);
    // before is null when the parameter was absent, which restore_models turns back into removing
    // it.
    change.before = params.value(change.param, Json());
    change.after = model_value(change.before, model);
    change.credentials_before = node.value("credentials", Json());
    change.credential_id = credential_id;
    params[change.param] = change.after;
    if (!credential_id.empty()) set_credential(node, credential_id);
    // Every LLM node is switched whatever it held, and the plan lists one change per switched
    // node.
    plan.changes.push_back(std::move(change));
  }
  plan.body = update_body(workflow, std::move(nodes));
  return plan;
}

SwitchPlan restore_models(const Json& workflow, const std::vector<NodeSwitch>& changes) {
  SwitchPlan plan;
  Json nodes = workflow.value("nodes", Json::array());
  for (const auto& change : changes) {
    for (auto& node : nodes) {
      // Changes are matched by node name, so a node renamed or removed since the switch is left
      // out of the plan's changes and stays as n8n now has it.
      if (!node.is_object() || node.value("name", "") != change.node) continue;
      Json& params = node["parameters"];
      if (!params.is_object()) params = Json::object();
      if (change.before.is_null()) {
        params.erase(change.param);
      } else {
        params[change.param] = change.before;
      }
      // Credentials are restored only when the switch set one; a null credentials_before means the
      // node had none, so they are erased.
      if (!change.credential_id.empty()) {
        if (change.credentials_before.is_null()) {
          node.erase("credentials");
        } else {
          node["credentials"] = change.credentials_before;
        }
      }
      plan.changes.push_back(change);
    }
  }
  plan.body = update_body(workflow, std::move(nodes));
  return plan;
}

Json node_switch_json(const NodeSwitch& c) {
  return {{"node", c.node},
          {"param", c.param},
          {"from", c.before},
          {"to", c.after},
          {"credentialsBefore", c.credentials_before},
          {"credentialId", c.credential_id}};
}

NodeSwitch node_switch_from(const Json& j) {
  // A record without param reads as model; other missing values read as null or empty.
  return {j.value("node", ""),
          j.value("param", "model"),
          j.value("from", Json()),
          j.value("to", Json()),
          j.value("credentialsBefore", Json()),
          j.value("credentialId", "")};
}

}  // namespace tw
