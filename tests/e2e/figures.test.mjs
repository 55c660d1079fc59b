// What the page shows is what happened, in real Chromium against the real
// backend and a stand-in n8n that serves executions with their token usage:
// each row's own tokens and cost (table, CSV, review estimate), a save that
// names what it wrote and skipped, comparisons like for like, and the report
// settings in the page's own zone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { usePage } from './page_fixture.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { llmExecution } from './llm_execution.mjs';
import { pickModel } from './model_picker.mjs';
import { startBrowser } from '../support/browser.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';
const CREDENTIAL = { openAiApi: { id: 'c1', name: 'Team' } };

// Agents and their chat models: [agent, model node, model].
function workflowOf(id, name, agents) {
  const nodes = [{ name: 'Hook', type: 'n8n-nodes-base.webhook', typeVersion: 2, position: [0, 0], parameters: {} }];
  const connections = { Hook: { main: [agents.map(([agent]) => ({ node: agent, type: 'main', index: 0 }))] } };
  agents.forEach(([agent, node, model], index) => {
    nodes.push({ name: agent, type: `${LC}.agent`, typeVersion: 3, position: [300, index * 300], parameters: {} });
    nodes.push({ name: node, type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [300, index * 300 + 200],
      parameters: { model: { __rl: true, mode: 'id', value: model } }, credentials: CREDENTIAL });
    connections[node] = { ai_languageModel: [[{ node: agent, type: 'ai_languageModel', index: 0 }]] };
  });
  return { id, name, active: true, updatedAt: '2026-01-01T00:00:00.000Z', settings: {}, nodes, connections };
}

const triage = workflowOf('wf-triage', 'Ticket Triage', [
  ['Triage Agent', 'Triage Model', 'gpt-4o'],
  ['Reply Agent', 'Reply Model', 'gpt-4o-mini'],
]);
const alpha = workflowOf('wf-alpha', 'Alpha Bot', [['Agent', 'Model', 'gpt-4o']]);
const beta = workflowOf('wf-beta', 'Beta Bot', [['Agent', 'Model', 'gpt-4o']]);

// The page runs in UTC (see the browser fixture); so do these dates.
const now = new Date();
const [y, m, d] = [now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()];
const iso = (ms) => new Date(ms).toISOString().slice(0, 10);
const firstOfMonth = Date.UTC(y, m, 1);
const previousFirst = Date.UTC(y, m - 1, 1, 12);
const previousLast = Date.UTC(y, m, 0, 12);
// Each run: Triage Model 100k in + 50k out on gpt-4o ($0.75), Reply Model
// 200k in + 100k out on gpt-4o-mini ($0.09).
const calls = [
  { node: 'Triage Model', model: 'gpt-4o', prompt: 100000, completion: 50000 },
  { node: 'Reply Model', model: 'gpt-4o-mini', prompt: 200000, completion: 100000 },
];
const executions = [
  llmExecution(1, triage, new Date(previousFirst).toISOString(), calls),
  llmExecution(2, triage, new Date(previousLast).toISOString(), calls),
  ...[3, 4, 5].map((id) => llmExecution(id, triage, new Date(now.getTime() - id * 20000).toISOString(), calls)),
];

let n8n;
before(async () => {
  n8n = await startFakeN8n({ workflows: [triage, alpha, beta], credentials: [{ id: 'c1', name: 'Team', type: 'openAiApi' }], executions });
});
after(async () => {
  await n8n?.stop();
});

async function openTable(options = {}) {
  const storage = { 'n8n_instances.v1': JSON.stringify([{ name: 'test', url: n8n.url, key: 'key' }]), lang: 'en' };
  const page = await fixture.open(storage, options);
  await page.locator('#table-area:not(.hidden)').waitFor();
  return page;
}

const row = (page, workflowId, node) => page.locator(`tr[data-rowkey="${workflowId}|${node}"]`);

