import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  changeText, comparisonOf, costDescription, countedGroups, emptyPeriodHint, headSubtitle, periodDayCount, spendShare, summaryTotals,
  tokensDescription, topSpendersOf,
} from '../../public/src/summary/summary_logic.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';

beforeEach(() => setCurrentLang('zh'));

test('change against the previous period: like for like, "new" where the earlier one has no data', () => {
  const cut = { label: '2025-02-01 – 2025-02-13', prevRecorded: true };
  const young = { label: '', prevRecorded: false };
  const cases = [
    // current, previous, range, previous figures present, comparison, text
    [5, 0, 'thisMonth', true, undefined, ' · 新（上期无数据）'],
    [0, 0, 'thisMonth', true, undefined, ''],
    [0, 10, 'thisMonth', true, undefined, ' · ▼100%'],
    [150, 100, '3m', true, undefined, ' · ▲50%'],
    [100, 100, 'lastMonth', true, undefined, ' · 0%'],
    [1, 3, 'custom', true, undefined, ' · ▼67%'],
    [150, 100, 'today', true, undefined, ''],
    [150, 100, 'thisMonth', false, undefined, ''],
    [150, 100, 'thisMonth', true, cut, ' · ▲50%（对比 2025-02-01 – 2025-02-13）'],
    // the ledger began inside the previous period: a sliver of it is no basis
    [3643, 100, '6m', true, young, ' · 新（上期无数据）'],
    [150, 100, '6m', true, young, ' · ▲50%'],
    [3643, 100, '6m', true, undefined, ' · ▲3543%'],
  ];
  for (const [current, previous, range, known, comparison, text] of cases) {
    assert.equal(changeText(current, previous, range, known, comparison), text, `${current} vs ${previous} (${range})`);
  }
  setCurrentLang('en');
  assert.equal(changeText(150, 100, 'thisMonth', true, cut), ' · ▲50% (vs 2025-02-01 – 2025-02-13)');
  assert.equal(changeText(5, 0, 'thisMonth', true), ' · new (no data in the period before)');
  setCurrentLang('zh');
});

test('the comparison names a cut previous period and whether the ledger holds it whole', () => {
  const march = { start: '2025-03-01', end: '2025-03-14', prevStart: '2025-02-01', prevEnd: '2025-02-14', partial: true };
  const cases = [
    [march, '2025-01-05', { label: '2025-02-01 – 2025-02-13', prevRecorded: true }],
    [march, '2025-02-01', { label: '2025-02-01 – 2025-02-13', prevRecorded: true }],
    [march, '2025-02-10', { label: '2025-02-01 – 2025-02-13', prevRecorded: false }],
    [{ ...march, prevEnd: '2025-03-01', partial: false }, null, { label: '', prevRecorded: false }],
  ];
  for (const [period, start, expected] of cases) assert.deepEqual(comparisonOf(period, start), expected, String(start));
});

const workflowGroup = (id, agents = 1) => ({ workflowId: id, workflowName: 'Flow ' + id, agents: Array(agents).fill({}) });
const tk = (total, prompt = total, completion = 0) => ({ total, prompt, completion });
const model = (total) => ({ model: 'm', providerKey: 'p', tokens: tk(total) });

function totalsOf(records, costs) {
  const groups = Object.keys(records).map((id) => workflowGroup(id));
  return summaryTotals(groups, (id) => records[id], (w) => costs[w.workflowId] ?? null);
}

test('totals count only the figures that are known', () => {
  const totals = totalsOf(
    {
      a: { executions: 4, tokens: tk(1000, 700, 300), byModel: [model(900)], failedTokens: 100, cachedAt: 2000,
        prevTotals: { runs: 2, tokens: tk(500), cost: null }, tokensEstimated: true, estimatedRuns: 30 },
      b: { executions: 1, tokenScan: 'pending', cachedAt: 5000, prevTotals: { runs: 1, tokens: tk(0), cost: 2 } },
      c: undefined,
    },
    { a: 3, c: null },
  );
  assert.deepEqual(
    [totals.runs, totals.runsKnown, totals.tokens, totals.prompt, totals.completion, totals.cost, totals.costKnown],
    [5, true, 1000, 700, 300, 3, true],
  );
  assert.deepEqual([totals.attributed, totals.failedTokens, totals.prevRuns, totals.prevTokens, totals.prevCost], [900, 100, 3, 500, 2]);
  assert.equal(totals.newestCachedAt, 5000);
  assert.deepEqual([totals.estimated, totals.estimatedRuns], [true, 30]);
  const none = totalsOf({ a: undefined }, {});
  assert.deepEqual([none.runsKnown, none.tokensKnown, none.costKnown, none.prevKnown, none.estimated], [false, false, false, false, false]);
});

