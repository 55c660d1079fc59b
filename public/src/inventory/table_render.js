// Draws the agent table: one row per visible LLM node, grouped by workflow
// and agent with row spans, plus the account chips and the fine print.
import { incompleteCoverage } from '../core/coverage_text.js';
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { languageStore, t } from '../core/i18n.js';
import { pageState, pageStore } from '../state/page_state.js';
import { pending, pendingKey, pendingStore } from '../state/pending_edits.js';
import { pricingStore } from '../state/price_table.js';
import { statsCache, statsOf, statsStatus, statsStore } from '../state/stats_state.js';
import { tableView, tableViewStore } from '../state/table_state.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { workflowUrl } from '../connection/n8n_links.js';
import { showState } from '../connection/state_panels.js';
import { classifyTier, getProviderMeta } from '../catalogue/catalogue.js';
import { rowCost } from '../catalogue/pricing.js';
import { renderBulkOptions } from './bulk_switch.js';
import { bindRowEvents, credHtml, forgetModelGroups, modelCellHtml, refreshRow, updatePendingUi } from './editing.js';
import { effectiveModel } from './edits_logic.js';
import { execListStore, execRowHtml, isExecOpen } from './exec_list.js';
import { accountChips, nodeRowFigures, shownCountText } from './table_logic.js';
import { visibleWorkflows } from './visible_workflows.js';

const els = elementsOf([
  'disabled-count', 'empty-title', 'empty-detail', 'table-fine',
], sharedEls);

function renderAccountChips() {
  const { chips, total } = accountChips(workflowGroups, tableView.hideDisabled);
  // Written without notice: the table is being drawn with it already.
  if (!chips.some((chip) => chip.key === tableView.activeAccount)) tableView.activeAccount = null;
  const chipHtml = (key, label, title, count) =>
    `<button type="button" class="chip${tableView.activeAccount === key ? ' on' : ''}" data-account="${escapeHtml(key ?? '')}"` +
    `${title ? ` title="${escapeHtml(title)}"` : ''}>${escapeHtml(label)}<sup>${count}</sup></button>`;
  els.accountChips.innerHTML =
    chipHtml(null, t('全部'), '', total) + chips.map((c) => chipHtml(c.key, c.label, c.providerLabel, c.count)).join('');
}

function workflowFigures(workflowGroup, stats) {
  const runs = stats ? fmtNum(stats.executions) + (stats.executionsCapped ? '+' : '') : '…';
  let tokens = '—';
  if (stats?.tokens) tokens = fmtTokens(stats.tokens.total);
  else if (stats?.tokenScan === 'pending') tokens = '…';
  return { runs, tokens, cost: fmtMoney(rowCost(workflowGroup, stats)) };
}

// The row's node's own tokens and cost; '…' while the scan has not got there.
function nodeFigures(stats, llmNode, workflow) {
  const own = nodeRowFigures(stats, llmNode.nodeName);
  if (own.tokens === null) return { tokens: workflow.tokens === '…' ? '…' : '—', cost: '—' };
  return { tokens: fmtTokens(own.tokens), cost: fmtMoney(own.cost) };
}

function orderTag(order) {
  const cls = order === 0 ? 'primary' : 'fallback';
  const text = order === 0 ? t('PRIMARY 主模型') : order === 1 ? t('FALLBACK 备用') : 'LLM ' + (order + 1);
  return `<span class="lm-order ${cls}">${escapeHtml(text)}</span>`;
}

// What the draft in n8n would change, as the badge's tooltip names it.
function draftTitle(workflowGroup) {
  const changes = (workflowGroup.draftChanges || []).map(([node, model]) => `${node}: ${model || t('(空)')}`);
  return [t('下面是正在运行的已发布版本；n8n 里的草稿还没发布。'), ...changes].join('\n');
}

function draftLineHtml(workflowGroup) {
  if (!workflowGroup.hasDraft) return '';
  return `<div class="wf-draft" title="${escapeHtml(draftTitle(workflowGroup))}">📝 ${escapeHtml(t('n8n 中有未发布的改动'))}</div>`;
}

// The draft's model beside the running one, where they differ.
function draftModelHtml(llmNode) {
  if (llmNode.draftModel === undefined) return '';
  return `<div class="draft-model">📝 ${escapeHtml(t('草稿：'))}${escapeHtml(llmNode.draftModel || t('(空)'))}</div>`;
}

