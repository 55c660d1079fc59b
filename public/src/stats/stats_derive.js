// Derives the range record of the selected range from a workflow's 180-day
// dataset: the day entries inside the period, completed by the month totals
// of months that the day entries no longer cover, and the previous period.
import { localIsoDate } from '../core/local_date.js';
import { stats90Cache, statsRangeState, statsStore } from '../state/stats_state.js';
import { statsGroups } from '../state/workflow_groups.js';
import { dayPricedCost, priceKey } from '../catalogue/pricing.js';
import { coversMonth, periodBounds, periodMonths } from './stats_periods.js';

// A numeric field; absent or unreadable counts 0.
export const num = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const listOf = (value) => (Array.isArray(value) ? value : []);

export function zeroTokens() {
  return { total: 0, prompt: 0, completion: 0 };
}

// Parts a provider reported (cache reads and writes, reasoning), kept only
// where some entry has them.
const TOKEN_PARTS = ['cachedInput', 'cacheWrite', 'reasoning'];

// `sign` -1 takes the tokens off.
export function addTokens(sum, tokens, sign = 1) {
  sum.total += sign * num(tokens?.total);
  sum.prompt += sign * num(tokens?.prompt);
  sum.completion += sign * num(tokens?.completion);
  for (const part of TOKEN_PARTS) {
    if (num(tokens?.[part])) sum[part] = num(sum[part]) + sign * num(tokens[part]);
  }
  return sum;
}

// An entry's tokens by price key (pricing.js `priceKey`): by the UTC day whose
// prices they take, the parts the service names in `priceDays` (fallen on
// another UTC day) at theirs, the rest at the entry's `priceDay`, else its
// date; and by the prompt `band` of the entry's calls.
export function tokensByPriceKey(entry) {
  const band = num(entry.band);
  const own = addTokens(zeroTokens(), entry.tokens);
  const days = { [priceKey(entry.priceDay ?? String(entry.date), band)]: own };
  for (const [day, part] of Object.entries(entry.priceDays ?? {})) {
    const key = priceKey(day, band);
    days[key] = addTokens(days[key] ?? zeroTokens(), part);
    addTokens(own, part, -1);
  }
  return days;
}

function emptyFigures() {
  return { runs: 0, failedRuns: 0, failedTokens: 0, tokens: zeroTokens() };
}

// Adds the figures of a day or month entry.
function addEntry(figures, entry) {
  figures.runs += num(entry.runs);
  figures.failedRuns += num(entry.failedRuns);
  figures.failedTokens += num(entry.failedTokens);
  addTokens(figures.tokens, entry.tokens);
}

// Token counts per provider key and model, in first-seen order, with the
// tokens of each day and band apart (`days`, by price key) so each part is
// priced at its own price and tier.
export class ModelGroups {
  constructor() {
    this.groups = new Map();
  }

  // A group's entry brings its own days.
  add(entry) {
    const key = entry.providerKey + '|' + entry.model;
    if (!this.groups.has(key)) {
      this.groups.set(key, { model: entry.model, providerKey: entry.providerKey, tokens: zeroTokens(), days: {} });
    }
    const group = this.groups.get(key);
    addTokens(group.tokens, entry.tokens);
    const days = entry.days ?? tokensByPriceKey(entry);
    for (const [key, tokens] of Object.entries(days)) addTokens((group.days[key] ??= zeroTokens()), tokens);
  }

  list() {
    return [...this.groups.values()];
  }
}

// Each node's own tokens and cost, from entries that name the node and the
// model its calls used: { [node]: { tokens, cost } }, cost null when no call
// of the node has a price.
export function nodeFigures(entries) {
  const nodes = new Map();
  for (const entry of entries) {
    const name = String(entry.node);
    if (!nodes.has(name)) nodes.set(name, { tokens: zeroTokens(), priced: [] });
    const node = nodes.get(name);
    addTokens(node.tokens, entry.tokens);
    node.priced.push(entry);
  }
  const out = {};
  for (const [name, { tokens, priced }] of nodes) out[name] = { tokens, cost: pricedCost(priced) };
  return out;
}

// Cost of a day or month entry, each part at the prices of its day and the
// tier of its band; null when unpriced.
export function dayEntryCost(entry) {
  return dayPricedCost(tokensByPriceKey(entry), entry.model, entry.providerKey);
}

// Sum of the entries' costs; null when none has a price.
function pricedCost(entries) {
  let sum = null;
  for (const entry of entries) {
    const cost = dayEntryCost(entry);
    if (cost !== null) sum = (sum ?? 0) + cost;
  }
  return sum;
}

// The gaps (runs n8n deleted before the ledger read them) that reach into the
// period; an unreadable time stamp counts as reaching in.
export function gapsInPeriod(gaps, p, zone) {
  const dateOf = (stamp) => {
    const time = new Date(stamp);
    return Number.isNaN(time.getTime()) ? null : localIsoDate(time, zone);
  };
  return listOf(gaps).filter((gap) => {
    const from = dateOf(gap?.from);
    const to = dateOf(gap?.to);
    return (from === null || from < p.end) && (to === null || to >= p.start);
  });
}

