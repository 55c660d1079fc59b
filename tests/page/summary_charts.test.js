// The summary's charts as data: sparklines, the two bar charts and the
// downgrade ideas.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { aggregateSeries, costSparkEntries, runSparkEntries, sparkBarsHtml } from '../../public/src/summary/sparklines.js';
import { modelChartRows, modelCostGroups, workflowChartEntries, workflowChartRows } from '../../public/src/summary/chart_logic.js';
import { downgradeIdeas, ideasHtml, skippedTier } from '../../public/src/summary/downgrade_ideas.js';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import { setModelsInUse } from '../../public/src/state/catalogue_state.js';
import { setPricing } from '../../public/src/state/price_table.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';

const OPENAI = 'lmChatOpenAi';
const tk = (total, prompt = total, completion = 0) => ({ total, prompt, completion });

beforeEach(() => {
  setCurrentLang('zh');
  setPricing({
    exact: {
      big: { in: 10, out: 10 },
      mid: { in: 5, out: 5 },
      small: { in: 1, out: 1 },
      twin: { in: 1, out: 1 },
    },
    rules: [],
  });
  applyBaseCatalogue({ [OPENAI]: { models: ['big', 'unpriced', 'mid', 'small', 'twin'] } });
  setModelsInUse(new Map(), new Map());
});

// [class, height] of each bar.
function bars(html) {
  return [...html.matchAll(/class="([^"]+)" style="height:(\d+)%"/g)].map((m) => [m[1], Number(m[2])]);
}

test('sparkline bars: a scale of at least 1, a floor of 2 %, the peak only above 1', () => {
  assert.deepEqual(bars(sparkBarsHtml([{ value: 0 }, { value: 5 }, { value: 10 }, { value: 10 }].map((e) => ({ ...e, label: 'x' })))), [
    ['sb empty', 2], ['sb', 50], ['sb peak', 100], ['sb peak', 100],
  ]);
  assert.deepEqual(bars(sparkBarsHtml([{ value: 0.4, label: 'a' }, { value: 0.9, label: 'b' }])), [['sb', 40], ['sb', 90]]);
  assert.equal(sparkBarsHtml([]), '');
  assert.match(sparkBarsHtml([{ value: 1, label: '<b>' }]), /title="&lt;b&gt;"/);
});

test('day totals across workflows and their labels', () => {
  const days = aggregateSeries([
    { series: [{ date: '2025-03-02', runs: 2, tokens: tk(100) }, { date: '2025-03-01', runs: 1 }] },
    undefined,
    { series: [{ date: '2025-03-02', runs: 3, tokens: tk(50) }] },
  ]);
  assert.deepEqual(days, [{ date: '2025-03-01', runs: 1, tokens: 0 }, { date: '2025-03-02', runs: 5, tokens: 150 }]);
  assert.deepEqual(runSparkEntries(days).map((e) => e.label), ['03-01 · 1 runs', '03-02 · 5 runs']);
});

test('cost per day: from model-day entries from the period start, else spread by tokens', () => {
  const days = [{ date: '2025-03-01', runs: 1, tokens: 300 }, { date: '2025-03-02', runs: 1, tokens: 100 }];
  const datasets = [{ byModelDaily: [
    { date: '2025-02-28', model: 'big', providerKey: OPENAI, tokens: tk(1e6) },
    { date: '2025-03-02', model: 'small', providerKey: OPENAI, tokens: tk(1234567) },
    { date: '2025-03-02', model: 'unpriced', providerKey: OPENAI, tokens: tk(1e6) },
  ] }];
  assert.deepEqual(costSparkEntries(days, datasets, '2025-03-01', 99), [
    { value: 0, label: '03-01 · ~$0.00' },
    { value: 1.23, label: '03-02 · ~$1.23' },
  ]);
  assert.deepEqual(costSparkEntries(days, [{ byModelDaily: [] }], '2025-03-01', 8).map((e) => e.value), [6, 2]);
  assert.deepEqual(costSparkEntries([{ date: '2025-03-01', tokens: 0 }], [], '2025-03-01', 8).map((e) => e.value), [0]);
});

const workflowGroup = (id) => ({ workflowId: id, workflowName: 'Flow ' + id, agents: [] });

