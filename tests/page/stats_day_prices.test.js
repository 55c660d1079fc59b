// A range crossing a price change: the page's figures price each day at the
// catalogue price in force that day, as the backend's reports do
// (ReportSummaryTest.EachCallIsPricedAtItsOwnDay has the same calls).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setPriceCatalogue } from '../../public/src/catalogue/price_catalogue.js';
import { rowCost } from '../../public/src/catalogue/pricing.js';
import { EMPTY_PRICING, setPricing } from '../../public/src/state/price_table.js';
import { deriveStats } from '../../public/src/stats/stats_derive.js';
import { periodBounds } from '../../public/src/stats/stats_periods.js';
import { modelCostGroups } from '../../public/src/summary/chart_logic.js';
import { aggregateSeries, costSparkEntries } from '../../public/src/summary/sparklines.js';
import { packedCatalogue } from './support/packed_catalogue.js';

before(() => {
  setPriceCatalogue(packedCatalogue());
  setPricing(EMPTY_PRICING);
});
after(() => setPriceCatalogue(null));

const M = 1e6;
const tk = (prompt, completion) => ({ total: prompt + completion, prompt, completion });
const o3 = (date, tokens) => ({ date, model: 'o3', providerKey: 'lmChatOpenAi', tokens });
const atNode = (entry) => ({ ...entry, node: 'Main Model' });

// o3 cost 10/40 per million until 9 June 2025 and 2/8 from 10 June on.
const DAYS = [
  o3('2025-05-20', tk(M, 0)),
  o3('2025-06-09', tk(M, M)),
  o3('2025-06-10', tk(M, M)),
  o3('2025-06-20', tk(M, 0)),
];
const DATASET = {
  tokens: tk(0, 0),
  series: DAYS.map(({ date, tokens }) => ({ date, runs: 1, tokens })),
  byModelDaily: DAYS,
  byNodeDaily: DAYS.map(atNode),
  monthlyRollups: [],
};
const JUNE = periodBounds('custom', new Date('2025-08-01T00:00:00Z'), { customStart: '2025-06-01', customEnd: '2025-06-30' }, 'UTC');

test('each day of a range is priced at the price in force that day', () => {
  const record = deriveStats(DATASET, JUNE);
  assert.equal(rowCost({ agents: [] }, record), 50 + 10 + 2);
  assert.equal(record.byNode['Main Model'].cost, 62);
  assert.deepEqual(modelCostGroups([record, record]).map((g) => [g.model, g.cost]), [['o3', 124]]);
  assert.equal(record.prevTotals.cost, 10, 'the previous period: 20 May at 10/40');
  const days = aggregateSeries([record]);
  assert.deepEqual(costSparkEntries(days, [DATASET], JUNE.start, 0).map((e) => e.value), [50, 10, 2]);
});

test('a month total is priced at the price in force on its first day', () => {
  const rollup = { month: '2025-06', runs: 3, failedRuns: 0, failedTokens: 0, tokens: tk(3 * M, 2 * M) };
  rollup.byModel = [{ model: 'o3', providerKey: 'lmChatOpenAi', tokens: rollup.tokens }];
  const record = deriveStats({ ...DATASET, series: [], byModelDaily: [], byNodeDaily: [], monthlyRollups: [rollup] }, JUNE);
  assert.equal(rowCost({ agents: [] }, record), 3 * 10 + 2 * 40);
});

test('a change of the table prices the same record again', () => {
  const record = deriveStats(DATASET, JUNE);
  assert.equal(rowCost({ agents: [] }, record), 62);
  setPricing({ exact: { o3: { in: 1, out: 1 } }, rules: [] });
  assert.equal(rowCost({ agents: [] }, record), 5);
  setPricing(EMPTY_PRICING);
});

test('the parts of a day that fell on another UTC day take the prices of that day', () => {
  // 10 June in UTC+8 began at 16:00 UTC on the 9th: the first call still cost 10/40.
  const entry = { ...o3('2025-06-10', tk(2 * M, 0)), priceDays: { '2025-06-09': tk(M, 0) } };
  const dataset = { ...DATASET, series: [{ date: '2025-06-10', runs: 2, tokens: entry.tokens }],
    byModelDaily: [entry], byNodeDaily: [atNode(entry)] };
  const record = deriveStats(dataset, JUNE);
  assert.equal(rowCost({ agents: [] }, record), 10 + 2);
  assert.equal(record.byNode['Main Model'].cost, 12);
  assert.equal(record.tokens.total, 2 * M);
  assert.deepEqual(costSparkEntries(aggregateSeries([record]), [dataset], JUNE.start, 0).map((e) => e.value), [12]);
});

test('calls above a prompt-size tier are priced at that tier', () => {
  // claude-sonnet-4-5: 3/15 per million, 6/22.5 above 200k prompt tokens. The
  // service sums the 300k-prompt call apart, in band 272000.
  const sonnet = (tokens, band) => ({ date: '2025-11-03', model: 'claude-sonnet-4-5', providerKey: 'lmChatAnthropic', ...band, tokens });
  const entries = [sonnet(tk(100000, 100000)), sonnet(tk(300000, 100000), { band: 272000 })];
  const dataset = { ...DATASET, series: [{ date: '2025-11-03', runs: 2, tokens: tk(400000, 200000) }],
    byModelDaily: entries, byNodeDaily: entries.map(atNode) };
  const NOVEMBER = periodBounds('custom', new Date('2025-12-01T00:00:00Z'), { customStart: '2025-11-01', customEnd: '2025-11-30' }, 'UTC');
  const near = (value, expected, label = '') => assert.ok(Math.abs(value - expected) < 1e-9, `${label} ${value} ≠ ${expected}`);
  const record = deriveStats(dataset, NOVEMBER);
  near(rowCost({ agents: [] }, record), 5.85);
  assert.deepEqual(record.byModel.map((m) => [m.model, m.tokens.prompt]), [['claude-sonnet-4-5', 400000]], 'one row per model');
  near(record.byNode['Main Model'].cost, 5.85);
  near(modelCostGroups([record]).at(0).cost, 5.85);
  near(costSparkEntries(aggregateSeries([record]), [dataset], NOVEMBER.start, 0).at(0).value, 5.85);
  // A month total's band entries keep their tier too.
  const rollup = { month: '2025-11', runs: 2, failedRuns: 0, failedTokens: 0, tokens: tk(400000, 200000),
    byModel: entries.map(({ date, ...entry }) => entry) };
  const monthly = deriveStats({ ...DATASET, series: [], byModelDaily: [], byNodeDaily: [], monthlyRollups: [rollup] }, NOVEMBER);
  near(rowCost({ agents: [] }, monthly), 5.85);
  setPricing({ exact: { 'claude-sonnet-4-5': { in: 3, out: 15 } }, rules: [] });
  near(rowCost({ agents: [] }, record), 4.2, 'your own price has no tiers');
  setPricing(EMPTY_PRICING);
});
