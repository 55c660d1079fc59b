/*
 * Sorts n8n node type strings into chat-model sub-nodes, basic LLM nodes and chains, and maps a
 * type to the provider key the page groups it under. The sorting works by prefix, by substring or
 * by an exact list. The provider key comes from the part after the langchain prefix, passed
 * through an alias table, so basic nodes and older "lm…" names land on the same "lmChat…" key as
 * the vendor's chat model.
 */
#include "server/n8n/llm_node_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace tw {
namespace {

constexpr std::string_view kLangchainModel = "@n8n/n8n-nodes-langchain.lm";
constexpr std::string_view kOpenCodeModel = "n8n-nodes-opencode-ai.lm";

constexpr std::array<std::string_view, 5> kBasicLlmTypes = {
    "@n8n/n8n-nodes-langchain.googleGemini", "@n8n/n8n-nodes-langchain.openAi",
    "@n8n/n8n-nodes-langchain.anthropic",    "@n8n/n8n-nodes-langchain.ollama",
    "@n8n/n8n-nodes-langchain.mistral",
};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kLangchainPrefix = "@n8n/n8n-nodes-langchain.";
constexpr std::string_view kOpenCodePrefix = "n8n-nodes-opencode-ai.";

// Node-type suffixes that share a base provider with the vendor's chat model.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kProviderAliases = {{
    {"googleGemini", "lmChatGoogleGemini"},
    {"openAi", "lmChatOpenAi"},
    {"anthropic", "lmChatAnthropic"},
    {"ollama", "lmChatOllama"},
    {"mistral", "lmChatMistralCloud"},
    {"mistralCloud", "lmChatMistralCloud"},
    {"lmMistral", "lmChatMistralCloud"},
    {"lmMistralCloud", "lmChatMistralCloud"},
}};

std::optional<std::string> alias_of(std::string_view key) {
  for (const auto& [from, to] : kProviderAliases) {
    if (from == key) return std::string(to);
  }
  return std::nullopt;
}

}  // namespace

// Any type containing ".lmChat" or "chatModel" counts, whatever its package; the matching is
// case-sensitive.
bool is_chat_model_node_type(std::string_view type) {
  return starts_with(type, kLangchainModel) || starts_with(type, kOpenCodeModel) ||
         type.find(".lmChat") != std::string_view::npos ||
         type.find("chatModel") != std::string_view::npos;
}

bool is_basic_llm_node_type(std::string_view type) {
  // Only an exact match against the five listed types counts.
  return std::find(kBasicLlmTypes.begin(), kBasicLlmTypes.end(), type) != kBasicLlmTypes.end();
}

bool is_llm_node_type(std::string_view type) {
  return is_chat_model_node_type(type) || is_basic_llm_node_type(type) ||
         type == "@n8n/n8n-nodes-langchain.chainLlm";
}

std::string provider_key_of_type(std::string_view type) {
  if (starts_with(type, kLangchainPrefix)) {
    const std::string_view key = type.substr(kLangchainPrefix.size());
    if (auto alias = alias_of(key)) return *alias;
    // Rewrites an "lm" prefix into "lmChat" and capitalises the next letter, so "lmOllama" becomes
    // "lmChatOllama". Requiring more than 2 characters ensures that index 6 exists.
    if (starts_with(key, "lm") && !starts_with(key, "lmChat") && key.size() > 2) {
      std::string rewritten = "lmChat" + std::string(key.substr(2));
      rewritten[6] = static_cast<char>(std::toupper(static_cast<unsigned char>(rewritten[6])));
      return alias_of(rewritten).value_or(rewritten);
    }
    return std::string(key);
  }
  // Every OpenCode type maps to the one key, whatever its suffix.
  if (starts_with(type, kOpenCodePrefix)) return "lmChatOpenCode";
  // "lmChat" and the letters after it; without a letter it names no provider.
  for (size_t at = type.find("lmChat"); at != std::string_view::npos;
       at = type.find("lmChat", at + 1)) {
    size_t end = at + 6;
    while (end < type.size() && is_ascii_letter(type[end])) ++end;
    if (end > at + 6) return std::string(type.substr(at, end - at));
  }
  // Falls back to the part after the last dot, or the whole type when there is no dot.
  const size_t dot = type.rfind('.');
  return std::string(dot == std::string_view::npos ? type : type.substr(dot + 1));
}

}  // namespace tw
