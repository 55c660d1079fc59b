// The model inventory in real Chromium against the real backend: the agent
// table over the seeded n8n, switching and saving models, bulk switch,
// the conflict guard, history restore and the CSV export. A stand-in n8n
// covers a release that refuses settings keys it returns itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { usePage } from './page_fixture.mjs';
import { connection, peer, withPeer } from './peer_run.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { pickModel } from './model_picker.mjs';
import { n8nApi } from '../peer/n8n-api.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';
const api = peer && n8nApi(peer.url, peer.key);

async function openTable(url, key, extraStorage = {}) {
  const page = await fixture.open({ ...connection(url, key), ...extraStorage });
  await page.locator('#table-area:not(.hidden)').waitFor();
  return page;
}

const rowKey = (workflowId, nodeName) => `${workflowId}|${nodeName}`;
const row = (page, workflowId, nodeName) => page.locator(`tr[data-rowkey="${rowKey(workflowId, nodeName)}"]`);

// The rows of the table as { key, order, model } in table order.
function tableRows(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('#agent-table-body tr[data-rowkey]')].map((tr) => ({
      key: tr.dataset.rowkey,
      order: tr.querySelector('.lm-order').textContent,
      model: tr.querySelector('.model-select')?.value ?? tr.querySelector('.model-locked code').textContent,
    })),
  );
}

// Scrolls until every row of the table is drawn.
function drawAllRows(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    for (let marker; (marker = document.querySelector('tr.more-rows')); await frame()) marker.scrollIntoView();
  });
}

// Narrows the table to one workflow by searching its name, as a user would
// with a long list (rows are drawn a few workflows at a time).
async function showOnly(page, workflow) {
  await page.fill('#search-input', workflow.name);
  await page.locator(`tr[data-rowkey^="${workflow.id}|"]`).first().waitFor();
  await page.waitForFunction(
    (id) => [...document.querySelectorAll('#agent-table-body tr[data-rowkey]')].every((tr) => tr.dataset.rowkey.startsWith(id + '|')),
    workflow.id,
  );
}

async function toastText(page, pattern) {
  const toast = page.locator('#toast.show');
  await toast.filter({ hasText: pattern }).waitFor();
  return toast.textContent();
}

// Workflows this file creates in the shared peer, removed afterwards.
const created = [];

async function createAgentWorkflow(label, models) {
  const openAi = peer.seed.credentials.openAi;
  const name = `${label} ${randomUUID().slice(0, 8)}`;
  const nodes = [
    { name: 'Webhook', type: 'n8n-nodes-base.webhook', typeVersion: 2, position: [0, 0], webhookId: randomUUID(),
      parameters: { httpMethod: 'POST', path: randomUUID(), responseMode: 'lastNode', options: {} } },
    { name: 'Agent', type: `${LC}.agent`, typeVersion: 3, position: [300, 0],
      parameters: { promptType: 'define', text: '={{ $json.body.prompt }}', options: {} } },
  ];
  const connections = { Webhook: { main: [[{ node: 'Agent', type: 'main', index: 0 }]] } };
  models.forEach(([nodeName, model], i) => {
    nodes.push({ name: nodeName, type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [200 + 200 * i, 250],
      parameters: { model: { __rl: true, mode: 'id', value: model }, options: {} },
      credentials: { openAiApi: { id: openAi.id, name: openAi.name } } });
    connections[nodeName] = { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] };
  });
  const workflow = await api.createWorkflow({ name, nodes, connections, settings: { executionOrder: 'v1' } });
  await api.activateWorkflow(workflow.id);
  created.push(workflow.id);
  return workflow;
}

const nodeModel = (workflow, nodeName) => workflow.nodes.find((n) => n.name === nodeName).parameters.model;

after(async () => {
  for (const id of created) await api.removeWorkflow(id);
});

let switchFlow;
let bulkFlows;
let conflictFlow;

before(async () => {
  if (!peer) return;
  switchFlow = await createAgentWorkflow('TW Switch', [['Main', 'gpt-4o'], ['Backup', 'gpt-4o-mini']]);
  bulkFlows = [
    await createAgentWorkflow('TW Bulk Shown', [['One', 'gpt-4o'], ['Two', 'gpt-4.1']]),
    await createAgentWorkflow('TW Bulk Hidden', [['Three', 'gpt-4o']]),
  ];
  conflictFlow = await createAgentWorkflow('TW Conflict', [['Only', 'gpt-4o']]);
});

