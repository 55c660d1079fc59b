// The rows the agent table shows now: the filter and sort of table_logic.js
// applied to the parsed workflows, the table view and the range records.
import { statsOf } from '../state/stats_state.js';
import { tableView } from '../state/table_state.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { filterWorkflows, sortWorkflows } from './table_logic.js';

export function visibleWorkflows() {
  const { visible, disabledHidden } = filterWorkflows(workflowGroups, tableView);
  // A figure of this pass, read by the drawing that asked for it: no notice.
  tableView.disabledHiddenCount = disabledHidden;
  return sortWorkflows(visible, tableView.sortBy, statsOf, tableView.sortReversed);
}

// visibleWorkflows, or no rows when that fails.
export function visibleWorkflowsSafe() {
  try {
    return visibleWorkflows();
  } catch {
    return [];
  }
}
