import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { applyDerivedStats, applyDerivedStatsOf, deriveStats, gapsInPeriod } from '../../public/src/stats/stats_derive.js';
import { periodBounds } from '../../public/src/stats/stats_periods.js';
import { setPricing } from '../../public/src/state/price_table.js';
import { processWorkflows } from '../../public/src/catalogue/parsing.js';
import { clearStatsCaches, stats90Cache, statsCache, statsRangeState } from '../../public/src/state/stats_state.js';
import { agentWorkflow } from './support/agent_workflow.js';

const MARCH_13 = new Date('2025-03-13T10:00:00Z');
const periodOf = (range, custom = { customStart: '', customEnd: '' }) => periodBounds(range, MARCH_13, custom, 'UTC');
const OPENAI = 'lmChatOpenAi';
const tk = (total, prompt, completion) => ({ total, prompt, completion });
const day = (date, runs, tokens, extra = {}) => ({ date, runs, tokens, ...extra });
const modelDay = (date, model, tokens) => ({ date, model, providerKey: OPENAI, tokens });
const month = (name, runs, tokens, byModel) => ({
  month: name, runs, failedRuns: 0, failedTokens: 0, tokens,
  byModel: byModel.map(([model, t]) => ({ model, providerKey: OPENAI, tokens: t })),
});

// Days in January (one), February and March; month totals for October and
// December 2024 and a January total that the January day entry overrides.
const DATASET = {
  tokens: tk(1, 1, 0),
  cachedAt: 1741860000000,
  series: [
    day('2025-01-15', 1, tk(10, 5, 5)),
    day('2025-02-10', 4, tk(1000, 800, 200)),
    day('2025-03-02', 2, tk(300, 200, 100), { failedRuns: 1, failedTokens: 50 }),
    day('2025-03-13', 1, tk(100, 60, 40)),
    day('2025-03-14', 9, tk(5, 5, 0)),
  ],
  byModelDaily: [
    modelDay('2025-02-10', 'gpt-4o', tk(1000, 800, 200)),
    modelDay('2025-03-02', 'gpt-4o-mini', tk(200, 150, 50)),
    modelDay('2025-03-13', 'gpt-4o-mini', tk(50, 30, 20)),
    modelDay('2025-03-13', 'gpt-4o', tk(50, 30, 20)),
  ],
  monthlyRollups: [
    month('2024-10', 3, tk(3000, 2000, 1000), [['gpt-4o-mini', tk(3000, 2000, 1000)]]),
    month('2024-12', 7, tk(1e6, 5e5, 5e5), [['gpt-4o', tk(1e6, 5e5, 5e5)]]),
    month('2025-01', 100, tk(9e9, 9e9, 0), [['gpt-4o', tk(9e9, 9e9, 0)]]),
  ],
};

beforeEach(() => {
  setPricing({ exact: { 'gpt-4o': { in: 2.5, out: 10 }, 'gpt-4o-mini': { in: 0.15, out: 0.6 } }, rules: [] });
});