test('the table lists the seeded LLM nodes with their primary and fallback order', withPeer, async () => {
  const { workflows } = peer.seed;
  const page = await openTable(peer.url, peer.key);
  await drawAllRows(page);
  const seededIds = new Set(Object.values(workflows).map((w) => w.id));
  const seeded = (rows) => rows.filter((r) => seededIds.has(r.key.split('|')[0])).sort((a, b) => a.key.localeCompare(b.key));
  const expected = (list) => list.map(([role, node, order, model]) => ({ key: rowKey(workflows[role].id, node), order, model }));
  assert.deepEqual(
    seeded(await tableRows(page)),
    seeded(expected([
      ['supportAgent', 'Primary Model', 'PRIMARY 主模型', 'gpt-4o-mini'],
      ['supportAgent', 'Fallback Model', 'FALLBACK 备用', 'gpt-4.1-mini'],
      ['summarizeChain', 'Summary Model', 'PRIMARY 主模型', 'gpt-4o'],
      ['ticketTriage', 'Classifier Model', 'PRIMARY 主模型', 'gpt-4o-mini'],
      ['ticketTriage', 'Drafting Model', 'PRIMARY 主模型', 'gpt-4o'],
      ['ticketTriage', 'Reviewer Model', 'PRIMARY 主模型', 'gpt-4o-mini'],
      ['classicOpenAi', 'Message Model', 'PRIMARY 主模型', 'gpt-4o-mini'],
      ['expressionRouter', 'Routed Model', 'PRIMARY 主模型', "={{ $json.body.model || 'gpt-4o-mini' }}"],
      ['customerDesk', 'Desk Model', 'PRIMARY 主模型', 'gpt-4o-mini'],
    ])),
  );

  await page.click('#toggle-inactive');
  // The inactive workflows arrive with a reload that starts after the click.
  const draftRows = async () => {
    await drawAllRows(page);
    return (await tableRows(page)).filter((r) => r.key.startsWith(workflows.providerDrafts.id + '|'));
  };
  let drafts = await draftRows();
  for (const until = Date.now() + 20_000; drafts.length < 3 && Date.now() < until; drafts = await draftRows()) {
    await page.waitForTimeout(200);
  }
  assert.deepEqual(
    drafts.map((r) => [r.key.split('|')[1], r.model]),
    [['Gemini Model', 'gemini-2.5-flash'], ['Claude Model', 'claude-sonnet-4-5-20250929'], ['Ollama Model', 'llama3.2:latest']],
  );
  assert.equal(await page.locator('#disabled-count').textContent(), '(1 已藏)');
  await page.close();
});

test('a model switched in a row and saved is what n8n returns; the history restores the old one', withPeer, async () => {
  const page = await openTable(peer.url, peer.key);
  await showOnly(page, switchFlow);
  const main = row(page, switchFlow.id, 'Main');
  await pickModel(main, 'gpt-4.1');
  assert.match(await main.getAttribute('class'), /dirty/);
  await main.locator('.btn-save-row').click();
  assert.equal(await toastText(page, '已写回'), `💾 已写回 n8n：1 处改动，${switchFlow.name}`);
  await page.locator(`tr.dirty`).first().waitFor({ state: 'detached' });

  const stored = await api.getWorkflow(switchFlow.id);
  assert.deepEqual(nodeModel(stored, 'Main'), { __rl: true, value: 'gpt-4.1', cachedResultName: 'gpt-4.1', mode: 'id' });
  assert.deepEqual(nodeModel(stored, 'Backup'), nodeModel(switchFlow, 'Backup'));

  await page.click('#btn-history');
  const entry = page.locator('.history-row', { hasText: switchFlow.name });
  await entry.waitFor();
  assert.match(await entry.textContent(), /Main.*🤖.*gpt-4o.*→.*gpt-4\.1/s);
  await entry.locator('[data-rollback]').click();
  assert.match(await toastText(page, '↩'), /已加入待保存: gpt-4o$/);
  assert.equal(await page.locator('#pending-count').textContent(), '1');
  assert.equal(await main.locator('select.model-select').inputValue(), 'gpt-4o');
  await page.close();
});

