import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { collectPricingRows, estimateCost, getPrice, rowCost } from '../../public/src/catalogue/pricing.js';
import { EMPTY_PRICING, setPricing } from '../../public/src/state/price_table.js';

const DEFAULT_TABLE = JSON.parse(readFileSync(new URL('../../public/pricing.json', import.meta.url)));

beforeEach(() => {
  applyBaseCatalogue({});
  setPricing(DEFAULT_TABLE);
  setCurrentLang('zh');
});

const price = (model, provider = 'lmChatOpenAi') => {
  const p = getPrice(model, provider);
  return p && [p.in, p.out];
};

test('price lookup under the default table', () => {
  const cases = [
    ['gpt-4o-mini', 'lmChatOpenAi', [0.15, 0.6]],
    ['GPT-4o-mini', 'lmChatOpenAi', [0.15, 0.6]],
    ['gpt-4o-mini-2024-07-18', 'lmChatOpenAi', [0.25, 2.0]],
    ['o3-mini', 'lmChatOpenAi', [0.25, 2.0]],
    ['gpt-4-turbo', 'lmChatOpenAi', [10.0, 30.0]],
    ['gpt-4o-2024-08-06', 'lmChatOpenAi', [2.5, 10.0]],
    ['gemini-2.5-flash', 'lmChatGoogleGemini', [0.25, 2.0]],
    ['gemini-2.5-pro', 'lmChatGoogleGemini', [0.25, 2.0]],
    ['models/gemini-2.5-pro', 'lmChatGoogleGemini', [0.25, 2.0]],
    ['gemini-2.5-flash-lite', 'lmChatGoogleGemini', [0.075, 0.3]],
    ['gpt-5', 'lmChatOpenAi', [1.25, 10.0]],
    ['gpt-5-chat-latest', 'lmChatOpenAi', null],
    ['gpt-5.1', 'lmChatOpenAi', null],
    ['gpt-4.1', 'lmChatOpenAi', [10.0, 30.0]],
    ['gpt-4.1-mini', 'lmChatOpenAi', [0.25, 2.0]],
    ['deepseek/deepseek-r1:free', 'lmChatOpenRouter', [0, 0]],
    ['claude-opus-free', 'lmChatAnthropic', [0, 0]],
    ['free', 'lmChatOpenRouter', [0, 0]],
    ['claude-opus-freeform', 'lmChatAnthropic', [15.0, 75.0]],
    ['my-custom-local', 'lmChatOllama', [0, 0]],
    ['deepseek-r1:14b', 'lmChatOllama', [0.27, 1.1]],
    ['totally-unknown', 'lmChatOpenAi', null],
    ['', 'lmChatOpenAi', null],
    ['constructor', 'lmChatOpenAi', null],
  ];
  for (const [model, provider, want] of cases) assert.deepEqual(price(model, provider), want, model);
});

test('exact entries beat the free tag; keys and keywords match whatever their case', () => {
  setPricing({
    exact: { 'x:free': { in: 1, out: 2 }, 'Big-Model': { in: 9, out: 9 } },
    rules: [{ match: 'Sonnet', in: 3, out: 15 }],
  });
  assert.deepEqual(price('x:free'), [1, 2]);
  assert.deepEqual(price('big-model'), [9, 9]);
  assert.deepEqual(price('Claude-SONNET'), [3, 15]);
  setPricing({ exact: { 'Big-Model': { in: 1, out: 1 } }, rules: [] });
  assert.deepEqual(price('BIG-model'), [1, 1], 'a new table is looked up afresh');
});

test('a table missing its parts behaves as empty', () => {
  for (const table of [EMPTY_PRICING, { error: 'boom', message: 'down' }]) {
    setPricing(table);
    assert.equal(price('gpt-4o'), null);
    assert.deepEqual(price('llama3:free'), [0, 0]);
    assert.deepEqual(price('anything', 'lmChatOllama'), [0, 0]);
  }
});

test('estimateCost multiplies prompt and completion by their prices', () => {
  const tokens = { total: 2_500_000, prompt: 2_000_000, completion: 500_000 };
  assert.equal(estimateCost(tokens, 'gpt-4o', 'lmChatOpenAi'), 10);
  assert.equal(estimateCost(tokens, 'nothing-known', 'lmChatOpenAi'), null);
  assert.equal(estimateCost(null, 'gpt-4o', 'lmChatOpenAi'), null);
});

