#pragma once
// A guard's model switch written into a workflow as the agent table writes
// one: the model goes into the parameter that already holds a model (a
// resource locator stays one), the credential, when given, replaces the node's
// own; and back again on undo, from what was there before.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tw {

// One LLM node's switch: the parameter and its value before and after, and
// the node's credentials before.
struct NodeSwitch {
  std::string node;
  std::string param;
  nlohmann::ordered_json before;
  nlohmann::ordered_json after;
  nlohmann::ordered_json credentials_before;  // null: the node had none
  std::string credential_id;                  // empty: kept
};

struct SwitchPlan {
  nlohmann::ordered_json body;  // what n8n's update takes
  std::vector<NodeSwitch> changes;
};

// Every LLM node of the workflow switched to `model` (and `credential_id`).
SwitchPlan switch_models(const nlohmann::ordered_json& workflow, const std::string& model,
                         const std::string& credential_id);
// The switches undone.
SwitchPlan restore_models(const nlohmann::ordered_json& workflow,
                          const std::vector<NodeSwitch>& changes);

nlohmann::ordered_json node_switch_json(const NodeSwitch& change);
NodeSwitch node_switch_from(const nlohmann::ordered_json& json);

}  // namespace tw