test('a bulk switch by account stages only the visible rows', withPeer, async () => {
  const [shown, hidden] = bulkFlows;
  const page = await openTable(peer.url, peer.key);
  await showOnly(page, shown);
  const account = `lmChatOpenAi|${peer.seed.credentials.openAi.id}`;
  await page.selectOption('#bulk-account', account);
  assert.equal(await page.locator('#bulk-count').textContent(), '2');
  await page.selectOption('#bulk-model', 'o3-mini');
  await page.click('#btn-bulk-apply');
  assert.match(await toastText(page, '📦'), /已把 2 行加入待保存：o3-mini/);

  await showOnly(page, hidden);
  assert.equal(await page.locator('tr.dirty').count(), 0);
  assert.equal(await page.locator('#pending-count').textContent(), '2');
  await showOnly(page, shown);
  assert.equal(await page.locator('tr.dirty').count(), 2);
  await page.close();
});

test('a workflow changed in n8n after loading is skipped and its row stays marked', withPeer, async () => {
  const page = await openTable(peer.url, peer.key);
  await showOnly(page, conflictFlow);
  const only = row(page, conflictFlow.id, 'Only');
  await pickModel(only, 'gpt-4o-mini');

  const current = await api.getWorkflow(conflictFlow.id);
  const { name, nodes, connections, settings } = current;
  await api.call('PUT', `/workflows/${conflictFlow.id}`, { name: name + ' (edited)', nodes, connections, settings });

  await only.locator('.btn-save-row').click();
  assert.match(await toastText(page, '已跳过'), /^⏭ 已跳过 .*：在你打开后已在 n8n 中被修改/);
  assert.match(await only.getAttribute('class'), /dirty/);
  assert.equal(await page.locator('#pending-count').textContent(), '1');
  const after = await api.getWorkflow(conflictFlow.id);
  assert.deepEqual(nodeModel(after, 'Only'), nodeModel(conflictFlow, 'Only'));
  await page.close();
});

test('the CSV export writes the shown rows under the fixed columns', withPeer, async () => {
  const [shown] = bulkFlows;
  const page = await openTable(peer.url, peer.key);
  await showOnly(page, shown);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-export')]);
  assert.equal(download.suggestedFilename(), 'n8n-llm-agents.csv');
  const lines = readFileSync(await download.path(), 'utf8').split('\n');
  assert.equal(
    lines[0],
    '\uFEFF"workflow","agent","provider","account","credential","model","order","tier","node_tokens","node_est_cost_usd","workflow_runs","workflow_tokens","workflow_est_cost_usd","period","active"',
  );
  const rows = lines.slice(1).map((line) => JSON.parse(`[${line}]`));
  const credential = peer.seed.credentials.openAi.name;
  assert.deepEqual(
    rows.map((r) => [r[0], r[1], r[2], r[3], r[4], r[6], r[14]]),
    [
      [shown.name, 'Agent', 'OpenAI', credential, credential, 'Primary', 'active'],
      [shown.name, 'Agent', 'OpenAI', credential, credential, 'Fallback', 'active'],
    ],
  );
  assert.deepEqual(rows.map((r) => [r[5], r[7]]), [['gpt-4o', '旗舰款'], ['gpt-4.1', '旗舰款']]);
  await page.close();
});

// A release that returns settings keys it refuses on update.
function fakeWorkflow(id, settings) {
  return {
    id,
    name: `Fake ${id}`,
    active: true,
    updatedAt: '2025-01-01T00:00:00.000Z',
    settings,
    nodes: [
      { name: 'Hook', type: 'n8n-nodes-base.webhook', parameters: {} },
      { name: 'Agent', type: `${LC}.agent`, parameters: {} },
      { name: 'Model', type: `${LC}.lmChatOpenAi`, parameters: { model: 'gpt-4o' }, credentials: { openAiApi: { id: 'c1', name: 'Team' } } },
    ],
    connections: {
      Hook: { main: [[{ node: 'Agent', type: 'main', index: 0 }]] },
      Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] },
    },
  };
}

