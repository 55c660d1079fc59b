#pragma once
// The workflows of an n8n connection (active or not) as the ledger's collector
// last listed them, so that what runs after a round need not ask n8n again.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "server/n8n/n8n_connection.h"
#include "server/n8n/workflow_outline.h"

namespace tw {

using WorkflowOutlines = std::map<std::string, WorkflowOutline>;  // by id

// nullopt: the collector has not listed the connection's workflows.
using KnownWorkflows = std::function<std::optional<WorkflowOutlines>(const N8nConnection&)>;

}  // namespace tw