// The dataset's range record for the periods `p` (start, end, prevStart,
// prevEnd); null without a dataset.
export function deriveStats(dataset, p = periodBounds(statsRangeState.statsRange)) {
  if (!dataset) return null;
  const series = listOf(dataset.series);
  const daily = listOf(dataset.byModelDaily);
  const nodeDaily = listOf(dataset.byNodeDaily);
  const inCurrent = (date) => p.start <= date && date < p.end;
  const inPrevious = (date) => p.prevStart <= date && date < p.prevEnd;

  const currentDays = series.filter((entry) => inCurrent(String(entry.date)));
  const current = emptyFigures();
  currentDays.forEach((entry) => addEntry(current, entry));
  // Its own record: month totals add to it even when the dataset has no tokens.
  let tokens = dataset.tokens ? { ...current.tokens } : null;
  const models = new ModelGroups();
  daily.filter((entry) => inCurrent(String(entry.date))).forEach((entry) => models.add(entry));
  const nodeEntries = nodeDaily.filter((entry) => inCurrent(String(entry.date)));

  const previous = emptyFigures();
  series.filter((entry) => inPrevious(String(entry.date))).forEach((entry) => addEntry(previous, entry));
  let prevCost = daily.length ? pricedCost(daily.filter((entry) => inPrevious(String(entry.date)))) ?? 0 : null;

  // Months with even one day entry are taken from the day entries only.
  const dailyMonths = new Set(series.map((entry) => String(entry.date).slice(0, 7)));
  const currentMonths = periodMonths(p.start, p.end);
  const previousMonths = periodMonths(p.prevStart, p.prevEnd);
  for (const month of listOf(dataset.monthlyRollups)) {
    const name = String(month.month);
    if (dailyMonths.has(name)) continue;
    // Its days are no longer apart: priced at the month's first day.
    const priceDay = name + '-01';
    const byModel = listOf(month.byModel).map((entry) => ({ ...entry, priceDay }));
    if (currentMonths.includes(name) && coversMonth(p.start, p.end, name)) {
      addEntry(current, month);
      tokens = addTokens(tokens ?? zeroTokens(), month.tokens);
      byModel.forEach((entry) => models.add(entry));
      nodeEntries.push(...listOf(month.byNode).map((entry) => ({ ...entry, priceDay })));
    }
    if (previousMonths.includes(name) && coversMonth(p.prevStart, p.prevEnd, name)) {
      addEntry(previous, month);
      const monthCost = pricedCost(byModel) ?? 0;
      if (monthCost !== 0) prevCost = (prevCost ?? 0) + monthCost;
    }
  }

  return {
    ...dataset,
    series: currentDays,
    executions: current.runs,
    failedRuns: current.failedRuns,
    failedTokens: current.failedTokens,
    tokens,
    byModel: models.list().sort((a, b) => b.tokens.total - a.tokens.total),
    // Absent from a service that does not split by node.
    byNode: Object.hasOwn(dataset, 'byNodeDaily') ? nodeFigures(nodeEntries) : null,
    prevTotals: { ...previous, cost: prevCost },
    gaps: gapsInPeriod(dataset.gaps, p),
    windowStart: p.start + 'T00:00:00.000Z',
  };
}

// The periods the range records were last derived for.
let derivedPeriods = null;
const periodsKey = (p) => [p.start, p.end, p.prevStart, p.prevEnd].join();

// Rebuilds the range records of every counted workflow that has a dataset.
export function applyDerivedStats() {
  statsStore.update(({ datasets, ranges }) => {
    for (const id of Object.keys(ranges)) delete ranges[id];
    const p = periodBounds(statsRangeState.statsRange);
    derivedPeriods = periodsKey(p);
    for (const workflowGroup of statsGroups()) {
      const dataset = datasets[workflowGroup.workflowId];
      if (dataset) ranges[workflowGroup.workflowId] = deriveStats(dataset, p);
    }
  });
}

// After one workflow's dataset arrived: the same records as applyDerivedStats,
// deriving only that one unless the periods moved since (another range or
// custom date, or midnight), so a load stays linear in the workflows.
export function applyDerivedStatsOf(workflowId) {
  const p = periodBounds(statsRangeState.statsRange);
  if (periodsKey(p) !== derivedPeriods) {
    applyDerivedStats();
    return;
  }
  const dataset = stats90Cache[workflowId];
  const counted = statsGroups().some((workflowGroup) => String(workflowGroup.workflowId) === String(workflowId));
  if (dataset && counted) statsStore.update(({ ranges }) => (ranges[workflowId] = deriveStats(dataset, p)));
}
