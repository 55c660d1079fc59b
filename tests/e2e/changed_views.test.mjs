// The views of the section bar, the customer panel, the folded reports list,
// the report detail and the recipient dialog at 1280, 900 and 520 px in both
// languages: nothing runs past the window's width, and each view is saved as
// a screenshot to be looked at.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { join } from 'node:path';
import { saveScreenshot, SCREENSHOT_DIR } from '../support/browser.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';
const names = ['Customer Support Ticket Triage', 'Daily Sales Digest for the Leadership Team', 'Invoice Reader'];
const workflows = names.map((name, i) => ({
  id: 'wf-' + i, name, active: true, updatedAt: '2025-03-01T00:00:00.000Z', settings: {},
  nodes: [
    { name: 'Agent', type: `${LC}.agent`, typeVersion: 3, position: [300, 0], parameters: {} },
    { name: 'Model', type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [300, 250],
      parameters: { model: { __rl: true, mode: 'id', value: 'gpt-4o-mini' } }, credentials: { openAiApi: { id: 'c1', name: 'Team OpenAI' } } },
  ],
  connections: { Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] } },
}));
const tk = (total) => ({ total, prompt: total, completion: 0 });
const value = (name, runs, total, costEst) => ({ value: name, runs, failedRuns: 0, tokens: tk(total), costEst, workflows: 1 });
function customData(route) {
  const url = new URL(route.request().url());
  const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  const key = url.searchParams.get('key');
  if (!key) return json({ keys: ['customer'] });
  const current = url.searchParams.get('to') > new Date().toISOString().slice(0, 8) + '01';
  return json({ key, keys: ['customer'], values: current
    ? [value('Acme Industrial Holdings International', 1234, 8123456, 2), value('globex', 12, 30000, 0.5)]
    : [value('Acme Industrial Holdings International', 2400, 16000000, 4.65)] });
}
const BIG = {
  id: 'big', savedAt: '2026-03-02T10:00:00.000Z', source: 'manual',
  summary: {
    label: '2026-02', periodType: 'monthly', rangeStart: '2026-02-01T00:00:00.000Z', rangeEnd: '2026-03-01T00:00:00.000Z',
    note: '', totals: { runs: 45, tokens: tk(450), costEst: 1.5 }, byModel: [],
    workflows: Array.from({ length: 45 }, (_, i) => ({ workflowId: 'w' + i, name: 'Workflow ' + i, runs: 1, tokens: tk(10), costEst: 0.03 })),
  },
};

let n8n;
before(async () => {
  n8n = await startFakeN8n({ workflows, credentials: [{ id: 'c1', name: 'Team OpenAI', type: 'openAiApi' }] });
});
after(async () => {
  await n8n?.stop();
});

// What the window shows now, not the whole page.
const shot = (page, name) => page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
const overflow = (page) => page.evaluate(() => document.documentElement.scrollWidth - innerWidth);

test('changed views fit their width in both languages', async () => {
  for (const lang of ['zh', 'en']) {
    for (const width of [1280, 900, 520]) {
      const name = `${lang}-${width}`;
      const page = await fixture.open(
        { 'n8n_instances.v1': JSON.stringify([{ name: 'test', url: n8n.url, key: 'key' }]), lang },
        { width, height: 800, prepare: async (p) => {
          await p.route('**/api/usage/custom-data*', customData);
          await p.route('**/api/reports/big', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(BIG) }));
        } },
      );
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.locator('#table-area:not(.hidden)').waitFor();
      await page.locator('#custom-data-panel:not(.hidden) .chart-row').first().waitFor();
      await page.click('#btn-gen-year');
      await page.locator('#reports-list details.report-fold').waitFor({ timeout: 30000 });
      await page.locator('#toast.show').waitFor({ state: 'detached' }).catch(() => {});
      assert.equal(await overflow(page), 0, `${name}: page`);
      await page.evaluate(() => scrollTo(0, 0));
      await saveScreenshot(page, `page-${name}`);

      await page.click('#section-bar [data-section="custom-data-panel"]');
      await shot(page, `customers-${name}`);

      await page.evaluate(() => document.getElementById('reports-list')
        .insertAdjacentHTML('afterbegin', '<button type="button" data-view-report="big">open</button>'));
      await page.click('[data-view-report="big"]');
      await page.locator('#modal-report:not(.hidden)').waitFor();
      await page.$eval('#modal-report .modal', (modal) => (modal.scrollTop = modal.scrollHeight / 2));
      await shot(page, `report-detail-${name}`);
      await page.keyboard.press('Escape');

      await page.click('#btn-report-settings');
      await page.locator('#modal-report-settings:not(.hidden)').waitFor();
      await page.click('#btn-rs-test');
      await page.locator('#modal-recipient:not(.hidden)').waitFor();
      assert.equal(await overflow(page), 0, `${name}: dialogs`);
      await shot(page, `recipient-dialog-${name}`);
      await page.close();
    }
  }
});
