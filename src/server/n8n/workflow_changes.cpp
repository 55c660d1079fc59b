/*
 * Lists the credential and model changes a workflow write made to its LLM nodes, comparing the
 * workflow before the write with the written one node by node, matched by name. Only nodes present
 * under one name on both sides whose type is a chat-model or basic LLM type are compared; added,
 * removed or renamed nodes give nothing. Each entry carries the workflow id and name, the node
 * name, the field, its old and new values, and "draft": true when the caller marks the write as
 * kept in draft.
 */
#include "server/n8n/workflow_changes.h"

#include <map>

#include "server/n8n/llm_node_types.h"
#include "server/n8n/model_name.h"
#include "server/n8n/workflow_outline.h"

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Numbers are rendered with dump, so an id of 42 and one of "42" both read as "42" and compare
// equal; any other type reads as "".
std::string text_of(const Json& object, const char* field) {
  const auto found = object.find(field);
  if (found == object.end()) return "";
  if (found->is_string()) return found->get<std::string>();
  return found->is_number() ? found->dump() : "";
}

// emplace keeps the first node of a repeated name, which is the one compared below.
std::map<std::string, const Json*> nodes_by_name(const Json& workflow) {
  std::map<std::string, const Json*> out;
  const auto nodes = workflow.find("nodes");
  if (nodes == workflow.end() || !nodes->is_array()) return out;
  for (const auto& node : *nodes) {
    if (node.is_object() && node.contains("name") && node["name"].is_string())
      out.emplace(node["name"].get<std::string>(), &node);
  }
  return out;
}

bool is_model_node(const Json& node) {
  const auto type = node.find("type");
  return type != node.end() && type->is_string() &&
         (is_chat_model_node_type(type->get<std::string>()) ||
          is_basic_llm_node_type(type->get<std::string>()));
}

// A missing field gives a shared null value, so lookups on an absent credentials or parameters
// object read as empty.
const Json& member(const Json& object, const char* field) {
  static const Json kNone;
  const auto found = object.find(field);
  return found == object.end() ? kNone : *found;
}

// {field, from, to} of each credential type whose id the write changed.
void credential_changes(const Json& before, const Json& after, Json& out) {
  const Json& old_credentials = member(before, "credentials");
  const Json& new_credentials = member(after, "credentials");
  // Only types present after the write are visited, so a credential the write removed gives no
  // entry.
  if (!new_credentials.is_object()) return;
  for (const auto& [type, credential] : new_credentials.items()) {
    if (!credential.is_object()) continue;
    const Json& old = member(old_credentials, type.c_str());
    const std::string old_id = old.is_object() ? text_of(old, "id") : "";
    const std::string new_id = text_of(credential, "id");
    // Example: an id going from 7 to 9 gives from the old credential's name and to the new one's
    // name, or "9" when it has none; a type new to the node gives from "".
    if (new_id == old_id) continue;
    const std::string name = text_of(credential, "name");
    out.push_back({{"field", "credential"},
                   {"from", old.is_object() ? text_of(old, "name") : ""},
                   {"to", name.empty() ? new_id : name}});
  }
}

void model_change(const Json& before, const Json& after, const std::string& provider_key,
                  Json& out) {
  const std::string old_model = model_setting(member(before, "parameters"), provider_key);
  const std::string new_model = model_setting(member(after, "parameters"), provider_key);
  // Settings equal as model_setting returns them for the node's provider, both empty included,
  // give no entry.
  if (new_model == old_model) return;
  out.push_back(
      {{"field", "model"}, {"from", normalize_model(provider_key, old_model)}, {"to", new_model}});
}

}  // namespace

Json workflow_changes(const std::string& workflow_id, const Json& before, const Json& written,
                      bool draft) {
  Json entries = Json::array();
  // Either side not being an object gives an empty list.
  if (!before.is_object() || !written.is_object()) return entries;
  const auto old_nodes = nodes_by_name(before);
  const auto new_nodes = nodes_by_name(written);
  const std::string workflow_name = text_of(written, "name");
  // In the written order; of two nodes of one name the first, the one the page edits.
  for (const auto& node : member(written, "nodes")) {
    if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) continue;
    const std::string name = node["name"].get<std::string>();
    const auto old = old_nodes.find(name);
    // `new_nodes.at(name)` cannot throw, since every named node of `written` is in the map;
    // comparing it with &node skips later nodes that repeat a name.
    if (old == old_nodes.end() || new_nodes.at(name) != &node || !is_model_node(node)) continue;
    Json changes = Json::array();
    credential_changes(*old->second, node, changes);
    model_change(*old->second, node, provider_key_of_type(node["type"].get<std::string>()),
                 changes);
    for (auto& change : changes) {
      Json entry = {{"workflowId", workflow_id}, {"workflowName", workflow_name},
                    {"nodeName", name},          {"field", change["field"]},
                    {"from", change["from"]},    {"to", change["to"]}};
      // The flag is set only for a draft and left out otherwise.
      if (draft) entry["draft"] = true;
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace tw
