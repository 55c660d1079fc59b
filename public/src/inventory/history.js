// The change history (with restore of an old model) and the CSV export of
// the rows the table shows.
import { els } from '../core/dom.js';
import { downloadText } from '../core/download.js';
import { escapeHtml } from '../core/escape.js';
import { fmtLocalTime } from '../core/format.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { statsOf, statsRangeState } from '../state/stats_state.js';
import { plainJson } from '../connection/api.js';
import { hasDesktopBridge } from '../connection/desktop_bridge.js';
import { findLn } from '../catalogue/parsing.js';
import { periodBounds, periodText } from '../stats/stats_periods.js';
import { agentCsvText, parseRollback, rollbackValue } from './csv.js';
import { setPending } from './edits_logic.js';
import { visibleWorkflowsSafe } from './visible_workflows.js';

function historyRowHtml(entry) {
  const isModel = entry.field === 'model';
  const restore = isModel
    ? ` <button type="button" class="btn ghost small" data-rollback="${escapeHtml(
        rollbackValue(entry.workflowId, entry.nodeName, entry.from),
      )}">↩ ${escapeHtml(t('恢复'))}</button>`
    : '';
  return (
    '<div class="history-row">' +
    `<div><b>${escapeHtml(entry.workflowName || entry.workflowId)}</b> · ${escapeHtml(entry.nodeName)}</div>` +
    `<div>${entry.field === 'credential' ? '🔑' : '🤖'} <span class="muted">${escapeHtml(entry.from || t('(空)'))}</span>` +
    ` → <b>${escapeHtml(entry.to)}</b></div>` +
    (entry.draft === true ? `<div><span class="tag draft">${escapeHtml(t('存在 n8n 草稿里，尚未生效'))}</span></div>` : '') +
    `<div class="ts" title="${escapeHtml(entry.ts ?? '')}">${escapeHtml(fmtLocalTime(entry.ts))}` +
    (entry.author ? ` · 👤 ${escapeHtml(entry.author)}` : '') +
    `${restore}</div>` +
    '</div>'
  );
}

export async function openHistory() {
  openModal(els.modalHistory);
  els.historyList.textContent = t('加载中…');
  let entries;
  try {
    entries = await plainJson('/api/changelog');
  } catch {
    els.historyList.textContent = t('读取失败。');
    return;
  }
  const list = Array.isArray(entries) ? entries.filter((e) => e && typeof e === 'object') : [];
  if (!list.length) {
    els.historyList.textContent = t('还没有记录。从现在起每次保存都会记在这里。');
    return;
  }
  els.historyList.innerHTML = list.map(historyRowHtml).join('');
}

// A restore only stages the old model; it reaches n8n with the next save.
export function onHistoryClick(event) {
  const button = event.target.closest('[data-rollback]');
  if (!button) return;
  const { workflowId, nodeName, model } = parseRollback(button.dataset.rollback);
  const row = findLn(workflowId, nodeName);
  if (!row || !model) return;
  setPending(row.workflowGroup.workflowId, row.llmNode, { model });
  closeModal(els.modalHistory);
  showToast('↩ ' + t('已加入待保存') + ': ' + model);
}

export function exportCsv() {
  const text = agentCsvText(visibleWorkflowsSafe(), statsOf, periodText(periodBounds(statsRangeState.statsRange)));
  downloadText(text, 'text/csv;charset=utf-8', 'n8n-llm-agents.csv');
  // The desktop window asks where to save and then says where the file went.
  if (!hasDesktopBridge()) showToast(t('⬇ CSV 已导出'));
}
