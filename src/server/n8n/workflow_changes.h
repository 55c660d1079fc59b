#pragma once
// What a workflow write changed in the LLM nodes, read from the definitions
// themselves rather than from what a client says it changed, so that the
// change log records every write the service made.

#include <nlohmann/json.hpp>
#include <string>

namespace tw {

// The change-log entries of one write: for each LLM node of `written` that
// `before` (the workflow as n8n held it right before the write) has too, a
// "credential" entry per credential type whose id changed, then a "model"
// entry when the model changed. `from` is the old credential's name or the old
// model normalised, `to` the new credential's name (its id when it has none) or
// the new model as written. Entries of a write kept in a draft say so.
nlohmann::ordered_json workflow_changes(const std::string& workflow_id,
                                        const nlohmann::ordered_json& before,
                                        const nlohmann::ordered_json& written, bool draft);

}  // namespace tw
