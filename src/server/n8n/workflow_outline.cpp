/*
 * Reads an n8n workflow definition into an outline for reports: its name and, for each chat model
 * or basic LLM node, the provider key, the normalised model and the agent it serves.
 * running_definition picks the definition that runs. workflow_outline walks that definition's
 * nodes and uses model_setting to read the stored model from each node's parameters.
 * normalize_model then normalises that model. For chat model nodes, agent_of follows the
 * connections to the node they feed.
 */
#include "server/n8n/workflow_outline.h"

#include <array>

#include "server/n8n/llm_node_types.h"
#include "server/n8n/model_name.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Search order for model parameters after the provider's own first one; "name" is always tried
// last.
constexpr std::array<std::string_view, 4> kModelParams = {"model", "modelId", "modelName", "name"};

// The node a chat model feeds through its "ai_languageModel" link.
std::string agent_of(const Json& connections, const std::string& node) {
  // Any connection shape that is not as expected falls back to the node itself, so an unlinked
  // chat model counts as its own agent.
  if (!connections.is_object()) return node;
  const auto from = connections.find(node);
  if (from == connections.end() || !from->is_object()) return node;
  const auto links = from->find("ai_languageModel");
  if (links == from->end() || !links->is_array()) return node;
  // The first link holding a string node name, in the first slot that has one, wins; any further
  // links are ignored.
  for (const auto& slot : *links) {
    if (!slot.is_array()) continue;
    for (const auto& link : slot) {
      if (link.is_object() && link.contains("node") && link["node"].is_string()) {
        return link["node"].get<std::string>();
      }
    }
  }
  return node;
}

}  // namespace

std::string model_setting(const Json& parameters, const std::string& provider_key) {
  if (!parameters.is_object()) return "";
  // Example: for "lmChatGoogleGemini" the order becomes modelName, model, modelId, name; for any
  // other key it is model, modelId, modelName, name.
  const std::string first = provider_key == "lmChatGoogleGemini" ? "modelName" : "model";
  std::vector<std::string> names = {first};
  for (auto name : kModelParams) {
    if (name != first) names.emplace_back(name);
  }
  for (const auto& name : names) {
    const auto found = parameters.find(name);
    // A missing, null or empty-string parameter lets the search go on to the next name.
    if (found == parameters.end() || found->is_null()) continue;
    if (found->is_string()) {
      if (found->get<std::string>().empty()) continue;
      return found->get<std::string>();
    }
    if (found->is_object()) {
      // A locator of another shape (n8n's replies are outside input) names no model.
      const auto locator = found->find("__rl");
      // An object without "__rl": true is skipped, and the search continues with the next
      // parameter name.
      if (locator == found->end() || *locator != true) continue;
      for (const char* field : {"value", "cachedResultName"}) {
        const auto part = found->find(field);
        if (part != found->end() && part->is_string() && !part->get<std::string>().empty()) {
          return part->get<std::string>();
        }
      }
      // A true locator with neither a usable value nor a cachedResultName ends the search with no
      // model; "value" is preferred when both are set.
      return "";
    }
    // Numbers and booleans come back as their JSON text, e.g. 4 gives "4" and true gives "true";
    // arrays and other types are skipped.
    if (found->is_number() || found->is_boolean()) return found->dump();
  }
  return "";
}

const Json& running_definition(const Json& workflow) {
  const auto published = workflow.find("activeVersion");
  if (published != workflow.end() && published->is_object()) {
    const auto nodes = published->find("nodes");
    // The published version is used only when it carries a nodes array; otherwise the workflow's
    // own top-level definition is read.
    if (nodes != published->end() && nodes->is_array()) return *published;
  }
  return workflow;
}

WorkflowOutline workflow_outline(const Json& workflow) {
  WorkflowOutline outline;
  if (!workflow.is_object()) return outline;
  const auto name = workflow.find("name");
  if (name != workflow.end() && name->is_string()) outline.name = name->get<std::string>();
  const Json& definition = running_definition(workflow);
  const auto nodes = definition.find("nodes");
  if (nodes == definition.end() || !nodes->is_array()) return outline;
  // Copied by value; a definition without connections gets an empty object, so every chat model
  // becomes its own agent.
  const Json connections = definition.value("connections", Json::object());
  for (const auto& node : *nodes) {
    if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) continue;
    const auto type_field = node.find("type");
    if (type_field == node.end() || !type_field->is_string()) continue;
    const std::string type = type_field->get<std::string>();
    if (!is_chat_model_node_type(type) && !is_basic_llm_node_type(type)) continue;
    const std::string node_name = node["name"].get<std::string>();
    const std::string provider_key = provider_key_of_type(type);
    const std::string model = normalize_model(
        provider_key, model_setting(node.value("parameters", Json()), provider_key));
    // Keyed by node name, so a later node with the same name replaces an earlier one; a basic LLM
    // node is its own agent.
    outline.llm_nodes[node_name] = {
        provider_key, model,
        is_chat_model_node_type(type) ? agent_of(connections, node_name) : node_name};
  }
  return outline;
}

}  // namespace tw