test('totals add up unlisted workflows that ran in the range or the period compared', () => {
  const records = {
    listed: { executions: 0, tokens: tk(0) },
    sub: { executions: 30, tokens: tk(6000, 5000, 1000), byModel: [model(6000)] },
    lastMonth: { executions: 0, tokens: tk(0), prevTotals: { runs: 7, tokens: tk(700), cost: 1 } },
    idle: { executions: 0, tokens: tk(0), prevTotals: { runs: 0, tokens: tk(0), cost: 0 } },
    unloaded: undefined,
  };
  const statsOf = (id) => records[id];
  const groups = countedGroups([workflowGroup('listed')], ['sub', 'lastMonth', 'idle', 'unloaded'].map((id) => workflowGroup(id)), statsOf);
  assert.deepEqual(groups.map((group) => group.workflowId), ['listed', 'sub', 'lastMonth']);
  const totals = summaryTotals(groups, statsOf, (w) => (w.workflowId === 'sub' ? 0.5 : null));
  assert.deepEqual([totals.runs, totals.tokens, totals.cost, totals.prevRuns, totals.prevCost], [30, 6000, 0.5, 7, 1]);
});

test('token card: coverage below 99.5 %, failures and the change', () => {
  const base = {
    tokensKnown: true, prompt: 600, completion: 400, newestCachedAt: null, failedTokens: 0, prevKnown: false, prevTokens: 0,
    estimated: true, estimatedRuns: 0,
  };
  const cases = [
    [{ tokens: 1000, attributed: 996 }, '入 600 · 出 400（采样估算）'],
    [{ tokens: 1000, attributed: 900 }, '入 600 · 出 400（采样估算） · 花费覆盖 90%'],
    [{ tokens: 1000, attributed: 0, failedTokens: 250, prevKnown: true, prevTokens: 500 }, '入 600 · 出 400（采样估算） · 失败消耗 250 (25%) · ▲100%'],
    [{ tokens: 1000, attributed: 1000, estimatedRuns: 1200 }, '入 600 · 出 400（采样估算） · 1,200 次运行为估算'],
    [{ tokens: 1000, attributed: 1000, estimated: false, estimatedRuns: 0 }, '入 600 · 出 400'],
    [{ tokensKnown: false }, '采样扫描中…'],
  ];
  for (const [fields, text] of cases) assert.equal(tokensDescription({ ...base, ...fields }, 'thisMonth'), text);
  const cached = new Date(2025, 2, 13, 9, 5).getTime();
  assert.equal(
    tokensDescription({ ...base, tokens: 1000, attributed: 1000, newestCachedAt: cached }, 'thisMonth'),
    '入 600 · 出 400（采样估算） · 缓存于 09:05（↻ 刷新重算）',
  );
});

test('cost card: per day over the whole days of the period', () => {
  const march = { start: '2025-03-01', end: '2025-03-14' };
  const today = { start: '2025-03-13', end: '2025-03-14' };
  assert.deepEqual([periodDayCount(march), periodDayCount(today)], [13, 1]);
  const totals = { costKnown: true, cost: 26, prevCost: 20, prevKnown: true };
  assert.equal(costDescription(totals, 'thisMonth', march), '≈ $2.00 / 天 · pricing.json 估算 · ▲30%');
  assert.equal(costDescription(totals, 'today', today), '≈ $26.00 / 天 · pricing.json 估算');
  assert.equal(costDescription({ costKnown: false }, 'thisMonth', march), '按 pricing.json 单价估算');
});

test('empty-period hint names the earliest retained day or month', () => {
  const datasets = [
    { series: [{ date: '2025-01-20', runs: 0 }, { date: '2025-01-22', runs: 3 }] },
    { series: [{ date: '2025-02-01', runs: 1 }], monthlyRollups: [{ month: '2024-11' }] },
  ];
  const zero = { runsKnown: true, runs: 0 };
  assert.equal(emptyPeriodHint(zero, datasets), ' · 该时段无保留数据（账本起始 2024-11-01）');
  assert.equal(emptyPeriodHint(zero, [datasets[0]]), ' · 该时段无保留数据（账本起始 2025-01-22）');
  assert.equal(emptyPeriodHint(zero, [{ series: [{ date: '2025-01-20', runs: 0 }] }]), '');
  assert.equal(emptyPeriodHint({ runsKnown: true, runs: 2 }, datasets), '');
  setCurrentLang('en');
  assert.equal(emptyPeriodHint(zero, [datasets[0]]), ' · No retained data for this period（ledger starts 2025-01-22）');
});

test('top spenders: above 0, costliest first, ties in list order, at most three', () => {
  const groups = ['a', 'b', 'c', 'd', 'e'].map((id) => workflowGroup(id));
  const costs = { a: 1, b: 0, c: 5, d: 1, e: 2 };
  const top = topSpendersOf(groups, (w) => costs[w.workflowId]);
  assert.deepEqual(top.map((s) => [s.workflowGroup.workflowId, s.cost]), [['c', 5], ['e', 2], ['a', 1]]);
  assert.equal(spendShare(5, [1, 0, 5, null, 2, 2]), 50);
  assert.equal(spendShare(0, [0, null]), 0);
});

test('header subtitle in both languages', () => {
  assert.equal(headSubtitle([workflowGroup('a', 2), workflowGroup('b', 1)], '本月'), '3 个小助手在 2 条工作流里干活 · 本月 · 账单一览');
  setCurrentLang('en');
  assert.equal(headSubtitle([workflowGroup('a', 1)], 'This month'), '1 assistant across 1 workflow · This month · bills at a glance');
  assert.equal(headSubtitle([workflowGroup('a', 2), workflowGroup('b')], 'Today'), '3 assistants across 2 workflows · Today · bills at a glance');
});
