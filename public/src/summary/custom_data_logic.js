// The "By customer" panel without the page: which key it shows, the requests
// for a range and its previous period, and its rows with their changes.
import { CHART_ROWS, barWidth } from './chart_logic.js';
import { changeText } from './summary_logic.js';

export const CUSTOM_DATA_KEY_STORAGE = 'custom-data-key';
export const PREFERRED_KEY = 'customer';

// The remembered key when it was seen, else "customer", else the first seen;
// null while no key was ever seen.
export function pickKey(keys, remembered) {
  if (!Array.isArray(keys) || !keys.length) return null;
  if (keys.includes(remembered)) return remembered;
  return keys.includes(PREFERRED_KEY) ? PREFERRED_KEY : keys[0];
}

// GET /api/usage/custom-data for one period ({ start, end } as YYYY-MM-DD).
export function customDataPath(key, start, end, zone) {
  const query = new URLSearchParams(key ? { key, from: start, to: end, tz: zone } : {});
  const text = query.toString();
  return '/api/usage/custom-data' + (text ? '?' + text : '');
}

const costOf = (value) => Number(value?.costEst) || 0;

// The values of the current period in the service's order (cost, then
// tokens), the first eight, each with its previous cost and its change.
export function customDataRows(values, previousValues, range) {
  const previous = new Map((previousValues ?? []).map((v) => [v.value, v]));
  const prevKnown = Array.isArray(previousValues);
  // Runs not read yet stay in view, so that the rows add up to the runs.
  const all = values ?? [];
  const shown = all.filter((v) => v.unread !== true).slice(0, CHART_ROWS);
  const rows = shown.concat(all.filter((v) => v.unread === true)).map((v) => ({
    value: v.value,
    untagged: v.untagged === true,
    unread: v.unread === true,
    runs: Number(v.runs) || 0,
    tokens: Number(v.tokens?.total) || 0,
    cost: v.costEst ?? null,
    estimated: v.tokensEstimated === true,
    change: changeText(costOf(v), costOf(previous.get(v.value)), range, prevKnown),
  }));
  const tokenScale = Math.max(1, ...rows.map((r) => r.tokens));
  const costScale = Math.max(0.0001, ...rows.map((r) => Number(r.cost) || 0));
  return rows.map((row) => ({
    ...row,
    tokenWidth: barWidth(row.tokens, tokenScale),
    costWidth: barWidth(row.cost, costScale),
  }));
}
