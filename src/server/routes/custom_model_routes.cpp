/*
 * Lists the custom models that have been remembered, and remembers a new providerKey and modelName
 * pair. Both fields must be non-empty text, and a model name starting with "=" is refused.
 */
#include "server/errors/domain_error.h"
#include "server/http/router.h"
#include "server/routes/services.h"

namespace tw {
namespace {

// contains is checked before operator[] because const json's operator[] is not defined for a
// missing key. A non-object body, a missing field, non-text or "" all give invalid_input naming
// the field.
std::string required_text(const nlohmann::ordered_json& body, const char* field) {
  if (!body.is_object() || !body.contains(field) || !body[field].is_string() ||
      body[field].get<std::string>().empty()) {
    throw invalid_input(std::string("\"") + field + "\" must be non-empty text.");
  }
  return body[field].get<std::string>();
}

}  // namespace

void add_custom_model_routes(Router& router, Services& services) {
  router.add("GET", "/api/custom-models",
             [&services](const ApiRequest&) { return services.custom_models.list(); });
  router.add("POST", "/api/custom-models", [&services](const ApiRequest& req) {
    auto body = req.json_body();
    const std::string provider = required_text(body, "providerKey");
    const std::string model = required_text(body, "modelName");
    // n8n expressions are never remembered as model names.
    if (model.front() == '=') throw invalid_input("An n8n expression is not a model name.");
    services.custom_models.remember(provider, model);
    return nlohmann::ordered_json{{"ok", true}};
  });
}

}  // namespace tw
