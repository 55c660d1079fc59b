// The parsed workflows that every table, statistic, save and export works on;
// replaced whole by each parse (importers see the new list: live binding).
export let workflowGroups = [];
// Workflows the table leaves out (inactive ones while the switch is off) whose
// runs still count in the totals: sub-workflows that other workflows call,
// workflows deactivated since.
export let unlistedGroups = [];

export function setWorkflowGroups(groups) {
  workflowGroups = groups;
}

export function setUnlistedGroups(groups) {
  unlistedGroups = groups;
}

// Every workflow whose statistics are loaded: the listed ones first.
export function statsGroups() {
  return [...workflowGroups, ...unlistedGroups];
}
