#pragma once
// Writes a workflow back to n8n after reading it once more, so that neither
// someone's draft nor a change made since the writer read it is published by
// the write: the agent table's saves and the guards' model switches both go
// through here. Refusals are thrown as domain errors (a conflict for a changed
// workflow or a draft in the way, n8n's own refusals as n8n refused).

#include <nlohmann/json.hpp>
#include <string>

#include "common/http_client.h"
#include "server/n8n/n8n_connection.h"
#include "server/n8n/n8n_version_memory.h"
#include "server/n8n/workflow_write_plan.h"

namespace tw {

struct GuardedWrite {
  nlohmann::ordered_json before;  // the workflow as n8n held it right before the write
  nlohmann::ordered_json saved;   // as n8n answered the write
  bool draft = false;             // the write went into, or stayed in, a draft
};

GuardedWrite guarded_workflow_update(HttpClient& http, N8nVersionMemory& versions,
                                     const N8nConnection& connection, const std::string& id,
                                     const nlohmann::ordered_json& body, const WriteBasis& basis);

// What a reader saw of a workflow: the basis a later write is checked against.
WriteBasis write_basis_of(const nlohmann::ordered_json& workflow);

}  // namespace tw
