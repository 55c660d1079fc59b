// Entry points of the features that start-up, the language switch, the
// connection dialog and the workflow load call into. Each is a no-op until its
// feature lands; then replace it here by a re-export from the feature's module,
// e.g. `export { loadCatalogs } from './catalogue_load.js';`.

// Model catalogue and price table, before any workflow is drawn.
export async function loadCatalogs() {}

// Reports list, report settings summary and update status: loaded at start
// and again at every language switch.
export function loadReports() {}
export function loadReportSettingsCache() {}
export function loadUpdateStatus() {}

// Saved search, sort, filters and statistics range.
export function restoreViewState() {}

// After the workflow list arrived: credentials, parsing, cached statistics.
export async function prepareWorkflows(_workflows) {}
// After the connection is confirmed: table, summary, statistics load, live
// polls and the first-steps checklist.
export async function showWorkflows(_freshStats) {}

// Redraws of what depends on the n8n data, after a language switch.
export function rerenderConnectedViews() {}

// Live activity polls.
export function pollRunning() {}
export function pollRecent() {}
export function pollFailed() {}

// Dropped when another connection is saved.
export function clearPendingEdits() {}
export function clearWorkflowCaches() {}

// Table filters.
export function applySearch(_text) {}
export function setExpensiveOnly(_on) {}
export function setHideDisabled(_on) {}