test('rowCost prices attributed tokens, else the first enabled priced node', () => {
  const llmNode = (model, disabled = false) => ({ providerKey: 'lmChatOpenAi', model, disabled });
  const workflowGroup = {
    agents: [
      { disabled: true, lmNodes: [llmNode('gpt-4o')] },
      { disabled: false, lmNodes: [llmNode('gpt-4o', true), llmNode('unpriced-x'), llmNode('gpt-4o-mini'), llmNode('gpt-5')] },
    ],
  };
  const million = { total: 2e6, prompt: 1e6, completion: 1e6 };
  const cases = [
    ['no statistics', undefined, null],
    ['statistics without tokens', { executions: 3 }, null],
    ['fallback node price', { tokens: million, byModel: [] }, 0.75],
    [
      'priced part of attributed tokens only',
      {
        tokens: million,
        byModel: [
          { model: 'mystery', providerKey: 'lmChatOpenAi', tokens: million },
          { model: 'gpt-4o', providerKey: 'lmChatOpenAi', tokens: million },
        ],
      },
      12.5,
    ],
    [
      'attribution without any price stays unpriced: calls are priced as they recorded',
      { tokens: million, byModel: [{ model: 'mystery', providerKey: 'lmChatOpenAi', tokens: million }] },
      null,
    ],
    [
      'a call that ran on Ollama is free whatever the node is today',
      { tokens: million, byModel: [{ model: 'my-local', providerKey: 'lmChatOllama', tokens: million }] },
      0,
    ],
  ];
  for (const [label, stats, want] of cases) assert.equal(rowCost(workflowGroup, stats), want, label);
  const unpriced = { agents: [{ disabled: false, lmNodes: [llmNode('unpriced-x')] }] };
  assert.equal(rowCost(unpriced, { tokens: million }), null);
});

test('collecting editor rows', () => {
  const row = (kind, name, inText = '', outText = '') => ({ kind, name, inText, outText });
  const ok = (table) => ({ table });
  const cases = [
    ['blank rows are skipped', [row('rule', '  ')], ok({ exact: {}, rules: [] })],
    ['a name with empty prices is free', [row('exact', 'm1')], ok({ exact: { m1: { in: 0, out: 0 } }, rules: [] })],
    ['price without name', [row('rule', '', '1')], { error: '有行没填模型名/匹配词' }],
    ['negative price', [row('rule', 'mini', '-1', '2')], { error: '「mini」的价格要填 ≥0 的数字' }],
    ['text price', [row('exact', 'x', 'abc')], { error: '「x」的价格要填 ≥0 的数字' }],
    [
      'later exact row wins, rules keep order, names as typed',
      [
        row('exact', 'GPT-X', '1', '2'),
        row('rule', 'mini', '0.25', '2'),
        row('exact', 'GPT-X', '3', '4'),
        row('rule', 'flash', '0.3', ' 1.2 '),
      ],
      ok({
        exact: { 'GPT-X': { in: 3, out: 4 } },
        rules: [
          { match: 'mini', in: 0.25, out: 2 },
          { match: 'flash', in: 0.3, out: 1.2 },
        ],
      }),
    ],
    [
      'cache prices a row was given stay with it',
      [{ ...row('exact', 'claude-sonnet-4-5', '3', '15'), cache: { cachedInput: 0.3, cacheWrite: 3.75, other: 1 } }],
      ok({ exact: { 'claude-sonnet-4-5': { in: 3, out: 15, cachedInput: 0.3, cacheWrite: 3.75 } }, rules: [] }),
    ],
    ['an odd model name stays a plain key', [row('exact', '__proto__', '1', '1')], ok({ exact: JSON.parse('{"__proto__":{"in":1,"out":1}}'), rules: [] })],
  ];
  for (const [label, rows, want] of cases) assert.deepEqual(collectPricingRows(rows), want, label);
  setCurrentLang('en');
  assert.deepEqual(collectPricingRows([row('rule', 'mini', '-1')]), { error: '「mini」 price must be a number ≥ 0' });
});
