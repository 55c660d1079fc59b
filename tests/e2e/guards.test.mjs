// The Guards section in real Chromium against the real backend: the rule
// form's rows follow the chosen scope, measure and action, a bad field shows
// the form's fault where the backtest goes, the backtest over the last 30 days
// follows what is typed (over the seeded runs under the n8n peer, else over a
// ledger without history), a saved rule is listed and switched off and on from
// its card; and under the peer a real trip: a scheduled workflow that spends is
// stopped by the guard, the red banner names it, and Undo starts it again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { connection, peer, withPeer } from './peer_run.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { saveScreenshot } from '../support/browser.mjs';
import { n8nApi } from '../peer/n8n-api.mjs';
import { scheduledChain } from '../peer/scheduled_chain.mjs';

// Rounds every 5 seconds, so that a trip follows a run within seconds.
const fixture = usePage({ backend: { env: { TOKENWARDEN_COLLECT_SECONDS: '5' } } });
const api = peer && n8nApi(peer.url, peer.key);

let standIn;
before(async () => {
  if (!peer) standIn = await startFakeN8n({ workflows: [], credentials: [] });
});
after(async () => {
  await standIn?.stop();
});
const n8nTarget = () => (peer ? { url: peer.url, key: peer.key } : { url: standIn.url, key: 'key' });

const backendJson = async (path, init) => (await fetch(fixture.backend.url + path, init)).json();

// Opens the page on the n8n of this run and waits until the backend stores it
// as a connection (the guard form offers the stored ones).
async function openConnected() {
  const { url, key } = n8nTarget();
  const page = await fixture.open(connection(url, key));
  // The stand-in n8n has no workflows: the page says so instead of a table.
  await page.locator('#table-area:not(.hidden), #state-empty:not(.hidden)').first().waitFor({ timeout: 60000 });
  await page.waitForFunction(async () => (await (await fetch('/api/connections')).json()).length > 0);
  await page.locator('#guards-panel:not(.hidden)').waitFor();
  return page;
}

async function openNewRule(page) {
  await page.click('#btn-guard-add');
  await page.locator('#modal-guard:not(.hidden)').waitFor();
  await page.locator('#g-connection option').first().waitFor({ state: 'attached' });
}

const backtestLine = (page) => page.locator('#g-backtest');

// Waits until the backtest line reads exactly `text`.
async function backtestReads(page, text, timeout = 10000) {
  await page.waitForFunction((want) => document.getElementById('g-backtest').innerText.split('\n')[0] === want, text, { timeout });
}

// How many times the rule would have tripped over the last 30 days, as the
// backend answers for the stored connection.
async function backtestCount(rule) {
  const to = new Date();
  const from = new Date(to.getTime() - 30 * 24 * 3600 * 1000);
  const reply = await backendJson('/api/guards/backtest', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ rule, from: from.toISOString(), to: to.toISOString() }),
  });
  return reply.count;
}