async function showOnly(page, name) {
  await page.fill('#search-input', name);
  await page.waitForFunction(
    (text) => [...document.querySelectorAll('#agent-table-body tr[data-rowkey]')].every((tr) => tr.textContent.includes(text)),
    name,
  );
}

// Waits until the statistics of the triage workflow are in the table.
async function triageFigures(page) {
  await showOnly(page, 'Ticket Triage');
  await page.locator('.wf-stats', { hasText: '$2.52' }).waitFor();
  return page.$$eval('#agent-table-body tr[data-rowkey]', (rows) =>
    rows.map((tr) => ({
      key: tr.dataset.rowkey,
      tokens: tr.querySelector('.node-tokens').innerText,
      cost: tr.querySelector('.cost-cell').innerText,
      runs: tr.querySelector('.wf-runs')?.innerText.split('\n')[0] ?? null,
    })),
  );
}

test('each row shows its own node\'s tokens and cost; the workflow\'s totals stand once, labelled', async () => {
  const page = await openTable();
  assert.deepEqual(await triageFigures(page), [
    { key: 'wf-triage|Triage Model', tokens: '450.0k', cost: '$2.25', runs: '3' },
    { key: 'wf-triage|Reply Model', tokens: '900.0k', cost: '$0.27', runs: null },
  ]);
  assert.match(await page.locator('.wf-stats').innerText(), /^Workflow total: ⚡ 3 runs · 🪙 1\.4M · \$2\.52/);
  assert.equal(await page.locator('th[data-sort="runs"]').innerText(), 'Runs ↕');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export')]);
  const text = readFileSync(await download.path(), 'utf8');
  assert.ok(text.startsWith('\uFEFF'), 'a byte-order mark');
  const [head, ...lines] = text.slice(1).split('\n').map((line) => JSON.parse(`[${line}]`));
  const pick = (r) => Object.fromEntries(['model', 'provider', 'node_tokens', 'node_est_cost_usd', 'workflow_runs', 'workflow_tokens', 'workflow_est_cost_usd', 'period'].map((c) => [c, r[head.indexOf(c)]]));
  const period = `${iso(firstOfMonth)} – ${iso(Date.UTC(y, m, d))}`;
  assert.deepEqual(lines.map(pick), [
    { model: 'gpt-4o', provider: 'OpenAI', node_tokens: '450000', node_est_cost_usd: '2.2500', workflow_runs: '3', workflow_tokens: '1350000', workflow_est_cost_usd: '2.5200', period },
    { model: 'gpt-4o-mini', provider: 'OpenAI', node_tokens: '900000', node_est_cost_usd: '0.2700', workflow_runs: '', workflow_tokens: '', workflow_est_cost_usd: '', period },
  ]);

  // The review prices the change on the node's own 600k in + 300k out.
  await pickModel(row(page, 'wf-triage', 'Reply Model'), 'gpt-4o');
  await page.click('#btn-review');
  assert.match(await page.locator('#review-list').innerText(), /Reply Model gpt-4o-mini → gpt-4o · ~\$0\.27 → \$4\.50/);
  await page.click('#btn-review-discard');
  await page.close();
});

test('a save names what it wrote and what it skipped because n8n changed it, and never says all saved', async () => {
  const page = await openTable();
  await showOnly(page, 'Bot');
  await pickModel(row(page, 'wf-alpha', 'Model'), 'gpt-4o-mini');
  await pickModel(row(page, 'wf-beta', 'Model'), 'gpt-4o-mini');
  // Someone saves Beta Bot in n8n after the page loaded it.
  n8n.workflow('wf-beta').updatedAt = '2026-06-01T00:00:00.000Z';

  await page.click('#btn-review');
  await page.click('#btn-review-confirm');
  const toast = page.locator('#toast.show.error');
  await toast.waitFor();
  assert.equal(
    await toast.textContent(),
    '💾 Written to n8n: 1 change(s) in Alpha Bot · ⏭ Skipped Beta Bot: changed in n8n after you opened it (reload, then edit again)',
  );
  assert.equal(n8n.workflow('wf-alpha').nodes.find((n) => n.name === 'Model').parameters.model.value, 'gpt-4o-mini');
  assert.equal(n8n.workflow('wf-beta').nodes.find((n) => n.name === 'Model').parameters.model.value, 'gpt-4o');
  assert.match(await row(page, 'wf-beta', 'Model').getAttribute('class'), /dirty/, 'the skipped change stays pending');
  // Still the same message a while later: nothing replaced it.
  await page.waitForTimeout(1500);
  assert.match(await page.locator('#toast.show').textContent(), /Skipped Beta Bot/);
  await page.close();
});

