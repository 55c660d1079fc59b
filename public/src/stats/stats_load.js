// Loads the 180-day datasets one workflow at a time (never in parallel, so a
// large n8n is not flooded), a long first scan until it is complete, and
// derives the selected range from them; the deep scan of one workflow.
import { $, els } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { stats90Cache, statsStatus, statsStore } from '../state/stats_state.js';
import { statsGroups, workflowGroups } from '../state/workflow_groups.js';
import { clockOf, viewAsOf } from './stats_as_of.js';
import { overallScan, scanContinues, scanFraction, scanProgressNote } from './scan_progress.js';
import { applyDerivedStats, applyDerivedStatsOf } from './stats_derive.js';
import { hideStatsProgressLater, setStatsProgress } from './stats_progress.js';
import { DEEP_SCAN_QUERY, FRESH_STATS_QUERY, STATS_QUERY, fetchStats } from './stats_request.js';
import { isStorable, saveStats90ToStorage } from './stats_storage.js';

const HIDE_PROGRESS_MS = 700;

// "as of HH:MM" beside the range: when the listing the figures rest on ran.
export function showStatsAsOf() {
  const label = $('stats-as-of');
  const asOf = viewAsOf(statsGroups().map((group) => stats90Cache[group.workflowId]));
  label.classList.toggle('hidden', asOf === null);
  if (asOf === null) return;
  label.textContent = t('数据截至') + ' ' + clockOf(asOf);
  label.title = new Date(asOf).toLocaleString();
}

// A dataset fetched since the last workflow load whose token scan finished.
export function hasFreshDataset(workflowGroup) {
  const dataset = stats90Cache[workflowGroup.workflowId];
  return isStorable(dataset) && !dataset._fromStorage;
}

export function progressPercent(n, count) {
  return Math.round(15 + (n / count) * 80);
}

function showScanProgress(n, count, workflowGroup, dataset) {
  const overall = overallScan(statsGroups().map((group) => stats90Cache[group.workflowId]));
  setStatsProgress(
    progressPercent(n - 1 + scanFraction(dataset), count),
    t('⏳ 扫描 Token ') + n + '/' + count + '…' + scanProgressNote(workflowGroup.workflowName, dataset, overall),
  );
}

// Each reply is drawn at once; a long first scan is asked for again until the
// backend has read every execution it knows of.
async function loadOne(workflowGroup, fresh, n, count) {
  try {
    let previous;
    let dataset;
    do {
      previous = dataset;
      dataset = await fetchStats(workflowGroup, fresh ? FRESH_STATS_QUERY : STATS_QUERY);
      statsStore.update(({ datasets }) => {
        datasets[workflowGroup.workflowId] = dataset;
        applyDerivedStatsOf(workflowGroup.workflowId);
      });
      showStatsAsOf();
      showScanProgress(n, count, workflowGroup, dataset);
    } while (scanContinues(previous, dataset));
  } catch {
    statsStore.update(({ status }) => (status.failures += 1));
  }
}

export async function loadAllStats(fresh = false) {
  if (statsStatus.loading) return;
  // Unlisted workflows come last: their runs count in the totals only.
  const groups = statsGroups();
  if (!fresh && groups.length && groups.every(hasFreshDataset)) {
    applyDerivedStats();
    showStatsAsOf();
    return;
  }
  statsStore.update(({ status }) => Object.assign(status, { loading: true, failures: 0 }));
  // A range switch during the run could otherwise be lost.
  els.rangeSelect.disabled = true;
  try {
    const count = Math.max(1, groups.length);
    for (const [index, workflowGroup] of groups.entries()) {
      const n = index + 1;
      setStatsProgress(progressPercent(n, count), t('⏳ 扫描 Token ') + n + '/' + count + '…');
      if (!hasFreshDataset(workflowGroup)) await loadOne(workflowGroup, fresh, n, count);
    }
    setStatsProgress(100, t('✅ 统计完成'));
    saveStats90ToStorage();
  } finally {
    els.rangeSelect.disabled = false;
    hideStatsProgressLater(HIDE_PROGRESS_MS);
    // Announced once more when the load is over: what waits for it follows.
    statsStore.update(({ status }) => (status.loading = false));
  }
}

// The document-wide click handler of the deep-scan buttons: a larger token
// sample of one workflow, alongside any running load.
export async function onDeepScanClick(event) {
  const button = event.target.closest?.('[data-deep-scan]');
  if (!button || button.disabled) return;
  const workflowGroup = workflowGroups.find((group) => String(group.workflowId) === button.dataset.deepScan);
  if (!workflowGroup) return;
  button.disabled = true;
  showToast(t('深度扫描中…'));
  try {
    const dataset = await fetchStats(workflowGroup, DEEP_SCAN_QUERY);
    statsStore.update(({ datasets }) => {
      datasets[workflowGroup.workflowId] = dataset;
      saveStats90ToStorage();
      applyDerivedStats();
    });
    showToast(t('深度扫描完成'));
  } catch (error) {
    showToast(t('深度扫描失败：') + error.message, 'error');
    button.disabled = false;
  }
}
