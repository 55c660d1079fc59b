// The four summary cards, the header subtitle and the sparklines, redrawn
// whole from the range records whenever statistics, prices, the language or
// the workflow list change; the top-spender carousel of the fourth card.
import { elementsOf } from '../core/dom.js';
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { languageStore, t } from '../core/i18n.js';
import { pageState, pageStore } from '../state/page_state.js';
import { pricingStore } from '../state/price_table.js';
import { stats90Cache, statsOf, statsRangeState, statsStore } from '../state/stats_state.js';
import { unlistedGroups, workflowGroups } from '../state/workflow_groups.js';
import { workflowLinkHtml } from '../connection/link_html.js';
import { rowCost } from '../catalogue/pricing.js';
import { periodBounds, rangeLabel } from '../stats/stats_periods.js';
import { renderChart, renderModelChart } from './charts.js';
import { refreshCustomDataPanel } from './custom_data_panel.js';
import {
  aggregateSeries, costSparkEntries, runSparkEntries, sparkBarsHtml, tokenSparkEntries,
} from './sparklines.js';
import { forecastText } from './month_forecast.js';
import {
  changeText, comparisonOf, costDescription, countedGroups, emptyPeriodHint, ledgerStart, headSubtitle, spendShare, summaryTotals, tokensDescription,
  topSpendersOf,
} from './summary_logic.js';

const els = elementsOf([
  'head-sub', 'sum-runs', 'sum-runs-d', 'spark-runs', 'sum-tokens', 'sum-tokens-d', 'spark-tokens',
  'sum-cost', 'sum-cost-d', 'spark-cost', 'top3-rank', 'sum-top', 'sum-top-d', 'top3-prev', 'top3-dots',
  'top3-next',
]);

const ROTATE_MS = 8000;

// The fourth card: up to three { workflowGroup, cost }, which one shows, its rotation.
const top = { spenders: [], allCosts: [], idx: 0, timer: null, hoverPaused: false };

const costOf = (workflowGroup) => rowCost(workflowGroup, statsOf(workflowGroup.workflowId));

function datasetsOf(groups) {
  return groups.map((workflowGroup) => stats90Cache[workflowGroup.workflowId]).filter(Boolean);
}

function renderRunsCard(totals, range, label, groups, comparison) {
  els.sumRuns.textContent = totals.runsKnown ? fmtNum(totals.runs) : '…';
  els.sumRunsD.textContent = totals.runsKnown
    ? label + ' · ' + t('执行总数') + changeText(totals.runs, totals.prevRuns, range, totals.prevKnown, comparison) +
      emptyPeriodHint(totals, datasetsOf(groups))
    : t('加载中…');
}

function renderTokensCard(totals, range, comparison) {
  els.sumTokens.textContent = totals.tokensKnown ? fmtTokens(totals.tokens) : '…';
  els.sumTokensD.textContent = tokensDescription(totals, range, comparison);
}

function renderCostCard(totals, range, period, comparison) {
  els.sumCost.textContent = totals.costKnown ? fmtMoney(totals.cost) : '…';
  els.sumCostD.textContent = costDescription(totals, range, period, comparison) + forecastText(totals, range);
}

export function scheduleTop3() {
  clearInterval(top.timer);
  top.timer = setInterval(() => {
    if (top.hoverPaused || top.spenders.length < 2) return;
    top.idx = (top.idx + 1) % top.spenders.length;
    renderTopSpender();
  }, ROTATE_MS);
}

function dotsHtml() {
  return top.spenders
    .map((_, index) => `<button type="button" class="${index === top.idx ? 'on' : ''}" data-top-idx="${index}" aria-label="Top ${index + 1}"></button>`)
    .join('');
}

export function renderTopSpender() {
  const count = top.spenders.length;
  if (!count) {
    els.sumTop.textContent = '…';
    els.sumTopD.textContent = 'Top spender workflow';
    els.top3Rank.textContent = '';
    els.top3Dots.innerHTML = '';
  } else {
    const { workflowGroup, cost } = top.spenders[top.idx];
    els.top3Rank.textContent = count > 1 ? `Top ${top.idx + 1}/${count}` : 'Top 1';
    els.sumTop.innerHTML = workflowLinkHtml(workflowGroup.workflowId, workflowGroup.workflowName, { className: 'wf-link' });
    els.sumTopD.textContent = fmtMoney(cost) + t(' · 占总花费 ') + spendShare(cost, top.allCosts) + '%';
    els.top3Dots.innerHTML = dotsHtml();
  }
  scheduleTop3();
}

function stepTop(step) {
  const count = top.spenders.length;
  if (count < 2) return;
  top.idx = (top.idx + step + count) % count;
  renderTopSpender();
}

function renderSparks(groups, period, rangeCost) {
  const days = aggregateSeries(groups.map((workflowGroup) => statsOf(workflowGroup.workflowId)));
  if (!days.length) {
    for (const spark of [els.sparkRuns, els.sparkTokens, els.sparkCost]) spark.innerHTML = '';
    return;
  }
  els.sparkRuns.innerHTML = sparkBarsHtml(runSparkEntries(days));
  els.sparkTokens.innerHTML = sparkBarsHtml(tokenSparkEntries(days));
  els.sparkCost.innerHTML = sparkBarsHtml(costSparkEntries(days, datasetsOf(groups), period.start, rangeCost));
}

export function updateSummary() {
  const groups = countedGroups(workflowGroups, unlistedGroups, statsOf);
  const range = statsRangeState.statsRange;
  const period = periodBounds(range);
  const label = rangeLabel(range);
  const totals = summaryTotals(groups, statsOf, costOf);
  const comparison = comparisonOf(period, ledgerStart(datasetsOf(groups)));
  renderRunsCard(totals, range, label, groups, comparison);
  renderTokensCard(totals, range, comparison);
  renderCostCard(totals, range, period, comparison);
  els.headSub.textContent = headSubtitle(workflowGroups, label);
  top.allCosts = groups.map(costOf);
  top.spenders = topSpendersOf(groups, costOf);
  if (top.idx >= top.spenders.length) top.idx = 0;
  renderTopSpender();
  renderSparks(groups, period, totals.cost);
  renderChart();
  renderModelChart();
  refreshCustomDataPanel();
}

function updateSummaryWhenConnected() {
  if (pageState.connOk) updateSummary();
}

// The cards and charts follow the statistics and the prices of a live connection.
export function drawSummaryOnNotice() {
  for (const store of [pageStore, statsStore, pricingStore, languageStore]) store.subscribe(updateSummaryWhenConnected);
}

function setHoverPaused(paused) {
  top.hoverPaused = paused;
}

export function bindTop3Controls() {
  els.top3Prev.addEventListener('click', () => stepTop(-1));
  els.top3Next.addEventListener('click', () => stepTop(1));
  els.top3Dots.addEventListener('click', (event) => {
    const dot = event.target.closest('[data-top-idx]');
    if (!dot) return;
    top.idx = Number(dot.dataset.topIdx);
    renderTopSpender();
  });
  const card = document.querySelector('.top3-card');
  card.addEventListener('mouseenter', () => setHoverPaused(true));
  card.addEventListener('mouseleave', () => setHoverPaused(false));
  card.addEventListener('focusin', () => setHoverPaused(true));
  card.addEventListener('focusout', () => setHoverPaused(false));
}