function workflowCellHtml(workflowGroup, url, stats, figures, span, pendingCount) {
  const name = escapeHtml(workflowGroup.workflowName);
  const nameHtml = url
    ? `<a class="wf-link wf-name" href="${escapeHtml(url)}" target="_blank" rel="noopener" title="${escapeHtml(t('在 n8n 打开'))}">${name} ↗</a>`
    : `<span class="wf-name">${name}</span>`;
  const inactive = workflowGroup.active ? '' : ` <span class="tag inactive">${escapeHtml(t('未激活'))}</span>`;
  const estimated = stats?.tokensEstimated ? escapeHtml(t(' ~估算')) : '';
  const gapLine = stats?.gaps?.length ? `<div class="wf-gap">${escapeHtml(t('⚠️ 部分运行在统计前已被 n8n 删除，数字不全'))}</div>` : '';
  const pendingLine = pendingCount
    ? `<div class="wf-pending">✏️ ${pendingCount}${escapeHtml(t(' 处待保存'))}</div>`
    : '';
  return (
    `<td class="wf-group${pendingCount ? ' has-pending' : ''}" rowspan="${span}" data-label="Workflow">` +
    nameHtml +
    inactive +
    `<div class="wf-stats" title="${escapeHtml(t('整条工作流在所选时段的合计'))}">${escapeHtml(t('工作流合计：'))}` +
    `⚡ ${escapeHtml(figures.runs)} runs · 🪙 ${escapeHtml(figures.tokens)} · ${escapeHtml(figures.cost)}${estimated}</div>` +
    gapLine +
    draftLineHtml(workflowGroup) +
    pendingLine +
    `<button type="button" class="exec-toggle" data-exec-for="${escapeHtml(workflowGroup.workflowId)}">${escapeHtml(t('🕐 最近10次执行'))}</button>` +
    '</td>'
  );
}

function agentCellHtml(agent, span) {
  const disabled = agent.disabled ? ` <span class="tag disabled">${escapeHtml(t('已停用'))}</span>` : '';
  return (
    `<td class="agent-group" rowspan="${span}" data-label="Agent">` +
    `<span class="agent-name">${escapeHtml(agent.agentNode)}</span>${disabled}</td>`
  );
}

function accountCellHtml(workflowGroup, agent, llmNode, key) {
  const meta = getProviderMeta(llmNode.providerKey, llmNode.credential);
  return (
    `<td data-label="${escapeHtml(t('账号 / Provider'))}">` +
    `<div class="row-context">${escapeHtml(workflowGroup.workflowName)} · ${escapeHtml(agent.agentNode)}</div>` +
    orderTag(llmNode.connectionOrder) +
    ` <span class="badge"><span class="dot" style="background:${escapeHtml(meta.color)}"></span>${escapeHtml(meta.label)}</span>` +
    credHtml(llmNode, workflowGroup, key) +
    '</td>'
  );
}

// The workflow's runs, once for all its rows: the ledger counts runs per workflow.
function runsCellHtml(stats, figures, span) {
  const scan = stats?.tokenScan
    ? `<div class="coverage" title="${escapeHtml(stats.tokenScan)}">${escapeHtml(stats.tokenScan)}</div>`
    : '';
  const failed = stats?.failedRuns
    ? `<div class="coverage">❌ ${escapeHtml(stats.failedRuns)} · 🪙 ${escapeHtml(fmtTokens(stats.failedTokens || 0))}</div>`
    : '';
  return `<td class="num wf-runs" rowspan="${span}" data-label="${escapeHtml(t('运行'))}">${escapeHtml(figures.runs)}${scan}${failed}</td>`;
}

function actionsCellHtml(url, key, dirty) {
  const open = url ? ` <a class="btn-open-n8n" href="${escapeHtml(url)}" target="_blank" rel="noopener">↗ Open</a>` : '';
  return (
    `<td class="nolabel" data-label="">` +
    `<button type="button" class="btn-save-row${dirty ? ' active' : ''}" data-savekey="${escapeHtml(key)}"${dirty ? '' : ' disabled'}>` +
    `${escapeHtml(t('💾 保存'))}</button>${open}</td>`
  );
}