test('workflow chart: entries with runs or a cost, the largest eight by the chosen figure', () => {
  const records = { 1: { executions: 5 }, 2: { executions: 0 }, 3: undefined };
  const costs = { 1: null, 2: null, 3: 0.5 };
  for (let id = 4; id <= 12; id += 1) {
    records[id] = { executions: id, tokens: tk(id * 10) };
    costs[id] = 20 - id;
  }
  const groups = Object.keys(records).map((id) => workflowGroup(id));
  const entries = workflowChartEntries(groups, (id) => records[id], (w) => costs[w.workflowId]);
  assert.equal(entries.some((e) => e.workflowGroup.workflowId === '2'), false);
  const byRuns = workflowChartRows(entries, 'runs');
  assert.deepEqual(byRuns.rows.map((r) => r.workflowGroup.workflowId), ['12', '11', '10', '9', '8', '7', '6', '1']);
  assert.equal(byRuns.runScale, 12);
  const byCost = workflowChartRows(entries, 'cost');
  assert.deepEqual(byCost.rows.map((r) => r.workflowGroup.workflowId), ['4', '5', '6', '7', '8', '9', '10', '11']);
  assert.equal(byCost.costScale, 16);
  const onlyUnpriced = workflowChartRows([{ workflowGroup: workflowGroup('1'), runs: 5, tokens: null, cost: null }], 'cost');
  assert.deepEqual([onlyUnpriced.rows.length, onlyUnpriced.costScale], [1, 0.0001]);
});

test('model chart groups the range records per provider and model, priced when drawn', () => {
  const groups = modelCostGroups([
    { byModel: [{ model: 'big', providerKey: OPENAI, tokens: tk(100000) }, { model: 'unpriced', providerKey: OPENAI, tokens: tk(5e6) }] },
    { byModel: [{ model: 'big', providerKey: OPENAI, tokens: tk(100000) }] },
  ]);
  assert.deepEqual(groups.map((g) => [g.model, g.tokens.total, g.cost]), [['big', 200000, 2], ['unpriced', 5e6, null]]);
  assert.deepEqual(modelChartRows(groups, 'cost').rows.map((g) => g.model), ['big', 'unpriced']);
  assert.deepEqual(modelChartRows(groups, 'tokens').rows.map((g) => g.model), ['unpriced', 'big']);
});

test('downgrade ideas: the cheapest priced model of the provider, saving above ten cents', () => {
  const group = (model, prompt) => ({ model, providerKey: OPENAI, tokens: tk(prompt), cost: (prompt / 1e6) * { big: 10, mid: 5, small: 1 }[model] });
  const cases = [
    // 12,500 tokens of "mid" cost 0.0625 at "mid" and 0.0125 at "small": no idea.
    [[group('mid', 12500)], []],
    // exactly 0.10 saved: no idea; 0.11: one.
    [[group('mid', 25000)], []],
    [[group('mid', 27500)], [['mid', 'small', 0.11]]],
    // "small" and "twin" tie: the first listed wins; the cheapest is never the model itself.
    [[group('big', 100000), group('small', 1e6)], [['big', 'small', 0.9]]],
    [[{ model: 'unpriced', providerKey: OPENAI, tokens: tk(1e9), cost: null }], []],
  ];
  for (const [groups, ideas] of cases) {
    assert.deepEqual(downgradeIdeas(groups).map((i) => [i.from, i.to, i.saving]), ideas, JSON.stringify(groups.map((g) => g.model)));
  }
  const many = downgradeIdeas([group('mid', 1e6), group('big', 1e6)]);
  assert.deepEqual(many.map((i) => [i.from, i.saving]), [['big', 9], ['mid', 4]]);
  assert.match(ideasHtml(many), /^<div>💡 降级建议:<\/div><span class="suggest-chip">big → small · 可省约 \$9\.00 <button[^>]+data-downgrade="0"/);
  assert.equal(ideasHtml([]), '💡 当前无明显可省的降级机会');
});

test('a downgrade idea more than one quality tier down says so', () => {
  setCurrentLang('en');
  const cases = [
    ['gpt-4o', 'gpt-5-nano', { from: 'Flagship', to: 'Economy' }],
    ['gpt-4o', 'gpt-4-turbo', null],
    ['gpt-4-turbo', 'gpt-4o-mini', null],
    ['claude-3-opus-latest', 'llama3:8b', { from: 'Flagship', to: 'Local · $0' }],
  ];
  for (const [from, to, skips] of cases) assert.deepEqual(skippedTier(from, to), skips, `${from} → ${to}`);
  const html = ideasHtml([{ from: 'gpt-4o', to: 'gpt-5-nano', providerKey: OPENAI, saving: 2, skips: skippedTier('gpt-4o', 'gpt-5-nano') }]);
  assert.match(html, /gpt-4o → gpt-5-nano · <span class="tier-skip">⚠ skips a tier: Flagship → Economy<\/span> · save ~ \$2\.00/);
  setCurrentLang('zh');
});
