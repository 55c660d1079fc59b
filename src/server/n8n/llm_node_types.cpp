#include "server/n8n/llm_node_types.h"

#include <algorithm>
#include <array>

namespace tw {
namespace {

constexpr std::string_view kLangchainModel = "@n8n/n8n-nodes-langchain.lm";
constexpr std::string_view kOpenCodeModel = "n8n-nodes-opencode-ai.lm";

constexpr std::array<std::string_view, 5> kBasicLlmTypes = {
    "@n8n/n8n-nodes-langchain.googleGemini", "@n8n/n8n-nodes-langchain.openAi",
    "@n8n/n8n-nodes-langchain.anthropic",    "@n8n/n8n-nodes-langchain.ollama",
    "@n8n/n8n-nodes-langchain.mistral",
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_chat_model_node_type(std::string_view type) {
  return starts_with(type, kLangchainModel) || starts_with(type, kOpenCodeModel) ||
         type.find(".lmChat") != std::string_view::npos ||
         type.find("chatModel") != std::string_view::npos;
}

bool is_basic_llm_node_type(std::string_view type) {
  return std::find(kBasicLlmTypes.begin(), kBasicLlmTypes.end(), type) != kBasicLlmTypes.end();
}

bool is_llm_node_type(std::string_view type) {
  return is_chat_model_node_type(type) || is_basic_llm_node_type(type) ||
         type == "@n8n/n8n-nodes-langchain.chainLlm";
}

}  // namespace tw
