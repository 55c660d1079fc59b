// Entry points of the features that start-up, the language switch, the
// connection dialog and the workflow load call into. Each is a no-op until its
// feature lands; then replace it here by a re-export from the feature's module,
// e.g. `export { loadCatalogs } from './catalogue_load.js';`.

import { clearInventoryCaches, prepareInventory, showInventory } from './inventory.js';
import { renderTable } from './table_render.js';
import { workflowGroups } from './parsing.js';
import { restoreViewState as restoreTableView } from './view_state.js';
import { restoreRangeState } from './stats_range.js';
import { restoreStats90FromStorage } from './stats_storage.js';
import { applyDerivedStats } from './stats_derive.js';
import { loadAllStats } from './stats_load.js';
import { clearStatsCaches } from './stats_state.js';
import { updateSummary } from './summary_cards.js';
import { pollFailed, pollRecent, pollRunning } from './live_activity.js';
import { renderOnboarding } from './onboarding.js';

// Model catalogue and price table, before any workflow is drawn.
export { loadCatalogs } from './catalogue_load.js';

// Reports list, report settings summary and update status: loaded at start
// and again at every language switch.
export function loadReports() {}
export function loadReportSettingsCache() {}
export function loadUpdateStatus() {}

// Saved search, sort, filters and statistics range.
export function restoreViewState() {
  restoreRangeState(restoreTableView());
}

// After the workflow list arrived: credentials, parsing, cached statistics.
export async function prepareWorkflows(workflows) {
  await prepareInventory(workflows);
  if (restoreStats90FromStorage()) applyDerivedStats();
}
// After the connection is confirmed: table, summary, statistics load, live
// polls and the first-steps checklist.
export async function showWorkflows(freshStats) {
  showInventory();
  updateSummary();
  if (workflowGroups.length) loadAllStats(freshStats);
  pollRunning();
  pollRecent();
  pollFailed();
}

// Redraws of what depends on the n8n data, after a language switch.
export function rerenderConnectedViews() {
  renderTable();
  updateSummary();
  pollRecent();
  pollFailed();
  pollRunning();
  renderOnboarding();
}

// Live activity polls.
export { pollRunning, pollRecent, pollFailed };

// Dropped when another connection is saved.
export { clearPendingEdits } from './inventory.js';
export function clearWorkflowCaches() {
  clearInventoryCaches();
  clearStatsCaches();
}

// Table filters.
export { applySearch, setExpensiveOnly, setHideDisabled } from './table_toolbar.js';

// Summary cards and charts, redrawn whenever costs change.
export { updateSummary };

// Automatic reports: whether they are switched on, and their settings dialog.
export function reportsAutoEnabled() {
  return false;
}
export function openReportSettings() {}