const models = (record) => record.byModel.map((m) => [m.model, m.tokens.total]);
const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} vs ${expected}`);

test('range records from day entries and the month totals of months without them', () => {
  const cases = [
    {
      range: 'thisMonth',
      dates: ['2025-03-02', '2025-03-13'], executions: 3, failedRuns: 1, failedTokens: 50, tokens: tk(400, 260, 140),
      byModel: [['gpt-4o-mini', 250], ['gpt-4o', 50]],
      prev: { runs: 4, tokens: tk(1000, 800, 200), cost: 0.004 },
    },
    {
      // January's single day entry overrides January's month total.
      range: 'lastMonth',
      dates: ['2025-02-10'], executions: 4, failedRuns: 0, failedTokens: 0, tokens: tk(1000, 800, 200),
      byModel: [['gpt-4o', 1000]],
      prev: { runs: 1, tokens: tk(10, 5, 5), cost: 0 },
    },
    {
      // The previous period, cut to 1 Oct-14 Dec like the running one, takes
      // October's total; December's cannot be cut, so it stays out as in a custom span.
      range: '3m',
      dates: ['2025-01-15', '2025-02-10', '2025-03-02', '2025-03-13'], executions: 8, failedRuns: 1, failedTokens: 50,
      tokens: tk(1410, 1065, 345),
      byModel: [['gpt-4o', 1050], ['gpt-4o-mini', 250]],
      prev: { runs: 3, tokens: tk(3000, 2000, 1000), cost: 0.0009 },
    },
    {
      // The first month of the range is completed by its total like any other.
      range: '6m',
      dates: ['2025-01-15', '2025-02-10', '2025-03-02', '2025-03-13'], executions: 18, failedRuns: 1, failedTokens: 50,
      tokens: tk(1004410, 503065, 501345),
      byModel: [['gpt-4o', 1001050], ['gpt-4o-mini', 3250]],
      prev: { runs: 0, tokens: tk(0, 0, 0), cost: 0 },
    },
  ];
  for (const c of cases) {
    const record = deriveStats(DATASET, periodOf(c.range));
    assert.deepEqual(record.series.map((d) => d.date), c.dates, c.range);
    assert.deepEqual(
      [record.executions, record.failedRuns, record.failedTokens, record.tokens],
      [c.executions, c.failedRuns, c.failedTokens, c.tokens],
      c.range,
    );
    assert.deepEqual(models(record), c.byModel, c.range);
    assert.deepEqual([record.prevTotals.runs, record.prevTotals.tokens], [c.prev.runs, c.prev.tokens], c.range);
    close(record.prevTotals.cost, c.prev.cost, c.range);
    assert.equal(record.cachedAt, DATASET.cachedAt);
  }
});

test('a month only partly inside a custom period is not added', () => {
  const record = deriveStats(DATASET, periodOf('custom', { customStart: '2024-12-15', customEnd: '2025-01-31' }));
  assert.equal(record.executions, 1);
  assert.equal(record.windowStart, '2024-12-15T00:00:00.000Z');
  // Previous period 2024-10-29..2024-12-15: October's total only partly inside too.
  assert.equal(record.prevTotals.runs, 0);
});

test('a month with no day entry serves "last month"; a dataset without tokens gets them from covered months', () => {
  const monthsOnly = { series: [], monthlyRollups: [month('2025-02', 6, tk(600, 400, 200), [['gpt-4o', tk(600, 400, 200)]])] };
  const lastMonth = deriveStats(monthsOnly, periodOf('lastMonth'));
  assert.deepEqual([lastMonth.executions, lastMonth.tokens, models(lastMonth)], [6, tk(600, 400, 200), [['gpt-4o', 600]]]);
  const thisMonth = deriveStats(monthsOnly, periodOf('thisMonth'));
  assert.equal(thisMonth.tokens, null);
  assert.equal(thisMonth.prevTotals.cost, null, 'the previous period is 1-14 February: a month total cannot be cut');
  const marchEnd = deriveStats(monthsOnly, periodBounds('thisMonth', new Date('2025-03-31T10:00:00Z'), {}, 'UTC'));
  close(marchEnd.prevTotals.cost, 0.001 + 0.002, 'priced month total');
});

test('previous cost is null without model-day entries and priced month totals', () => {
  const cases = [
    [{ tokens: tk(0, 0, 0), series: [day('2025-02-03', 2, tk(10, 5, 5))] }, null],
    [{ tokens: tk(0, 0, 0), monthlyRollups: [month('2025-02', 1, tk(10, 5, 5), [['unpriced-model', tk(10, 5, 5)]])] }, null],
    [{ tokens: tk(0, 0, 0), byModelDaily: [modelDay('2025-03-01', 'unpriced-model', tk(1, 1, 0))] }, 0],
  ];
  for (const [dataset, cost] of cases) assert.equal(deriveStats(dataset, periodOf('thisMonth')).prevTotals.cost, cost);
});

test('no dataset derives to null; missing lists and fields count as empty', () => {
  assert.equal(deriveStats(null, periodOf('thisMonth')), null);
  const record = deriveStats({ tokens: tk(0, 0, 0), series: [{ date: '2025-03-05' }] }, periodOf('thisMonth'));
  assert.deepEqual([record.executions, record.tokens, record.byModel], [0, tk(0, 0, 0), []]);
});

test('a dataset that arrives is derived alone unless the periods moved since the last derivation', () => {
  processWorkflows(['a', 'b'].map((id) => agentWorkflow(id, [['M', 'lmChatOpenAi', 'gpt-4o']])));
  clearStatsCaches();
  statsRangeState.statsRange = 'thisMonth';
  stats90Cache.a = DATASET;
  applyDerivedStats();
  const recordA = statsCache.a;

  stats90Cache.b = DATASET;
  stats90Cache.unlisted = DATASET;
  applyDerivedStatsOf('b');
  applyDerivedStatsOf('unlisted');
  assert.equal(statsCache.a, recordA);
  assert.deepEqual(statsCache.b, deriveStats(DATASET, periodBounds('thisMonth')));
  assert.equal(Object.hasOwn(statsCache, 'unlisted'), false);

  statsRangeState.statsRange = '6m';
  applyDerivedStatsOf('b');
  assert.deepEqual([statsCache.a, statsCache.b], [0, 0].map(() => deriveStats(DATASET, periodBounds('6m'))));
  statsRangeState.statsRange = 'thisMonth';
});

test('gaps count for a period when they reach into its local dates', () => {
  const march = { start: '2025-03-01', end: '2025-04-01' };
  const gap = (from, to) => ({ from, to });
  const cases = [
    [gap('2025-03-05T00:00:00.000Z', '2025-03-06T00:00:00.000Z'), 'UTC', 1],
    [gap('2025-02-10T00:00:00.000Z', '2025-02-28T12:00:00.000Z'), 'UTC', 0],
    // 20:00 UTC on 28 February is already 1 March in UTC+8
    [gap('2025-02-10T00:00:00.000Z', '2025-02-28T20:00:00.000Z'), 'Asia/Shanghai', 1],
    // 02:00 UTC on 1 April is still 31 March in UTC-7
    [gap('2025-04-01T02:00:00.000Z', '2025-04-03T00:00:00.000Z'), 'America/Phoenix', 1],
    [gap('2025-04-01T02:00:00.000Z', '2025-04-03T00:00:00.000Z'), 'UTC', 0],
    [gap('garbled', '2025-04-03T00:00:00.000Z'), 'UTC', 1],
  ];
  for (const [entry, zone, count] of cases) {
    assert.equal(gapsInPeriod([entry], march, zone).length, count, `${entry.from}..${entry.to} in ${zone}`);
  }
});
