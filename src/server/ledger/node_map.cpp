/*
 * Checks a request body and turns its "nodeMap" into a NodeMap, throwing an invalid-input error at
 * the first entry of the wrong shape. Each entry needs a non-empty provider key text; its model is
 * optional, and is passed through normalize_model with that provider key, an absent or null model
 * going in as empty text.
 */
#include "server/ledger/node_map.h"

#include "server/errors/domain_error.h"

namespace tw {

NodeMap node_map_from(const nlohmann::ordered_json& body) {
  if (!body.is_object()) throw invalid_input("The body must be a JSON object with a \"nodeMap\".");
  NodeMap map;
  const auto found = body.find("nodeMap");
  // Only a missing or null "nodeMap" gives an empty map; a body that is not an object has already
  // thrown.
  if (found == body.end() || found->is_null()) return map;
  if (!found->is_object()) throw invalid_input("\"nodeMap\" must be an object.");
  for (const auto& [name, target] : found->items()) {
    const std::string where = "nodeMap \"" + name + "\"";
    if (!target.is_object()) throw invalid_input(where + " must be an object.");
    // value() with a null default makes a missing key and an explicit null the same, so a null
    // provider fails the text check below while a null model is allowed.
    const auto provider = target.value("providerKey", nlohmann::ordered_json());
    const auto model = target.value("model", nlohmann::ordered_json());
    if (!provider.is_string() || provider.get<std::string>().empty()) {
      throw invalid_input(where + " needs a \"providerKey\" text.");
    }
    if (!model.is_null() && !model.is_string()) {
      throw invalid_input(where + ": \"model\" must be text.");
    }
    const std::string provider_key = provider.get<std::string>();
    map[name] = {provider_key,
                 normalize_model(provider_key, model.is_string() ? model.get<std::string>() : "")};
  }
  return map;
}

}  // namespace tw
