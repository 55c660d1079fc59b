// Entry points of the features that start-up, the language switch, the
// connection dialog and the workflow load call into. Each is a no-op until its
// feature lands; then replace it here by a re-export from the feature's module,
// e.g. `export { loadCatalogs } from './catalogue_load.js';`.

import { clearInventoryCaches, prepareInventory, showInventory } from './inventory.js';
import { renderTable } from './table_render.js';

// Model catalogue and price table, before any workflow is drawn.
export { loadCatalogs } from './catalogue_load.js';

// Reports list, report settings summary and update status: loaded at start
// and again at every language switch.
export function loadReports() {}
export function loadReportSettingsCache() {}
export function loadUpdateStatus() {}

// Saved search, sort, filters and statistics range.
export { restoreViewState } from './view_state.js';

// After the workflow list arrived: credentials, parsing, cached statistics.
export async function prepareWorkflows(workflows) {
  await prepareInventory(workflows);
}
// After the connection is confirmed: table, summary, statistics load, live
// polls and the first-steps checklist.
export async function showWorkflows(_freshStats) {
  showInventory();
}

// Redraws of what depends on the n8n data, after a language switch.
export function rerenderConnectedViews() {
  renderTable();
}

// Live activity polls.
export function pollRunning() {}
export function pollRecent() {}
export function pollFailed() {}

// Dropped when another connection is saved.
export { clearPendingEdits } from './inventory.js';
export function clearWorkflowCaches() {
  clearInventoryCaches();
}

// Table filters.
export { applySearch, setExpensiveOnly, setHideDisabled } from './table_toolbar.js';

// Summary cards and charts, redrawn whenever costs change.
export function updateSummary() {}

// Automatic reports: whether they are switched on, and their settings dialog.
export function reportsAutoEnabled() {
  return false;
}
export function openReportSettings() {}