test('a settings refusal is retried once with the keys every release accepts', async () => {
  const refused = fakeWorkflow('refusing', { executionOrder: 'v1', binaryMode: 'separate', errorWorkflowId: 'E1', timezone: 'UTC' });
  const plain = fakeWorkflow('plain', { executionOrder: 'v1' });
  const n8n = await startFakeN8n({ workflows: [refused, plain], credentials: [{ id: 'c1', name: 'Team', type: 'openAiApi' }] });
  try {
    const page = await openTable(n8n.url, 'fake-key');
    const picker = row(page, 'plain', 'Model').locator('select.model-select');
    await picker.click();
    const groups = await picker.evaluate((select) => [...select.querySelectorAll('optgroup')].map((g) => g.label));
    assert.deepEqual(groups, ['🔑 Team 在用', '基础清单']);
    await page.keyboard.press('Escape');
    for (const id of ['refusing', 'plain']) {
      await pickModel(row(page, id, 'Model'), 'gpt-4.1');
    }
    await page.click('#btn-review');
    await page.click('#btn-review-confirm');
    assert.equal(await toastText(page, '已写回'), '💾 已写回 n8n：2 处改动，Fake refusing、Fake plain');
    await page.locator('#modal-review.hidden').waitFor({ state: 'attached' });

    const puts = (id) => n8n.requests.filter((r) => r.method === 'PUT' && r.path.endsWith('/' + id)).map((r) => r.body.settings);
    assert.deepEqual(puts('refusing'), [
      { executionOrder: 'v1', errorWorkflow: 'E1', timezone: 'UTC', binaryMode: 'separate' },
      { executionOrder: 'v1', errorWorkflow: 'E1', timezone: 'UTC' },
    ]);
    assert.deepEqual(puts('plain'), [{ executionOrder: 'v1' }]);
    for (const id of ['refusing', 'plain']) assert.equal(n8n.workflow(id).nodes[2].parameters.model, 'gpt-4.1');
    await page.close();
  } finally {
    await n8n.stop();
  }
});

test('a long list draws a few workflows first and the rest while scrolling', async () => {
  const many = Array.from({ length: 40 }, (_, i) => fakeWorkflow(`wf${String(i).padStart(2, '0')}`, {}));
  const n8n = await startFakeN8n({ workflows: many, credentials: [] });
  try {
    const page = await openTable(n8n.url, 'fake-key');
    // Pages are added while the end of the drawn rows is near the viewport.
    await page.waitForTimeout(500);
    const drawn = await page.locator('td.wf-group').count();
    assert.ok(drawn > 0 && drawn < many.length, `drawn before scrolling: ${drawn} workflows`);
    assert.match(await page.locator('#table-fine').textContent(), /显示 40 条工作流/);
    await drawAllRows(page);
    assert.equal(await page.locator('td.wf-group').count(), many.length);
    assert.equal(await page.locator('tr.more-rows').count(), 0);
    await page.close();
  } finally {
    await n8n.stop();
  }
});

test('leaving the page asks first only while edits are pending', async () => {
  const n8n = await startFakeN8n({ workflows: [fakeWorkflow('plain', { executionOrder: 'v1' })], credentials: [] });
  try {
    const asked = async (stage) => {
      const page = await openTable(n8n.url, 'fake-key');
      const picker = row(page, 'plain', 'Model').locator('select.model-select');
      await picker.click();
      await page.keyboard.press('Escape');
      if (stage) await picker.selectOption('o3');
      let dialog = null;
      page.once('dialog', (d) => {
        dialog = d.type();
        d.accept();
      });
      await page.close({ runBeforeUnload: true });
      await page.waitForEvent('close');
      return dialog;
    };
    assert.equal(await asked(true), 'beforeunload');
    assert.equal(await asked(false), null);
  } finally {
    await n8n.stop();
  }
});

test('the pricing editor refuses bad rows, saves the rows and restores the base table', async () => {
  const page = await fixture.open();
  // Without a connection the page asks for one first.
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  await page.keyboard.press('Escape');
  await page.click('#btn-pricing');
  const rows = page.locator('#pricing-rows tr');
  const baseRows = await rows.count();
  await page.click('#btn-pricing-add');
  const added = rows.last();
  await added.locator('.price-in').fill('1');
  await page.click('#btn-pricing-save');
  assert.equal(await toastText(page, '有行没填'), '有行没填模型名/匹配词');

  await added.locator('.price-kind').selectOption('exact');
  await added.locator('.price-name').fill('my-model');
  await added.locator('.price-out').fill('4');
  await page.fill('#pricing-filter', 'my-model');
  assert.equal(await page.locator('#pricing-rows tr:not(.hidden)').count(), 1);
  await page.click('#btn-pricing-save');
  await toastText(page, '💲 价格表已保存');
  const saved = await (await fetch(fixture.backend.url + '/api/pricing')).json();
  assert.deepEqual(saved.exact['my-model'], { in: 1, out: 4 });
  assert.equal(saved.rules.length + Object.keys(saved.exact).length, baseRows + 1);

  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#btn-pricing');
  await page.click('#btn-pricing-reset');
  await toastText(page, '💲 已恢复默认价格表');
  const restored = await (await fetch(fixture.backend.url + '/api/pricing')).json();
  assert.equal(restored.exact['my-model'], undefined);
  await page.close();
});