// runsSpan: the workflow's row count on its first row, else 0.
function lnRowHtml(workflowGroup, url, agent, llmNode, figures, stats, runsSpan) {
  const key = pendingKey(workflowGroup.workflowId, llmNode.nodeName);
  const dirty = pending.has(key);
  const tier = classifyTier(effectiveModel(workflowGroup.workflowId, llmNode));
  const own = nodeFigures(stats, llmNode, figures);
  return (
    accountCellHtml(workflowGroup, agent, llmNode, key) +
    `<td data-label="Model">${modelCellHtml(llmNode, workflowGroup, key)}${draftModelHtml(llmNode)}</td>` +
    (runsSpan ? runsCellHtml(stats, figures, runsSpan) : '') +
    `<td class="num node-tokens" data-label="Token">${escapeHtml(own.tokens)}</td>` +
    `<td class="num cost-cell" data-label="${escapeHtml(t('预计 $'))}">${escapeHtml(own.cost)}</td>` +
    `<td data-label="${escapeHtml(t('等级'))}"><span class="tier ${tier.id}">${escapeHtml(tier.label)}</span></td>` +
    actionsCellHtml(url, key, dirty)
  );
}

function workflowRowsHtml({ workflowGroup, agents }) {
  const stats = statsOf(workflowGroup.workflowId);
  const figures = workflowFigures(workflowGroup, stats);
  const url = workflowUrl(workflowGroup.workflowId);
  // agentSpan: the agent's row count on its first row, else 0.
  const rows = agents.flatMap(({ agent, rows: lnRows }) =>
    lnRows.map(({ llmNode }, index) => ({ agent, llmNode, agentSpan: index === 0 ? lnRows.length : 0 })),
  );
  const pendingCount = rows.filter(({ llmNode }) => pending.has(pendingKey(workflowGroup.workflowId, llmNode.nodeName))).length;
  const html = rows.map(({ agent, llmNode, agentSpan }, index) => {
    const key = pendingKey(workflowGroup.workflowId, llmNode.nodeName);
    return (
      `<tr data-rowkey="${escapeHtml(key)}"${pending.has(key) ? ' class="dirty"' : ''}>` +
      (index === 0 ? workflowCellHtml(workflowGroup, url, stats, figures, rows.length, pendingCount) : '') +
      (agentSpan ? agentCellHtml(agent, agentSpan) : '') +
      lnRowHtml(workflowGroup, url, agent, llmNode, figures, stats, index === 0 ? rows.length : 0) +
      '</tr>'
    );
  });
  return html.join('') + (isExecOpen(workflowGroup.workflowId) ? execRowHtml(workflowGroup, stats) : '');
}

function localDate(value) {
  const time = value ? new Date(value) : null;
  return time && !Number.isNaN(time.getTime()) ? time.toLocaleDateString() : '—';
}

// Workflows whose range has runs n8n deleted before the ledger read them.
function gapFinePrint() {
  const count = Object.values(statsCache).filter((record) => record?.gaps?.length).length;
  return count ? t(' · 有运行记录缺口（n8n 已删除）的工作流：') + count + t('，其数字偏低') : '';
}

// Workflows whose figures miss runs: not read yet, or never listed.
function coverageFinePrint() {
  const missing = incompleteCoverage(Object.values(statsCache).map((record) => record?.coverage));
  if (!missing.workflows) return '';
  return (
    t(' · 数据不完整的工作流：') +
    missing.workflows +
    (missing.unreadRuns ? t('（未读取运行 ') + missing.unreadRuns + t(' 次）') : '')
  );
}

function statsWindowText() {
  const records = Object.values(statsCache);
  const fetched = records.reduce((sum, r) => sum + (Number(r.fetchedTotal) || 0), 0);
  if (fetched <= 0) return '';
  const oldest = records
    .map((r) => r.oldestFetchedAt)
    .filter(Boolean)
    .sort((a, b) => new Date(a) - new Date(b))[0];
  return (
    t(' · 统计窗自 ') +
    localDate(records[0]?.windowStart) +
    t(' 起，已拉取执行 ') +
    fetched +
    t(' 条（最老 ') +
    localDate(oldest) +
    (records.some((r) => r.executionsCapped) ? t('，部分 workflow 达拉取上限以 + 标注') : '') +
    '）'
  );
}

