// The live-activity polls: what is running now, the latest execution of the
// most recently active workflows (and the timeline after it), and the latest
// failure per workflow within the selected range. A failed poll keeps what
// is shown.
import { elementsOf } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { fmtAgo, fmtDur, statusIcon } from '../core/format.js';
import { t } from '../core/i18n.js';
import { pageState } from '../state/page_state.js';
import { statsRangeState, statsRangeStore } from '../state/stats_state.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { apiJson } from '../connection/api.js';
import { hasConnection } from '../connection/instances.js';
import { newWindowLinkHtml, workflowLinkHtml } from '../connection/link_html.js';
import { executionUrl } from '../connection/n8n_links.js';
import { periodBounds } from '../stats/stats_periods.js';
import { renderTimeline } from './live_timeline.js';
import { displayNameOf, failedListDays } from './live_timeline_logic.js';

const els = elementsOf([
  'runway-note', 'track-left', 'track-right', 'recent-list', 'failed-range-label', 'failed-list',
]);

const RUNNING_NAMES_SHOWN = 3;

function connected() {
  return hasConnection() && pageState.connOk;
}

// The reply as a list, or null when the request failed.
async function fetchList(path) {
  try {
    const reply = await apiJson(path);
    return Array.isArray(reply) ? reply : [];
  } catch {
    return null;
  }
}

function emptyListHtml(text) {
  return `<div class="recent-empty">${escapeHtml(text)}</div>`;
}

function durationOf(entry) {
  if (!entry.startedAt || !entry.stoppedAt) return '—';
  return fmtDur(new Date(entry.stoppedAt).getTime() - new Date(entry.startedAt).getTime());
}

export function recentRowHtml(entry, failed) {
  const name = displayNameOf(workflowGroups, entry.workflowId, entry.workflowName);
  const nameHtml = workflowLinkHtml(entry.workflowId, name, { plainHtml: (text) => `<b>${escapeHtml(text)}</b>` });
  const url = executionUrl(entry.workflowId, entry.id);
  return (
    `<div class="recent-row${failed ? ' failed-row' : ''}">${statusIcon(entry.status)}` +
    `<span class="when">${escapeHtml(fmtAgo(entry.startedAt))}</span>${nameHtml}` +
    `<span class="dur">⏱ ${escapeHtml(durationOf(entry))}</span>` +
    (entry.mode ? `<span class="dur">${escapeHtml(entry.mode)}</span>` : '') +
    (url ? newWindowLinkHtml(url, escapeHtml(t('执行详情 ↗')), ' class="exec-link"') : '') +
    `</div>`
  );
}

export async function pollRunning() {
  if (!connected()) return;
  const running = await fetchList('/api/running');
  if (!running) return;
  if (!running.length) {
    els.runwayNote.textContent = t('过去 24 小时都在这条 S 路上（每行 6 小时）：一个机器人 = 一条跑过的 workflow');
    els.trackLeft.textContent = t('💤 没有工作流在跑，管家在打盹…');
    els.trackRight.textContent = '';
    return;
  }
  const names = running.slice(0, RUNNING_NAMES_SHOWN).map((entry) => displayNameOf(workflowGroups, entry.workflowId, entry.workflowName));
  els.runwayNote.textContent = t('此刻 ') + running.length + t(' 条工作流在跑');
  els.trackLeft.textContent = '🏃 ' + names.join(' · ');
  const startedAt = running[0].startedAt;
  els.trackRight.textContent = startedAt ? t('开始于 ') + new Date(startedAt).toLocaleTimeString() : '';
}

export async function pollTimeline() {
  if (!connected()) return;
  const entries = await fetchList('/api/timeline?hours=24');
  if (entries) renderTimeline(entries);
}

export async function pollRecent() {
  if (!connected()) return;
  const recent = await fetchList('/api/recent-executions?all=1');
  if (!recent) return;
  els.recentList.innerHTML = recent.length
    ? recent.map((entry) => recentRowHtml(entry, false)).join('')
    : emptyListHtml(t('最近没有执行记录。'));
  await pollTimeline();
}

export async function pollFailed() {
  if (!connected() || !els.failedList) return;
  const days = failedListDays(periodBounds(statsRangeState.statsRange).start);
  els.failedRangeLabel.textContent = String(days);
  const failed = await fetchList('/api/recent-executions?status=error&days=' + days + '&all=1');
  if (!failed) return;
  els.failedList.innerHTML = failed.length
    ? failed.map((entry) => recentRowHtml(entry, true)).join('')
    : emptyListHtml(t('🎉 近 ') + days + t(' 天没有失败的执行'));
}

// The failed list covers the selected period: a range change asks again.
export function pollFailedOnRangeNotice() {
  statsRangeStore.subscribe(() => pollFailed());
}
