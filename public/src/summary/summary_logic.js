// The figures behind the summary cards: totals over the counted workflows'
// range records, changes against the previous period, the top spenders and
// the card texts built from them.
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { lang, t } from '../core/i18n.js';
import { num } from '../stats/stats_derive.js';
import { daysBetween, periodText } from '../stats/stats_periods.js';

// Whether a range record holds anything for the current or previous period.
function hasActivity(stats) {
  if (!stats) return false;
  return num(stats.executions) > 0 || num(stats.tokens?.total) > 0 ||
    num(stats.prevTotals?.runs) > 0 || num(stats.prevTotals?.tokens?.total) > 0;
}

// The workflows the totals add up: every listed one, and every unlisted one
// (an inactive sub-workflow, a workflow deactivated since) that ran in the
// range or the period it is compared with.
export function countedGroups(listed, unlisted, statsOf) {
  return [...listed, ...unlisted.filter((workflowGroup) => hasActivity(statsOf(workflowGroup.workflowId)))];
}

// groups: counted workflow groups; statsOf(id): range record; costOf(workflowGroup): its
// cost over the range (rowCost) or null.
export function summaryTotals(groups, statsOf, costOf) {
  const totals = {
    runs: 0, runsKnown: false,
    tokens: 0, prompt: 0, completion: 0, tokensKnown: false,
    cost: 0, costKnown: false,
    attributed: 0, failedTokens: 0,
    estimated: false, estimatedRuns: 0,
    prevRuns: 0, prevTokens: 0, prevCost: 0, prevKnown: false,
    newestCachedAt: null,
  };
  for (const workflowGroup of groups) {
    const stats = statsOf(workflowGroup.workflowId);
    const cost = costOf(workflowGroup);
    if (cost !== null && cost !== undefined) {
      totals.cost += cost;
      totals.costKnown = true;
    }
    if (!stats) continue;
    if (typeof stats.executions === 'number') {
      totals.runs += stats.executions;
      totals.runsKnown = true;
    }
    if (stats.tokens) {
      totals.tokens += num(stats.tokens.total);
      totals.prompt += num(stats.tokens.prompt);
      totals.completion += num(stats.tokens.completion);
      totals.tokensKnown = true;
    }
    if (stats.tokensEstimated) {
      totals.estimated = true;
      totals.estimatedRuns += num(stats.estimatedRuns);
    }
    for (const entry of stats.byModel || []) totals.attributed += num(entry.tokens?.total);
    totals.failedTokens += num(stats.failedTokens);
    if (stats.prevTotals) {
      totals.prevRuns += num(stats.prevTotals.runs);
      totals.prevTokens += num(stats.prevTotals.tokens?.total);
      totals.prevCost += num(stats.prevTotals.cost);
      totals.prevKnown = true;
    }
    if (stats.cachedAt !== undefined && stats.cachedAt !== null) {
      const at = new Date(stats.cachedAt).getTime();
      if (Number.isFinite(at) && (totals.newestCachedAt === null || at > totals.newestCachedAt)) totals.newestCachedAt = at;
    }
  }
  return totals;
}

// How a change is to be read: `label` names the previous period's days when
// it was cut to the running one's, `prevRecorded` whether the ledger holds the
// previous period from its first day (ledgerStartDate: ledgerStart's date).
export function comparisonOf(period, ledgerStartDate) {
  return {
    label: period.partial ? periodText({ start: period.prevStart, end: period.prevEnd }) : '',
    prevRecorded: ledgerStartDate !== null && ledgerStartDate <= period.prevStart,
  };
}

const WHOLE_PREVIOUS = { label: '', prevRecorded: true };
// A previous period the ledger holds only in part, with under a tenth of the
// current figure, has no data worth a percentage.
const THIN_SHARE = 0.1;

// " · ▲12%" against the previous period, " · new" where it has no data; empty
// for "today" (a partial day against a whole one would mislead), without
// previous figures or with nothing in either period.
export function changeText(current, previous, range, prevKnown, comparison = WHOLE_PREVIOUS) {
  if (range === 'today' || !prevKnown || (!current && !previous)) return '';
  const noData = !(previous > 0) || (!comparison.prevRecorded && previous < current * THIN_SHARE);
  if (noData) return ' · ' + t('新（上期无数据）');
  const percent = Math.round(((current - previous) / previous) * 100);
  const arrow = percent > 0 ? '▲' : percent < 0 ? '▼' : '';
  const against = comparison.label ? t('（对比 ') + comparison.label + t('）') : '';
  return ' · ' + arrow + Math.abs(percent) + '%' + against;
}

