// The billing reports centre in real Chromium against the real backend: its
// empty state and refusals, a report's note in the page's language, and
// against the real n8n peer a report of the seeded runs, its detail, its CSV
// bytes and the year's months.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { usePage } from './page_fixture.mjs';
import { connection, peer, withPeer } from './peer_run.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { saveScreenshot } from '../support/browser.mjs';

const fixture = usePage();

const toastText = (page) => page.locator('#toast').innerText();

async function tableRows(page, index) {
  return page.locator('#report-detail-body table.exec-mini').nth(index).evaluate((table) =>
    [...table.querySelectorAll('tr')].slice(1).map((tr) => [...tr.cells].map((td) => td.textContent)),
  );
}

function parseCsv(text) {
  return text.split('\n').map((line) => (line === '' ? [] : line.slice(1, -1).split('","').map((f) => f.replaceAll('""', '"'))));
}

const fmtTokens = (n) => (n >= 1e6 ? (n / 1e6).toFixed(1) + 'M' : n >= 1e3 ? (n / 1e3).toFixed(1) + 'k' : String(Math.round(n)));

test('without reports: empty list and strip; refusals keep the page as it was', async () => {
  const page = await fixture.openIdle();
  await page.locator('#reports-list', { hasText: '暂无报告 — 选择周期点「生成报告」' }).waitFor();
  assert.equal(await page.locator('#report-year-strip .report-chip.empty').count(), 12);
  assert.match(await page.locator('#report-year-strip .report-chip.total').innerText(), /年度总计 \$0\.00$/);

  await page.selectOption('#report-period', 'custom-month');
  assert.equal(await page.locator('#report-month').isVisible(), true);
  await page.fill('#report-month', '');
  await page.click('#btn-gen-report');
  await page.locator('#toast', { hasText: '请选择月份' }).waitFor();

  // No n8n connection: the backend refuses, the button comes back.
  await page.selectOption('#report-period', '7d');
  assert.equal(await page.locator('#report-month').isVisible(), false);
  await page.click('#btn-gen-report');
  await page.locator('#toast', { hasText: '生成报告失败：' }).waitFor();
  assert.equal(await page.locator('#btn-gen-report').isEnabled(), true);
  assert.equal(await page.locator('#btn-gen-report').innerText(), '📊 生成报告');

  // The settings dialog opens whatever the service answers.
  await page.click('#btn-report-settings');
  await page.locator('#modal-report-settings:not(.hidden)').waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#modal-report-settings').isHidden(), true);
  await page.close();
});

const LC = '@n8n/n8n-nodes-langchain';
const agentWorkflow = {
  id: 'wf-a', name: 'Alpha Support', active: true, updatedAt: '2025-03-01T00:00:00.000Z', settings: {},
  nodes: [
    { name: 'Agent', type: `${LC}.agent`, typeVersion: 3, position: [300, 0], parameters: {} },
    { name: 'Model', type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [300, 250],
      parameters: { model: { __rl: true, mode: 'id', value: 'gpt-4o' } } },
  ],
  connections: { Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] } },
};

let fakeN8n;
before(async () => {
  fakeN8n = await startFakeN8n({ workflows: [agentWorkflow], credentials: [] });
});
after(async () => {
  await fakeN8n?.stop();
});

// The stand-in n8n has no executions: the note says so, in the page's language.
test("a report's note is written in the language of the page that made it", async () => {
  const notes = {};
  for (const lang of ['zh', 'en']) {
    const page = await fixture.open({ ...connection(fakeN8n.url, 'key'), lang });
    await page.locator('#table-area:not(.hidden)').waitFor({ timeout: 60000 });
    await page.selectOption('#report-period', '7d');
    await page.click('#btn-gen-report');
    await page.locator('#modal-report:not(.hidden)').waitFor({ timeout: 60000 });
    notes[lang] = await page.locator('#report-detail-body p.fine').last().innerText();
    if (lang === 'zh') await saveScreenshot(page, 'report-note-zh');
    await page.close();
  }
  assert.equal(notes.zh, '账本里还没有这个 n8n 实例的执行记录。');
  assert.equal(notes.en, 'The ledger holds no executions of this n8n instance yet.');
});

