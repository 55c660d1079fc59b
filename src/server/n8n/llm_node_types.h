#pragma once
// Which n8n node types are LLM nodes, as the dashboard counts them: chat-model
// nodes (sub-nodes of agents and chains) and the basic nodes that call a model
// themselves.

#include <string>
#include <string_view>

namespace tw {

// A chat-model sub-node ("…lmChatOpenAi", "…lmOllama", "…chatModel…").
bool is_chat_model_node_type(std::string_view type);
// A node that calls its provider itself and keeps the provider's reply in its
// main output (the OpenAI, Anthropic, Gemini, Ollama and Mistral nodes).
bool is_basic_llm_node_type(std::string_view type);
// Either of the two, or a chain that holds a model.
bool is_llm_node_type(std::string_view type);
// The provider key the page gives a node of this type ("lmChatOpenAi" for the
// OpenAI chat model and for the basic OpenAI node).
std::string provider_key_of_type(std::string_view type);

}  // namespace tw
