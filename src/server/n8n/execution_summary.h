#pragma once
// The short form of n8n executions that the agent table lists per workflow.

#include <nlohmann/json.hpp>
#include <string>

namespace tw {

// From one page of n8n's execution list (raw JSON text): each execution as
// {id, status, startedAt, durationMs, tokens, mode}. `tokens` sums the LLM
// nodes' recorded usage and is null when none was recorded. Throws a
// bad-reply DomainError when the text is not n8n's execution list.
nlohmann::ordered_json summarize_executions(const std::string& page_json);

}  // namespace tw
