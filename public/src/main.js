// Page start-up: the registry, the desktop routing and the access token as soon
// as the script is read, then, once the document is parsed, language, bindings
// and the loads in a fixed order, and finally the live poll.
import { els, buildRegistry } from './dom.js';
import { installDesktopRouting } from './desktop_routing.js';
import { installAccessToken } from './access_token.js';
import { initLanguage, bindLanguageButton } from './localize.js';
import { bindInstanceControls, bindSaveControls, showModal } from './settings_dialog.js';
import { bindCloseControls, bindBackdropsAndEscape } from './dialog_closing.js';
import { initCollapsibles } from './collapsibles.js';
import { debounce } from './debounce.js';
import { toggleSwitch } from './switches.js';
import { loadWorkflows, setIncludeInactive } from './workflow_load.js';
import { installLeaveGuard } from './editing.js';
import { bindInventoryControls } from './inventory_bindings.js';
import { refreshWorkflows } from './table_toolbar.js';
import { onDeepScanClick } from './stats_load.js';
import { onTimelineTap } from './live_timeline.js';
import { bindTop3Controls } from './summary_cards.js';
import { bindRangeControls } from './stats_range.js';
import { bindChartControls } from './charts.js';
import {
  loadCatalogs, loadReports, loadReportSettingsCache, loadUpdateStatus, restoreViewState,
  pollRunning, pollRecent, pollFailed, applySearch, setExpensiveOnly, setHideDisabled,
} from './features.js';

const POLL_MS = 30000;
const SEARCH_WAIT_MS = 250;

buildRegistry();
installDesktopRouting();
installAccessToken();
installLeaveGuard();

function bindControls() {
  bindLanguageButton();
  bindInstanceControls();
  document.addEventListener('click', onDeepScanClick);
  els.tlItems.addEventListener('click', onTimelineTap);
  initCollapsibles();
  els.btnSettings.addEventListener('click', () => showModal(true));
  bindCloseControls('settings', 'review', 'history', 'pricing');
  bindCloseControls('report', 'reportSettings');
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
  bindBackdropsAndEscape();
}

function currentMonth() {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}`;
}

async function start() {
  initLanguage();
  bindControls();
  try {
    await loadCatalogs();
  } catch {
    // the catalogue keeps its built-in defaults
  }
  loadReports();
  loadReportSettingsCache();
  loadUpdateStatus();
  restoreViewState();
  els.reportMonth.value = currentMonth();
  await loadWorkflows();
  setInterval(() => {
    pollRunning();
    pollRecent();
    pollFailed();
  }, POLL_MS);
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start);
} else {
  start();
}