test('the rule form: rows per type, faults in place of the backtest, a backtest as you type, save and switch', async () => {
  const page = await openConnected();
  await openNewRule(page);

  // Each choice shows its own rows and hides the others'.
  const rows = ['#g-workflow-row', '#g-custom-row', '#g-window-row', '#g-threshold-row', '#g-spike-row', '#g-model-row'];
  const cases = [
    ['#g-scope-type', 'instance', ['#g-window-row', '#g-threshold-row']],
    ['#g-scope-type', 'customData', ['#g-custom-row', '#g-window-row', '#g-threshold-row']],
    ['#g-scope-type', 'workflow', ['#g-workflow-row', '#g-window-row', '#g-threshold-row']],
    ['#g-measure-type', 'tokens', ['#g-workflow-row', '#g-window-row', '#g-threshold-row']],
    ['#g-measure-type', 'spike', ['#g-workflow-row', '#g-spike-row']],
    ['#g-measure-type', 'cost', ['#g-workflow-row', '#g-window-row', '#g-threshold-row']],
    ['#g-action-type', 'switchModel', ['#g-workflow-row', '#g-window-row', '#g-threshold-row', '#g-model-row']],
    ['#g-action-type', 'deactivate', ['#g-workflow-row', '#g-window-row', '#g-threshold-row']],
    ['#g-action-type', 'notify', ['#g-workflow-row', '#g-window-row', '#g-threshold-row']],
  ];
  for (const [select, value, shown] of cases) {
    await page.selectOption(select, value);
    const visible = [];
    for (const row of rows) if (await page.locator(row).isVisible()) visible.push(row);
    assert.deepEqual(visible, shown, `${select} = ${value}`);
  }

  // The whole instance, any cost in a day: the seeded runs trip it, a ledger without history does not.
  await page.selectOption('#g-scope-type', 'instance');
  await page.selectOption('#g-window', '24h');
  await page.fill('#g-threshold', '0');
  await backtestReads(page, '请填写规则名称');
  const rule = {
    name: 'Any spend', connectionId: Number(await page.inputValue('#g-connection')), enabled: true, scope: { type: 'instance' },
    measure: { type: 'cost', window: '24h' }, threshold: 0, action: { type: 'notify' }, cooldownMinutes: 60,
  };
  // Under the peer, the first rounds bring the seeded runs into the ledger.
  let trips = 0;
  if (peer) {
    const deadline = Date.now() + 60000;
    while ((trips = await backtestCount(rule)) === 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 500));
    assert.ok(trips > 0, 'the seeded runs would have tripped the rule');
  }
  await page.fill('#g-name', 'Any spend');
  await backtestReads(page, `过去 30 天会触发 ${trips} 次`);
  await page.fill('#g-threshold', '-1');
  await backtestReads(page, '阈值须为不小于 0 的数');
  await page.fill('#g-threshold', '1000000');
  await backtestReads(page, '过去 30 天会触发 0 次');
  await page.fill('#g-name', '');
  await page.fill('#g-cooldown-minutes', '1.5');
  await backtestReads(page, '请填写规则名称 · 冷却时间须为 0 到 525600 之间的整数分钟');
  await page.fill('#g-name', 'Any spend');
  await page.fill('#g-cooldown-minutes', '60');
  await page.fill('#g-threshold', '0');
  await backtestReads(page, `过去 30 天会触发 ${trips} 次`);
  await saveScreenshot(page, 'guard-form-backtest');

  // Saved: listed with its switch on; the switch turns it off and on again in the backend.
  await page.click('#btn-guard-save');
  await page.locator('#toast', { hasText: '守卫规则已保存' }).waitFor();
  assert.equal(await page.locator('#modal-guard').isHidden(), true);
  const card = page.locator('#guard-rules .guard-rule', { hasText: 'Any spend' });
  await card.waitFor();
  assert.match(await card.innerText(), /整个实例 · 花费 \/ 24 小时 > \$0\.00 → 仅通知/);
  const toggle = card.locator('[data-switch-guard]');
  const stored = async () => (await backendJson('/api/guards')).find((r) => r.name === 'Any spend');
  for (const [enabled, label] of [[false, '已停用'], [true, '已启用'], [false, '已停用']]) {
    await toggle.click();
    await page.locator(`#guard-rules [data-switch-guard][aria-checked="${enabled}"]`, { hasText: label }).waitFor();
    assert.equal(await card.evaluate((el) => el.classList.contains('off')), !enabled);
    const { id, lastTrip, ...back } = await stored();
    assert.deepEqual(back, { ...rule, enabled }, `switched ${enabled ? 'on' : 'off'}`);
    assert.ok(id > 0 && lastTrip !== undefined);
  }
  await saveScreenshot(page, 'guard-rule-switched-off');
  await page.close();
});

test('a real trip: the banner names the stopped workflow, Undo starts it again', withPeer, async (t) => {
  const workflow = await api.createWorkflow(scheduledChain(`Runaway ${Date.now()}`, peer.seed.credentials.openAi));
  t.after(() => api.removeWorkflow(workflow.id));
  const page = await openConnected();

  await openNewRule(page);
  await page.fill('#g-name', 'Runaway schedule');
  await page.fill('#g-workflow-id', workflow.id);
  await page.selectOption('#g-window', '10m');
  await page.fill('#g-threshold', '0');
  await page.selectOption('#g-action-type', 'deactivate');
  await backtestReads(page, '过去 30 天会触发 0 次');
  await page.click('#btn-guard-save');
  await page.locator('#guard-rules .guard-rule', { hasText: 'Runaway schedule' }).waitFor();

  await api.activateWorkflow(workflow.id);
  const started = Date.now();
  // The page's own poll brings the trip: no reload.
  const banner = page.locator('#guard-banner:not(.hidden)');
  await banner.waitFor({ timeout: 90000 });
  console.log(`guards e2e: the banner showed ${((Date.now() - started) / 1000).toFixed(1)} s after the workflow was activated`);
  assert.equal(await banner.innerText(), `🛑 守卫已停用工作流，尚未撤销：${workflow.name}`);
  assert.equal((await api.getWorkflow(workflow.id)).active, false);
  const [r, g, b] = (await banner.evaluate((el) => getComputedStyle(el).backgroundColor)).match(/\d+/g).map(Number);
  assert.ok(r > 150 && g < 120 && b < 120, `the banner is red: rgb(${r}, ${g}, ${b})`);
  const trip = page.locator('#guard-trips .guard-trip', { hasText: 'Runaway schedule' });
  assert.match(await trip.innerText(), new RegExp(`停用工作流 · 已执行 · ${workflow.name}`));
  await saveScreenshot(page, 'guard-trip-banner');

  await trip.locator('[data-undo-trip]').click();
  await page.locator('#toast', { hasText: '已撤销' }).waitFor();
  await page.locator('#guard-banner.hidden').waitFor({ state: 'attached' });
  await trip.getByText('已撤销于 ').waitFor();
  assert.equal((await api.getWorkflow(workflow.id)).active, true);
  await page.close();
});
