// Entry points of the automatic reports that start-up, the language switch
// and the first-steps checklist call into; each is a no-op until reports land.

// Reports list, report settings summary and update status: loaded at start
// and again at every language switch.
export function loadReports() {}
export function loadReportSettingsCache() {}
export function loadUpdateStatus() {}

// Whether automatic reports are switched on, and their settings dialog.
export function reportsAutoEnabled() {
  return false;
}
export function openReportSettings() {}
