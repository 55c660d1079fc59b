// Page start-up, the one place that wires the features together: the desktop
// routing, the access token, the hand-ins and the views' subscriptions as soon
// as the script is read, then, once the document is parsed, language, bindings
// and the loads in a fixed order, and finally the live poll.
import { initCollapsibles } from '../core/collapsibles.js';
import { debounce } from '../core/debounce.js';
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { toggleSwitch } from '../core/switches.js';
import { clearStatsCaches } from '../state/stats_state.js';
import { restoreViewState } from '../state/view_state.js';
import { statsGroups } from '../state/workflow_groups.js';
import { installAccessToken } from '../connection/access_token.js';
import { installDesktopRouting } from '../connection/desktop_routing.js';
import { installSaveNotices } from '../connection/desktop_save_notices.js';
import { bindInstanceControls, bindSaveControls, setOnConnectionSaved, showModal } from '../connection/settings_dialog.js';
import { carryOverInstances } from '../connection/stored_connections.js';
import { loadWorkflows, setIncludeInactive, setWorkflowSteps } from '../connection/workflow_load.js';
import { loadCatalogs } from '../catalogue/catalogue_load.js';
import { applyDerivedStats } from '../stats/stats_derive.js';
import { loadAllStats, onDeepScanClick } from '../stats/stats_load.js';
import { bindRangeControls, restoreRangeState } from '../stats/stats_range.js';
import { restoreStats90FromStorage } from '../stats/stats_storage.js';
import { installLeaveGuard } from '../inventory/editing.js';
import { clearInventoryCaches, clearPendingEdits, prepareInventory } from '../inventory/inventory.js';
import { drawTableOnNotice } from '../inventory/table_render.js';
import { applySearch, refreshWorkflows, setExpensiveOnly, setHideDisabled, showRestoredView } from '../inventory/table_toolbar.js';
import { bindChartControls } from '../summary/charts.js';
import { bindCustomDataPanel } from '../summary/custom_data_panel.js';
import { bindTop3Controls, drawSummaryOnNotice } from '../summary/summary_cards.js';
import { pollFailed, pollFailedOnRangeNotice, pollRecent, pollRunning } from '../live/live_activity.js';
import { onTimelineTap } from '../live/live_timeline.js';
import { loadReportSettingsCache, loadUpdateStatus } from '../reports/delivery_status.js';
import { bindReportMailControls } from '../reports/report_mail.js';
import { bindReportSettingsControls } from '../reports/report_settings.js';
import { bindReportControls, loadReports } from '../reports/reports.js';
import { bindGuardControls, drawGuardsOnNotice, loadGuards } from '../guards/guards.js';
import { callerStore } from '../connection/caller.js';
import { loadCaller } from './caller_view.js';
import { bindCloseControls, bindBackdropsAndEscape } from './dialog_closing.js';
import { bindInventoryControls } from './inventory_bindings.js';
import { initLanguage, bindLanguageButton } from './localize.js';
import { drawOnboardingOnNotice } from './onboarding.js';
import { bindSectionBar } from './section_bar.js';

const els = elementsOf([
  'btn-settings', 'toggle-expensive', 'toggle-hide-disabled', 'toggle-inactive',
], sharedEls);

const POLL_MS = 30000;
const SEARCH_WAIT_MS = 250;

function pollLiveActivity() {
  pollRunning();
  pollRecent();
  pollFailed();
  loadGuards();
}

// After the workflow list arrived: credentials, parsing, cached statistics.
async function prepareWorkflows(listed, unlisted) {
  await prepareInventory(listed, unlisted);
  if (restoreStats90FromStorage()) applyDerivedStats();
}

// After the connection is confirmed (the views drew on its notice):
// statistics load and live polls.
async function showWorkflows(freshStats) {
  if (statsGroups().length) loadAllStats(freshStats);
  pollLiveActivity();
}

// What another saved connection drops.
function dropConnectionData() {
  clearPendingEdits();
  clearInventoryCaches();
  clearStatsCaches();
}

installDesktopRouting();
installSaveNotices();
installAccessToken();
installLeaveGuard();
// The views subscribe before any state is written, so none misses a change.
drawTableOnNotice();
drawSummaryOnNotice();
drawOnboardingOnNotice();
drawGuardsOnNotice();
pollFailedOnRangeNotice();
setWorkflowSteps({ askForConnection: () => showModal(true), prepare: prepareWorkflows, show: showWorkflows });
setOnConnectionSaved(dropConnectionData);

function bindControls() {
  bindLanguageButton();
  bindInstanceControls();
  document.addEventListener('click', onDeepScanClick);
  els.tlItems.addEventListener('click', onTimelineTap);
  initCollapsibles();
  els.btnSettings.addEventListener('click', () => showModal(true));
  bindCloseControls('settings', 'review', 'history', 'pricing');
  bindCloseControls('report', 'reportSettings', 'recipient', 'guard');
  bindTop3Controls();
  bindSaveControls();
  els.btnRefresh.addEventListener('click', refreshWorkflows);
  document.getElementById('btn-open-settings-setup').addEventListener('click', () => showModal(true));
  document.getElementById('btn-open-settings-error').addEventListener('click', () => showModal(true));
  document.getElementById('btn-retry').addEventListener('click', () => loadWorkflows());
  const search = debounce(applySearch, SEARCH_WAIT_MS);
  els.searchInput.addEventListener('input', () => search(els.searchInput.value));
  const expensiveSwitch = toggleSwitch(els.toggleExpensive, false, setExpensiveOnly);
  toggleSwitch(els.toggleHideDisabled, true, setHideDisabled);
  toggleSwitch(els.toggleInactive, false, setIncludeInactive);
  bindInventoryControls(expensiveSwitch);
  bindRangeControls();
  bindChartControls();
  bindCustomDataPanel();
  bindReportControls();
  bindReportSettingsControls();
  bindReportMailControls();
  bindGuardControls();
  bindBackdropsAndEscape();
  bindSectionBar();
}

async function start() {
  initLanguage();
  bindControls();
  // Who is asking decides the controls and how connections are named.
  await loadCaller();
  try {
    await loadCatalogs();
  } catch {
    // the catalogue keeps its built-in defaults
  }
  loadReports();
  loadReportSettingsCache();
  loadUpdateStatus();
  loadGuards();
  // Saved search, sort, filters and statistics range.
  const viewState = restoreViewState();
  showRestoredView(viewState);
  restoreRangeState(viewState);
  // In team mode the service's connections are the page's: known before the load.
  const carried = carryOverInstances();
  if (callerStore.state.team) await carried;
  await loadWorkflows();
  setInterval(pollLiveActivity, POLL_MS);
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start);
} else {
  start();
}
