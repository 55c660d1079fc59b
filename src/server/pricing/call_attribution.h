#pragma once
// The one rule for which provider and model an LLM call counts for and is
// priced by: those its execution recorded, else those the node's settings name
// today. Reports, budgets and guards all price calls by it.

#include <string>
#include <utility>

#include "server/ledger/range_usage.h"
#include "server/n8n/workflow_outline.h"

namespace tw {

using ModelKey = std::pair<std::string, std::string>;  // provider key, model

struct Attribution {
  ModelKey model;
  std::string agent;
};

// `workflow` as n8n lists it; nullptr when not known.
Attribution attribution_of(const WorkflowOutline* workflow, const NodeModelUsage& usage);

}  // namespace tw