function renderFinePrint(visible) {
  const hidden = tableView.disabledHiddenCount;
  const agents = visible.reduce((n, v) => n + v.agents.length, 0);
  const text =
    shownCountText(visible.length, agents) +
    (hidden ? ' ' + t(' · 已隐藏 ') + hidden + t(' 个已停用节点（关掉上方开关可看）') : '') +
    ' ' +
    t(' · 数字基于执行记录采样') +
    (statsStatus.loading ? t('，Token 还在扫描中…') : '') +
    statsWindowText() +
    (statsStatus.failures ? ' · ' + t('统计失败') + ': ' + statsStatus.failures : '') +
    gapFinePrint() +
    coverageFinePrint() +
    t('。价格为估算（下方可改价格表）。');
  els.tableFine.textContent = text;
  els.disabledCount.textContent = hidden ? '(' + hidden + t(' 已藏') + ')' : '';
}

function showEmpty() {
  els.emptyTitle.textContent = t('没有找到任何在用的 AI Agent');
  els.emptyDetail.textContent = pageState.includeInactive
    ? t('含未激活也找不到——检查 n8n 里 workflow 是否真的有连着 LLM 的 Agent 节点。')
    : t('可以打开上方「含未激活」试试，或检查 n8n 里 workflow 是不是没激活。');
  showState('state-empty');
}

// Rows are drawn a page of workflows at a time: thousands of rows take
// seconds to lay out, while a screen shows a dozen. The next page is added
// when the end of the drawn rows comes near the viewport; a redraw draws as
// many workflows as were drawn before, so the scroll position holds.
const PAGE_WORKFLOWS = 5;
const MORE_ROWS_MARGIN = '1500px 0px';
const drawing = { visible: [], drawn: 0, keep: PAGE_WORKFLOWS, observer: null };

function moreRowsHtml() {
  return drawing.drawn < drawing.visible.length ? '<tr class="more-rows"><td colspan="9"></td></tr>' : '';
}

function drawMoreRows() {
  const marker = els.agentTableBody.querySelector('tr.more-rows');
  if (!marker) return;
  const next = drawing.visible.slice(drawing.drawn, drawing.drawn + PAGE_WORKFLOWS);
  drawing.drawn += next.length;
  drawing.keep = drawing.drawn;
  marker.insertAdjacentHTML('beforebegin', next.map(workflowRowsHtml).join(''));
  if (drawing.drawn >= drawing.visible.length) marker.remove();
  else watchMoreRows();
}

function watchMoreRows() {
  drawing.observer?.disconnect();
  const marker = els.agentTableBody.querySelector('tr.more-rows');
  if (!marker) return;
  drawing.observer = new IntersectionObserver((entries) => {
    if (entries.some((entry) => entry.isIntersecting)) drawMoreRows();
  }, { rootMargin: MORE_ROWS_MARGIN });
  drawing.observer.observe(marker);
}

function drawRows(visible) {
  drawing.visible = visible;
  drawing.drawn = Math.min(visible.length, drawing.keep);
  els.agentTableBody.innerHTML = visible.slice(0, drawing.drawn).map(workflowRowsHtml).join('') + moreRowsHtml();
  watchMoreRows();
}

// Redraws the table body and what hangs on it.
export function renderTable() {
  updatePendingUi();
  if (!pageState.connOk) return;
  forgetModelGroups();
  // Chips first: an account filter whose chip is gone falls back to all.
  renderAccountChips();
  if (!workflowGroups.length) {
    renderBulkOptions([]);
    showEmpty();
    return;
  }
  const visible = visibleWorkflows();
  renderBulkOptions(visible);
  if (!visible.length) {
    showState('state-nomatch');
    return;
  }
  drawRows(visible);
  renderFinePrint(visible);
  showState(null);
  bindRowEvents();
}

// Redraws the table unless the user is typing into a search field.
function renderTableLight() {
  if (document.activeElement?.classList.contains('search')) return;
  renderTable();
}

// A custom model name being typed keeps its box: only its row's marks change.
function onPendingChange() {
  const box = document.activeElement;
  if (box?.matches?.('.custom-model') && els.agentTableBody.contains(box)) refreshRow(box.dataset.for);
  else renderTable();
}

// The table draws again whenever what it shows changes; statistics arriving
// during a load leave a search being typed alone, the load's end does not.
export function drawTableOnNotice() {
  for (const store of [tableViewStore, pricingStore, execListStore]) store.subscribe(renderTable);
  for (const store of [pageStore, languageStore]) store.subscribe(() => pageState.connOk && renderTable());
  pendingStore.subscribe(onPendingChange);
  statsStore.subscribe(({ status }) => (status.loading ? renderTableLight() : renderTable()));
}