test('comparisons: the same days of the month before, "new" without earlier data, a backwards range refused', async () => {
  const customData = [];
  const page = await openTable({
    prepare: async (p) => p.on('request', (r) => r.url().includes('/api/usage/custom-data') && customData.push(r.url())),
  });
  await page.locator('#sum-runs', { hasText: /^3$/ }).waitFor();
  await page.locator('#stats-progress').waitFor({ state: 'hidden' }).catch(() => {});
  await page.waitForTimeout(800);
  assert.equal(customData.length, 1, 'the custom-data panel asks once per load: ' + customData.join(' '));
  // The 1st of last month is inside the cut previous period, its last day is not.
  const cutEnd = Math.min(Date.UTC(y, m - 1, d + 1), firstOfMonth);
  const monthDone = new Date(Date.UTC(y, m, d + 1)).getUTCDate() === 1;
  const partial = !monthDone && cutEnd < firstOfMonth;
  const expected = partial
    ? `This month · executions · ▲200% (vs ${iso(previousFirst)} – ${iso(cutEnd - 86400000)})`
    : 'This month · executions · ▲50%';
  assert.equal(await page.locator('#sum-runs-d').textContent(), expected);

  await page.selectOption('#range-select', '6m');
  await page.locator('#sum-runs', { hasText: /^5$/ }).waitFor();
  assert.match(await page.locator('#sum-runs-d').textContent(), / · new \(no data in the period before\)$/);

  await page.selectOption('#range-select', 'custom');
  await page.fill('#range-custom-start', '2026-10-01');
  await page.fill('#range-custom-end', '2026-10-30');
  await page.fill('#range-custom-start', '2026-10-31');
  const toast = page.locator('#toast.show.error');
  await toast.waitFor();
  assert.equal(await toast.textContent(), 'The end date lies before the start date: 2026-10-31 → 2026-10-30; the range is unchanged');
  assert.deepEqual(
    [await page.inputValue('#range-custom-start'), await page.inputValue('#range-custom-end')],
    ['2026-10-01', '2026-10-30'],
  );
  await page.close();
});

test('report settings start in the page\'s own zone, show it for every frequency, and say when budgets are checked', async () => {
  // The browser fixture pins UTC; this browser runs where the user is.
  const denver = await startBrowser({ timezoneId: 'America/Denver' });
  const page = await denver.context.newPage();
  await page.goto(fixture.backend.url + '/api/pricing/base');
  await page.evaluate((instances) => localStorage.setItem('n8n_instances.v1', instances) || localStorage.setItem('lang', 'en'),
    JSON.stringify([{ name: 'test', url: n8n.url, key: 'key' }]));
  await page.goto(fixture.backend.url + '/');
  await page.locator('#table-area:not(.hidden)').waitFor();
  await page.click('#btn-report-settings');
  await page.locator('#modal-report-settings:not(.hidden)').waitFor();
  assert.equal(await page.inputValue('#rs-tz'), 'America/Denver');
  for (const frequency of ['daily', 'weekly', 'monthly']) {
    await page.selectOption('#rs-frequency', frequency);
    assert.ok(await page.locator('#rs-tz').isVisible(), frequency);
  }
  assert.equal(
    await page.locator('#rs-budget-check').textContent(),
    'Budgets are checked after every collection round: a changed cap is checked within 1 min, and an alert goes out if it is exceeded',
  );
  await denver.stop();
});