// The earliest day with runs, or first day of a month total, in the whole
// datasets; null when they hold none.
export function ledgerStart(datasets) {
  let earliest = null;
  const consider = (date) => {
    if (earliest === null || date < earliest) earliest = date;
  };
  for (const dataset of datasets) {
    if (!dataset) continue;
    for (const day of dataset.series || []) if (num(day.runs) > 0) consider(String(day.date));
    for (const month of dataset.monthlyRollups || []) consider(String(month.month) + '-01');
  }
  return earliest;
}

export function emptyPeriodHint(totals, datasets) {
  if (!totals.runsKnown || totals.runs !== 0) return '';
  const start = ledgerStart(datasets);
  return start ? ' · ' + t('该时段无保留数据') + '（' + t('账本起始') + ' ' + start + '）' : '';
}

function localClock(ms) {
  const time = new Date(ms);
  return String(time.getHours()).padStart(2, '0') + ':' + String(time.getMinutes()).padStart(2, '0');
}

const share = (part, whole) => Math.round((part / whole) * 100);

// The estimate label only when some record in view holds estimated figures:
// every run is read, so exact figures say nothing more.
function estimateLabel(totals) {
  if (!totals.estimated) return '';
  const label = t('（采样估算）');
  return totals.estimatedRuns > 0 ? label + ' · ' + fmtNum(totals.estimatedRuns) + t(' 次运行为估算') : label;
}

export function tokensDescription(totals, range, comparison) {
  if (!totals.tokensKnown) return t('采样扫描中…');
  let text = t('入 ') + fmtTokens(totals.prompt) + t(' · 出 ') + fmtTokens(totals.completion) + estimateLabel(totals);
  if (totals.newestCachedAt !== null) text += t(' · 缓存于 ') + localClock(totals.newestCachedAt) + t('（↻ 刷新重算）');
  if (totals.tokens > 0 && totals.attributed > 0 && totals.attributed < totals.tokens * 0.995) {
    text += ' · ' + t('花费覆盖') + ' ' + share(totals.attributed, totals.tokens) + '%';
  }
  if (totals.failedTokens > 0 && totals.tokens > 0) {
    text += ' · ' + t('失败消耗') + ' ' + fmtTokens(totals.failedTokens) + ' (' + share(totals.failedTokens, totals.tokens) + '%)';
  }
  return text + changeText(totals.tokens, totals.prevTokens, range, totals.prevKnown, comparison);
}

// Whole days of the current period, at least 1.
export function periodDayCount(period) {
  return Math.max(1, daysBetween(period.start, period.end));
}

export function costDescription(totals, range, period, comparison) {
  if (!totals.costKnown) return t('按 pricing.json 单价估算');
  return (
    '≈ ' + fmtMoney(totals.cost / periodDayCount(period)) + t(' / 天 · pricing.json 估算') +
    changeText(totals.cost, totals.prevCost, range, totals.prevKnown, comparison)
  );
}

// Up to three costliest workflows with a cost above 0, ties in list order.
export function topSpendersOf(groups, costOf) {
  return groups
    .map((workflowGroup) => ({ workflowGroup, cost: costOf(workflowGroup) }))
    .filter((entry) => entry.cost > 0)
    .sort((a, b) => b.cost - a.cost)
    .slice(0, 3);
}

export function spendShare(cost, allCosts) {
  const sum = allCosts.reduce((total, value) => total + (value ?? 0), 0);
  return sum ? share(cost, sum) : 0;
}

export function headSubtitle(groups, label) {
  const agents = groups.reduce((sum, workflowGroup) => sum + workflowGroup.agents.length, 0);
  const flows = groups.length;
  if (lang === 'en') {
    return `${agents} assistant${agents === 1 ? '' : 's'} across ${flows} workflow${flows === 1 ? '' : 's'} · ${label} · bills at a glance`;
  }
  return `${agents} 个小助手在 ${flows} 条工作流里干活 · ${label} · 账单一览`;
}
