// The parsed workflows that every table, statistic, save and export works on;
// replaced whole by each parse (importers see the new list: live binding).
export let workflowGroups = [];

export function setWorkflowGroups(groups) {
  workflowGroups = groups;
}
