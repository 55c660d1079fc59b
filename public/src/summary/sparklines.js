// The cards' daily sparklines: per-day totals of the selected range and the
// bars drawn from them.
import { escapeHtml } from '../core/escape.js';
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { dayEntryCost, num } from '../stats/stats_derive.js';

// Per-day runs and tokens over the range records, oldest first.
export function aggregateSeries(records) {
  const days = new Map();
  for (const record of records) {
    for (const entry of record?.series || []) {
      const date = String(entry.date);
      const day = days.get(date) || { date, runs: 0, tokens: 0 };
      day.runs += num(entry.runs);
      day.tokens += num(entry.tokens?.total);
      days.set(date, day);
    }
  }
  return [...days.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

const dayLabel = (date) => date.slice(5);

export function runSparkEntries(days) {
  return days.map((day) => ({ value: day.runs, label: `${dayLabel(day.date)} · ${fmtNum(day.runs)} runs` }));
}

export function tokenSparkEntries(days) {
  return days.map((day) => ({ value: day.tokens, label: `${dayLabel(day.date)} · ${fmtTokens(day.tokens)} tokens` }));
}

// Day cost from the model-day entries dated from `start` on, unpriced ones
// counting 0; null when the datasets hold no such entry.
function modelDayCosts(datasets, start) {
  let costs = null;
  for (const dataset of datasets) {
    for (const entry of dataset?.byModelDaily || []) {
      const date = String(entry.date);
      if (date < start) continue;
      costs ??= new Map();
      costs.set(date, (costs.get(date) || 0) + (dayEntryCost(entry) ?? 0));
    }
  }
  return costs;
}

// Cost per day: from the model-day entries when there are any, otherwise the
// range's cost spread over the days by their tokens.
export function costSparkEntries(days, datasets, start, rangeCost) {
  const costs = modelDayCosts(datasets, start);
  const allTokens = days.reduce((sum, day) => sum + day.tokens, 0);
  return days.map((day) => {
    let cost;
    if (costs) cost = costs.get(day.date) || 0;
    else cost = allTokens ? (rangeCost * day.tokens) / allTokens : 0;
    return { value: Math.round(cost * 100) / 100, label: `${dayLabel(day.date)} · ~${fmtMoney(cost)}` };
  });
}

// One bar per entry against a scale of at least 1; the greatest value above 1
// is the peak.
export function sparkBarsHtml(entries) {
  const greatest = entries.reduce((max, entry) => Math.max(max, entry.value), 0);
  const scale = Math.max(1, greatest);
  return entries
    .map(({ value, label }) => {
      const height = Math.max(2, Math.round((value / scale) * 100));
      const classes = 'sb' + (value === 0 ? ' empty' : '') + (value === greatest && greatest > 1 ? ' peak' : '');
      return `<span class="${classes}" style="height:${height}%" title="${escapeHtml(label)}"></span>`;
    })
    .join('');
}
