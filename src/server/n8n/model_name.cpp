/*
 * Only for the Gemini provider key, a leading "models/" is dropped, so "models/x" and "x" compare
 * equal; every other name is returned unchanged.
 */
#include "server/n8n/model_name.h"

#include <string_view>

namespace tw {

std::string normalize_model(const std::string& provider_key, const std::string& model) {
  constexpr std::string_view kGeminiPrefix = "models/";
  if (provider_key == "lmChatGoogleGemini" && model.rfind(kGeminiPrefix, 0) == 0) {
    return model.substr(kGeminiPrefix.size());
  }
  return model;
}

}  // namespace tw
