// The "By customer" panel in real Chromium: hidden while the ledger knows no
// custom-data key, shown once one exists, switching keys (remembered) and
// following the range select. The workflow list comes through the real
// backend from a stand-in n8n; statistics and custom-data replies are stubbed
// in the browser at a fixed time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { saveScreenshot } from '../support/browser.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';
const NOW = Date.parse('2025-03-13T10:00:00Z');

const workflow = {
  id: 'wf-a', name: 'Alpha Support', active: true, updatedAt: '2025-03-01T00:00:00.000Z', settings: {},
  nodes: [
    { name: 'Agent', type: `${LC}.agent`, typeVersion: 3, position: [300, 0], parameters: {} },
    { name: 'Model', type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [300, 250],
      parameters: { model: { __rl: true, mode: 'id', value: 'gpt-4o' } }, credentials: { openAiApi: { id: 'c1', name: 'Fake OpenAI' } } },
  ],
  connections: { Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] } },
};

const tk = (total) => ({ total, prompt: total, completion: 0 });
const DATASET = {
  series: [{ date: '2025-03-02', runs: 4, failedRuns: 0, failedTokens: 0, tokens: tk(4000) }],
  byModelDaily: [{ date: '2025-03-02', model: 'gpt-4o', providerKey: 'lmChatOpenAi', tokens: tk(4000) }],
  monthlyRollups: [], tokens: tk(4000), cachedAt: NOW, tokensEstimated: false, fetchedTotal: 4,
};
const row = (value, runs, total, costEst, extra = {}) => ({ value, runs, failedRuns: 0, tokens: tk(total), costEst, workflows: 1, ...extra });

// What the custom-data endpoint answers: keys, and values per key and period start.
const stub = { keys: [], values: {}, requests: [] };
const VALUES = {
  customer: {
    '2025-03-01': [row('acme', 3, 3000, 2), row('(untagged)', 1, 1000, 0.5, { untagged: true })],
    '2025-02-01': [row('acme', 2, 2000, 1)],
    '2025-01-01': [row('globex', 5, 5000, 3)],
  },
  project: { '2025-03-01': [row('apollo', 4, 4000, 2.5)] },
};

async function answer(route) {
  const url = new URL(route.request().url());
  const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  if (url.pathname.startsWith('/api/stats/')) return json(DATASET);
  if (url.pathname !== '/api/usage/custom-data') return json([]);
  stub.requests.push(url.search);
  const key = url.searchParams.get('key');
  if (!key) return json({ keys: stub.keys });
  return json({ key, keys: stub.keys, values: VALUES[key]?.[url.searchParams.get('from')] ?? [] });
}

let n8n;
before(async () => {
  n8n = await startFakeN8n({ workflows: [workflow], credentials: [{ id: 'c1', name: 'Fake OpenAI', type: 'openAiApi' }] });
});
after(async () => {
  await n8n?.stop();
});

async function openStubbed() {
  const storage = { 'n8n_instances.v1': JSON.stringify([{ name: 'test', url: n8n.url, key: 'key' }]) };
  const page = await fixture.open(storage, {
    prepare: async (p) => {
      await p.clock.setFixedTime(NOW);
      for (const pattern of ['**/api/stats/**', '**/api/usage/custom-data*', '**/api/timeline?*', '**/api/running', '**/api/recent-executions?*']) {
        await p.route(pattern, answer);
      }
    },
  });
  await page.locator('#table-area:not(.hidden)').waitFor();
  return page;
}

const panelRows = (page) =>
  page.$$eval('#custom-data-rows .chart-row', (rows) => rows.map((r) => [r.querySelector('.cname').innerText, r.querySelector('.cvals').innerText]));

test('the panel shows once a key exists, switches keys and follows the range', async () => {
  const page = await openStubbed();
  await page.waitForFunction(() => document.getElementById('sp-text').textContent.includes('统计完成'));
  await page.waitForTimeout(600);
  assert.ok(stub.requests.includes(''), 'the keys were asked for');
  assert.equal(await page.locator('#custom-data-panel').isHidden(), true, 'hidden while no key was seen');

  stub.keys = ['customer', 'project'];
  await page.selectOption('#range-select', 'thisMonth');
  await page.locator('#custom-data-panel:not(.hidden)').waitFor();
  await page.locator('#custom-data-rows .chart-row').first().waitFor();
  assert.equal(await page.locator('#custom-data-title').innerText(), '👥 按客户 花费 · 本月');
  assert.equal(await page.inputValue('#custom-data-key'), 'customer');
  assert.deepEqual(await panelRows(page), [
    ['acme', '⚡ 3 · 🪙 3.0k · $2.00 · ▲100%'],
    ['(未打标签)', '⚡ 1 · 🪙 1.0k · $0.50 · 新（上期无数据）'],
  ]);
  assert.ok(stub.requests.includes('?key=customer&from=2025-03-01&to=2025-03-14&tz=UTC'));
  assert.ok(stub.requests.includes('?key=customer&from=2025-02-01&to=2025-02-14&tz=UTC'), 'the same days of the previous month');
  assert.match(await page.locator('#custom-data-hint').innerText(), /\$execution\.customData\.set\('customer', 'acme'\)/);
  await saveScreenshot(page, 'custom-data-panel');

  await page.selectOption('#custom-data-key', 'project');
  await page.waitForFunction(() => document.querySelector('#custom-data-rows .cname')?.innerText === 'apollo');
  assert.equal(await page.evaluate(() => localStorage.getItem('custom-data-key')), 'project');

  await page.selectOption('#custom-data-key', 'customer');
  await page.waitForFunction(() => document.querySelector('#custom-data-rows .cname')?.innerText === 'acme');
  await page.selectOption('#range-select', 'lastMonth');
  await page.waitForFunction(() => document.querySelector('#custom-data-rows .cname')?.innerText === 'acme' &&
    document.getElementById('custom-data-title').innerText.endsWith('上月'));
  assert.deepEqual(await panelRows(page), [['acme', '⚡ 2 · 🪙 2.0k · $1.00 · 新（上期无数据）']], 'new against nothing');
  assert.ok(stub.requests.includes('?key=customer&from=2025-02-01&to=2025-03-01&tz=UTC'));

  await page.click('#btn-lang');
  await page.waitForFunction(() => document.getElementById('custom-data-title').innerText.startsWith('👥 Cost by customer'));
  await page.close();
});
