#pragma once
// What a report needs of an n8n workflow definition: its name and, for each LLM
// node, the provider key, the model its settings name and the agent it serves,
// read by the page's rules (provider keys from node types, model parameters).
// On n8n 2.x it is the published version that runs, not the editor's draft.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tw {

struct LlmNodeOutline {
  std::string provider_key;
  std::string model;  // normalised; empty when the settings name none
  std::string agent;  // the agent or chain a chat model feeds; a basic LLM node itself
};

struct WorkflowOutline {
  std::string name;
  bool has_llm_nodes() const { return !llm_nodes.empty(); }
  std::map<std::string, LlmNodeOutline> llm_nodes;  // by node name
};

// What runs: on n8n 2.x the published version (its nodes and connections), as
// the workflow's own nodes are the editor's draft; else the workflow itself.
const nlohmann::ordered_json& running_definition(const nlohmann::ordered_json& workflow);

WorkflowOutline workflow_outline(const nlohmann::ordered_json& workflow);

// The model a node's parameters name, as stored (not normalised): the first
// usable value among the model parameters, the provider's own first; a
// resource locator ends the search even when it holds nothing.
std::string model_setting(const nlohmann::ordered_json& parameters,
                          const std::string& provider_key);

}  // namespace tw
