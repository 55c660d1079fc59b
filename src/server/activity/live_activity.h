#pragma once
// The live-activity views built from n8n's execution lists: the per-workflow
// timeline, what runs now, and the latest execution (or failure) per workflow.

#include <nlohmann/json.hpp>
#include <vector>

#include "server/activity/workflow_directory.h"
#include "server/n8n/execution_record.h"

namespace tw {

// Per workflow: latest execution, its status and id, and how many ran.
// `count_is_lower_bound` when the list was not read to its end.
nlohmann::ordered_json timeline_of(const std::vector<ExecutionHead>& executions,
                                   bool count_is_lower_bound, const WorkflowInfos& workflows);

// {id, workflowId, workflowName, startedAt} per running execution, newest first.
nlohmann::ordered_json running_of(const std::vector<ExecutionHead>& running,
                                  const WorkflowInfos& workflows);

// The latest execution of each workflow, most recent workflow first, at most
// `limit` (0: all); without `all`, only workflows with LLM nodes.
std::vector<ExecutionHead> latest_per_workflow(const std::vector<ExecutionHead>& executions,
                                               const WorkflowInfos& workflows, bool all,
                                               size_t limit);

// Execution entries {id, workflowId, workflowName, status, startedAt, stoppedAt, mode}.
nlohmann::ordered_json execution_entries(const std::vector<ExecutionHead>& executions,
                                         const WorkflowInfos& workflows);

// Newest first by start, then id; runs without a start go last.
void sort_newest_first(std::vector<ExecutionHead>& executions);

}  // namespace tw
