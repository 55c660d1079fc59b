#pragma once
// The page's node map: for each LLM node of a workflow, its provider key and
// the model its settings name today.

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "server/n8n/model_name.h"

namespace tw {

struct NodeTarget {
  std::string provider_key;
  std::string model;  // normalised; the fallback when an execution names no model
};

using NodeMap = std::map<std::string, NodeTarget>;

// From the request body {nodeMap: {name: {providerKey, model}}}; an absent map
// is empty. Throws an invalid-input DomainError for anything else.
NodeMap node_map_from(const nlohmann::ordered_json& body);

}  // namespace tw
