// The last ten executions of a workflow, opened under its rows on demand and
// fetched once per workflow until another connection is saved.
import { escapeHtml } from '../core/escape.js';
import { fmtAgo, fmtDur, fmtTokens, statusIcon } from '../core/format.js';
import { lang, t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { createStore } from '../core/store.js';
import { apiJson } from '../connection/api.js';
import { executionUrl } from '../connection/n8n_links.js';

const TABLE_COLUMNS = 9;
const expandedExec = new Set();
// Workflow id -> list of executions, or null while the fetch runs.
const execCache = new Map();
// Opening, closing and each fetched list are announced; the table follows.
export const execListStore = createStore({ open: expandedExec, lists: execCache });

export function isExecOpen(workflowId) {
  return expandedExec.has(String(workflowId));
}

export function clearExecCache() {
  execListStore.update(({ lists }) => lists.clear());
}

async function fetchExecutions(id) {
  execCache.set(id, null);
  let list = [];
  try {
    const reply = await apiJson('/api/workflow-executions/' + encodeURIComponent(id) + '?limit=10');
    if (Array.isArray(reply)) list = reply;
  } catch (error) {
    showToast(t('读取执行记录失败：') + error.message, 'error');
  }
  execListStore.update(({ lists }) => lists.set(id, list));
}

export function toggleExec(workflowId) {
  const id = String(workflowId);
  const opening = !expandedExec.has(id);
  execListStore.update(({ open }) => (opening ? open.add(id) : open.delete(id)));
  if (opening && !execCache.has(id)) fetchExecutions(id);
}

function summaryHtml(id, stats) {
  const runs = stats?.executions;
  if (!(runs > 0)) return '';
  const failed = stats.failedRuns || 0;
  const successRate = Math.max(0, Math.round(((runs - failed) / runs) * 100));
  const perRun = fmtTokens((stats.tokens?.total || 0) / runs) + (lang === 'en' ? '/run' : '/' + t('次'));
  return (
    `<div class="exec-summary">${escapeHtml(t('成功率'))} ${successRate}% · ${escapeHtml(t('平均'))} 🪙 ${escapeHtml(perRun)}` +
    ` · ❌ ${failed} · 🪙 ${escapeHtml(fmtTokens(stats.failedTokens || 0))} ` +
    `<button type="button" class="btn ghost small" data-deep-scan="${escapeHtml(id)}">${escapeHtml(t('深度扫描'))}</button></div>`
  );
}

function startedText(startedAt) {
  const time = new Date(startedAt);
  const local = Number.isNaN(time.getTime())
    ? ''
    : time.toLocaleString(undefined, { month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return `${escapeHtml(fmtAgo(startedAt))} <span class="muted">${escapeHtml(local)}</span>`;
}

function executionLineHtml(id, execution) {
  const url = executionUrl(id, execution.id);
  const link = url ? `<a href="${escapeHtml(url)}" target="_blank" rel="noopener">${escapeHtml(t('查看执行 ↗'))}</a>` : '';
  const tokens = execution.tokens === null || execution.tokens === undefined ? '—' : '🪙 ' + fmtTokens(execution.tokens);
  return (
    `<tr><td>${statusIcon(execution.status)}</td><td>${startedText(execution.startedAt)}</td>` +
    `<td>${escapeHtml(fmtDur(execution.durationMs))}</td><td>${escapeHtml(tokens)}</td>` +
    `<td>${escapeHtml(execution.mode ?? '')}</td><td>${link}</td></tr>`
  );
}

function listHtml(id, list, stats) {
  if (!list) return escapeHtml(t('🕐 加载最近执行…'));
  if (!list.length) return escapeHtml(t('🕐 这个 workflow 最近没有执行记录。'));
  const head = [t('状态'), t('开始时间'), t('耗时'), 'Token', t('触发方式'), '']
    .map((text) => `<th>${escapeHtml(text)}</th>`)
    .join('');
  return (
    summaryHtml(id, stats) +
    `<table class="exec-mini"><thead><tr>${head}</tr></thead><tbody>` +
    list.map((execution) => executionLineHtml(id, execution)).join('') +
    '</tbody></table>'
  );
}

// The row under a workflow's rows while its executions are open.
export function execRowHtml(workflowGroup, stats) {
  const id = String(workflowGroup.workflowId);
  return `<tr class="exec-row"><td colspan="${TABLE_COLUMNS}">${listHtml(id, execCache.get(id), stats)}</td></tr>`;
}
