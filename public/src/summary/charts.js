// The workflow chart (runs against cost), the model chart (tokens and cost)
// and the downgrade ideas under it, with their sort chips.
import { elementsOf } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { t } from '../core/i18n.js';
import { chartState } from '../state/chart_state.js';
import { statsOf, statsRangeState } from '../state/stats_state.js';
import { unlistedGroups, workflowGroups } from '../state/workflow_groups.js';
import { workflowLinkHtml } from '../connection/link_html.js';
import { getProviderMeta } from '../catalogue/catalogue.js';
import { rowCost } from '../catalogue/pricing.js';
import { rangeLabel } from '../stats/stats_periods.js';
import { applyDowngradeSuggestion } from '../inventory/editing.js';
import { filterByModel } from '../inventory/table_toolbar.js';
import { barWidth, modelChartRows, modelCostGroups, modelUsage, workflowChartEntries, workflowChartRows } from './chart_logic.js';
import { downgradeIdeas, ideasHtml } from './downgrade_ideas.js';
import { countedGroups } from './summary_logic.js';

const els = elementsOf([
  'chart-title', 'chart-rows', 'model-chart-title', 'model-chart-rows', 'model-suggestions',
]);

const costOf = (workflowGroup) => rowCost(workflowGroup, statsOf(workflowGroup.workflowId));
const counted = () => countedGroups(workflowGroups, unlistedGroups, statsOf);

function emptyHtml(text) {
  return `<div class="recent-empty">${escapeHtml(t(text))}</div>`;
}

function barHtml(kind, title, width) {
  return `<div class="bar-track" title="${escapeHtml(title)}"><div class="bar-fill ${kind}" style="width:${width}%"></div></div>`;
}

function workflowRowHtml(row, runScale, costScale) {
  const name = workflowLinkHtml(row.workflowGroup.workflowId, row.workflowGroup.workflowName);
  return (
    `<div class="chart-row"><div class="cname">${name}</div>` +
    barHtml('runs', t('运行次数 ') + fmtNum(row.runs), barWidth(row.runs, runScale)) +
    barHtml('cost', t('预计花费 ') + fmtMoney(row.cost), barWidth(row.cost, costScale)) +
    `<div class="cvals">⚡ <b>${escapeHtml(fmtNum(row.runs))}</b> · 🪙 ${escapeHtml(fmtTokens(row.tokens))} · <b>${fmtMoney(row.cost)}</b></div></div>`
  );
}

export function renderChart() {
  els.chartTitle.textContent = t('📊 各工作流 运行次数 vs 花费 · ') + rangeLabel(statsRangeState.statsRange);
  const entries = workflowChartEntries(counted(), statsOf, costOf);
  if (!entries.length) {
    els.chartRows.innerHTML = emptyHtml('统计加载中…（数字出来后这里会画对比条）');
    return;
  }
  const { rows, runScale, costScale } = workflowChartRows(entries, chartState.chartSort);
  els.chartRows.innerHTML = rows.map((row) => workflowRowHtml(row, runScale, costScale)).join('');
}

function modelRowHtml(row, usage, tokenScale, costScale) {
  const use = usage.get(row.providerKey + '|' + row.model) || { nodes: 0, workflows: new Set() };
  const model = escapeHtml(row.model);
  const sub = getProviderMeta(row.providerKey).label + ' · ' + use.nodes + t(' 个 Agent · ') + use.workflows.size + t(' 条流程在用');
  return (
    `<div class="chart-row"><div class="cname">` +
    `<button type="button" class="model-link" data-model-filter="${model}" title="${escapeHtml(t('筛选出正在用这个模型的行'))}">${model}</button>` +
    `<div class="csub">${escapeHtml(sub)}</div></div>` +
    barHtml('runs', 'Token ' + fmtNum(row.tokens.total), barWidth(row.tokens.total, tokenScale)) +
    barHtml('cost', t('预计花费 ') + fmtMoney(row.cost), barWidth(row.cost, costScale)) +
    `<div class="cvals">🪙 <b>${escapeHtml(fmtTokens(row.tokens.total))}</b> · <b>${fmtMoney(row.cost)}</b></div></div>`
  );
}

function rangeGroups() {
  return modelCostGroups(counted().map((workflowGroup) => statsOf(workflowGroup.workflowId)));
}

export function renderSuggestions(groups = rangeGroups()) {
  chartState.lastSuggestions = downgradeIdeas(groups);
  els.modelSuggestions.innerHTML = ideasHtml(chartState.lastSuggestions);
}

export function renderModelChart() {
  els.modelChartTitle.textContent = t('🤖 按模型 花费 · ') + rangeLabel(statsRangeState.statsRange);
  const groups = rangeGroups();
  // Without rows the ideas keep what they showed.
  if (!groups.length) {
    els.modelChartRows.innerHTML = emptyHtml('暂无按节点归因的 token 数据（扫描完成后这里会出现按模型的花费排行）。');
    return;
  }
  const usage = modelUsage(workflowGroups);
  const { rows, tokenScale, costScale } = modelChartRows(groups, chartState.modelChartSort);
  els.modelChartRows.innerHTML = rows.map((row) => modelRowHtml(row, usage, tokenScale, costScale)).join('');
  renderSuggestions(groups);
}

function selectChip(chips, chosen) {
  for (const chip of chips) chip.classList.toggle('on', chip === chosen);
}

function bindSortChips(selector, attribute, apply) {
  const chips = [...document.querySelectorAll(selector)];
  for (const chip of chips) {
    chip.addEventListener('click', () => {
      selectChip(chips, chip);
      apply(chip.getAttribute(attribute));
    });
  }
}

export function bindChartControls() {
  bindSortChips('.chart-sort-btn', 'data-chart-sort', (sort) => {
    chartState.chartSort = sort;
    renderChart();
  });
  bindSortChips('.model-sort-btn', 'data-model-sort', (sort) => {
    chartState.modelChartSort = sort;
    renderModelChart();
  });
  els.modelChartRows.addEventListener('click', (event) => {
    const button = event.target.closest('[data-model-filter]');
    if (button) filterByModel(button.dataset.modelFilter);
  });
  els.modelSuggestions.addEventListener('click', (event) => {
    const button = event.target.closest('[data-downgrade]');
    if (button) applyDowngradeSuggestion(chartState.lastSuggestions[Number(button.dataset.downgrade)]);
  });
}