test('a report of the seeded runs: list, detail, CSV bytes, e-mail refusal, the year', withPeer, async () => {
  const { workflows, executions } = peer.seed;
  const page = await fixture.open(connection(peer.url, peer.key), {
    prepare: (p) => p.clock.setFixedTime(new Date()),
  });
  await page.locator('#table-area:not(.hidden)').waitFor({ timeout: 60000 });
  await page.selectOption('#report-period', '7d');
  await page.click('#btn-gen-report');
  assert.equal(await page.locator('#btn-gen-report').isDisabled(), true);
  await page.locator('#modal-report:not(.hidden)').waitFor({ timeout: 120000 });
  assert.equal(await page.locator('#report-detail-title').innerText(), '📅 近 7 天');
  await page.locator('#reports-list .report-row').first().waitFor();
  assert.match(await page.locator('#reports-list .rtitle').first().innerText(), /近 7 天/);

  // Per workflow: the runs n8n made and the tokens the fake provider reported.
  const expected = new Map();
  for (const e of executions) {
    const name = workflows[e.role].name;
    const sum = expected.get(name) ?? { runs: 0, total: 0 };
    expected.set(name, { runs: sum.runs + 1, total: sum.total + (e.tokens?.total ?? 0) });
  }
  const shown = new Map((await tableRows(page, 0)).map(([name, runs, tokens]) => [name.replace(/ ↗$/, ''), { runs, tokens }]));
  for (const [name, { runs, total }] of expected) {
    assert.deepEqual(shown.get(name), { runs: String(runs), tokens: fmtTokens(total) }, name);
  }
  const models = await tableRows(page, 1);
  assert.ok(models.some(([model, provider]) => model === 'gpt-4o-mini' && provider === 'lmChatOpenAi'), JSON.stringify(models));
  await saveScreenshot(page, 'report-detail-peer');

  // The CSV holds exactly what the detail shows, unformatted.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btn-report-csv')]);
  assert.match(download.suggestedFilename(), /^billing-7d-\d{4}-\d{2}-\d{2}\.csv$/);
  const rows = parseCsv(readFileSync(await download.path(), 'utf8'));
  assert.deepEqual(rows[0], ['period', download.suggestedFilename().slice(8, -4)]);
  const header = rows.findIndex((r) => r[0] === 'workflow');
  const csvWorkflows = rows.slice(header + 1, rows.indexOf(rows.find((r, i) => i > header && r.length === 0)));
  assert.equal(csvWorkflows.length, shown.size);
  for (const [name, runs, total] of csvWorkflows) {
    assert.equal(String(expected.get(name)?.runs), runs, name);
    assert.equal(String(expected.get(name)?.total), total, name);
  }
  const grand = [...expected.values()].reduce((s, w) => s + w.total, 0);
  assert.deepEqual(rows[4], ['total_tokens', String(grand)]);

  // No send method is stored yet: the service says so, in the page's language.
  await page.click('#btn-report-email');
  await page.fill('#recipient-input', 'someone@example.test');
  await page.click('#btn-recipient-send');
  await page.locator('#toast', { hasText: '电邮发送失败：邮件还没设置好' }).waitFor();
  await page.click('#modal-report [data-close-report] >> nth=0');

  await page.click('#btn-gen-year');
  const month = new Date().getMonth() + 1;
  await page.locator('#toast', { hasText: `全年报告已生成 (${month} 个月)` }).waitFor({ timeout: 120000 });
  const chip = page.locator('#report-year-strip .report-chip:not(.total):not(.empty)');
  await chip.first().waitFor();
  assert.match(await chip.first().innerText(), new RegExp(`^${month}月 \\$\\d+\\.\\d{2}$`));
  await saveScreenshot(page, 'reports-panel-peer');
  await page.close();
});
