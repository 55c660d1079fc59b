// Statistics shared by the table, the summary and the exports. The statistics
// load fills these; readers only look them up.

// Workflow id -> stats dataset as fetched (180 days).
export const stats90Cache = {};
// Workflow id -> range record derived for the selected range.
export const statsCache = {};
// `loading` while a statistics load runs; `failures` counts the workflows
// whose statistics request failed in the last load.
export const statsStatus = { loading: false, failures: 0 };

export function statsOf(workflowId) {
  return Object.hasOwn(statsCache, workflowId) ? statsCache[workflowId] : undefined;
}
