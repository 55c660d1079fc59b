#pragma once
// Model names in the form the price table and the page compare them in.

#include <string>

namespace tw {

// Gemini names lose their "models/" prefix; others stay as they are.
std::string normalize_model(const std::string& provider_key, const std::string& model);

}  // namespace tw
