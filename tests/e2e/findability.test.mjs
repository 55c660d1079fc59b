// Finding one's way on a long page, in real Chromium with the real backend and
// a stand-in n8n: the section bar that stays on top and jumps, the reports list
// that folds months without data and pages, report details whose buttons stay
// in view, and the table, customer panel and price dialog laid out without
// overflow or broken words at 1280, 900 and 760 px, measured by geometry; the
// changed views are saved as screenshots at 1280, 900 and 520 px.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { join } from 'node:path';
import { saveScreenshot, SCREENSHOT_DIR } from '../support/browser.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';

// Workflows with the long names real teams give them, one LLM node each.
const workflows = Array.from({ length: 6 }, (_, i) => ({
  id: 'wf-' + i, name: ['Customer Support Ticket Triage', 'Daily Sales Digest for the Leadership Team', 'Invoice Reader', 'Lead Scoring', 'Weekly Newsletter Writer', 'Contract Clause Checker'][i],
  active: true, updatedAt: '2025-03-01T00:00:00.000Z', settings: {},
  nodes: [
    { name: 'Agent', type: `${LC}.agent`, typeVersion: 3, position: [300, 0], parameters: {} },
    { name: 'Model', type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [300, 250],
      parameters: { model: { __rl: true, mode: 'id', value: 'gpt-4o-mini' } }, credentials: { openAiApi: { id: 'c1', name: 'Team OpenAI' } } },
  ],
  connections: { Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] } },
}));

const tk = (total) => ({ total, prompt: total, completion: 0 });
const value = (name, runs, total, costEst) => ({ value: name, runs, failedRuns: 0, tokens: tk(total), costEst, workflows: 1 });
// This period against a dearer previous one: the rows carry "▼57%" and the like.
function customData(route) {
  const url = new URL(route.request().url());
  const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  const key = url.searchParams.get('key');
  if (!key) return json({ keys: ['customer'] });
  const current = !url.searchParams.get('to') || url.searchParams.get('to') > new Date().toISOString().slice(0, 8) + '01';
  const values = current
    ? [value('Acme Industrial Holdings International', 1234, 8123456, 2), value('globex', 12, 30000, 0.5)]
    : [value('Acme Industrial Holdings International', 2400, 16000000, 4.65), value('globex', 30, 90000, 1.5)];
  return json({ key, keys: ['customer'], values });
}

// A report of 45 workflows, as the detail dialog gets it.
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

async function openConnected(size, storage = {}) {
  const page = await fixture.open(
    { 'n8n_instances.v1': JSON.stringify([{ name: 'test', url: n8n.url, key: 'key' }]), ...storage },
    { ...size, prepare: async (p) => {
      await p.route('**/api/usage/custom-data*', customData);
      await p.route('**/api/reports/big', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(BIG) }));
    } },
  );
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.locator('#table-area:not(.hidden)').waitFor();
  await page.locator('#custom-data-panel:not(.hidden) .chart-row').first().waitFor();
  return page;
}

// Opens the 45-workflow report through a list button of its own.
async function openBigReport(page) {
  await page.evaluate(() => document.getElementById('reports-list')
    .insertAdjacentHTML('afterbegin', '<button type="button" data-view-report="big">open</button>'));
  await page.click('[data-view-report="big"]');
  await page.locator('#modal-report:not(.hidden)').waitFor();
}

const rectOf = (page, selector) => page.$eval(selector, (el) => el.getBoundingClientRect().toJSON());

test('the section bar stays on top and jumps to each section, naming the one in view', async () => {
  const page = await openConnected({ width: 1280, height: 800 });
  const buttons = () => page.$$eval('#section-bar [data-section]:not([hidden])', (bs) => bs.map((b) => [b.textContent, b.classList.contains('on')]));
  assert.deepEqual(await buttons(), [['📊 概览', true], ['🤖 Agent', false], ['🏁 实时', false], ['👥 客户', false], ['📅 报告', false], ['🛡️ 守卫', false]]);
  const toolbarTop = (await rectOf(page, '#toolbar')).top + (await page.evaluate(() => scrollY));
  assert.ok(toolbarTop > 1600, `the agent table starts ${toolbarTop} px down`);

  for (const [label, target] of [['🤖 Agent', '#toolbar'], ['🏁 实时', '#runway'], ['👥 客户', '#custom-data-panel'], ['📊 概览', '#section-overview']]) {
    await page.click(`#section-bar >> text=${label}`);
    await page.waitForFunction((l) => [...document.querySelectorAll('#section-bar .on')].map((b) => b.textContent).join() === l, label);
    const bar = await rectOf(page, '#section-bar');
    const section = await rectOf(page, target);
    assert.equal(bar.top, 0, label);
    assert.ok(section.top >= bar.bottom - 1 && section.top <= bar.bottom + 24, `${label}: section at ${section.top}, bar ends at ${bar.bottom}`);
  }
  // The last section cannot reach the top: it is in view and named.
  await page.click('#section-bar >> text=🛡️ 守卫');
  await page.waitForFunction(() => document.querySelector('#section-bar .on')?.textContent === '🛡️ 守卫');
  const guards = await rectOf(page, '#guards-panel');
  assert.ok(guards.top >= 50 && guards.top < 800, `guards at ${guards.top}`);
  await saveScreenshot(page, 'section-bar-reports-1280');

  await page.click('#btn-lang');
  assert.deepEqual((await buttons()).map(([text]) => text), ['📊 Overview', '🤖 Agents', '🏁 Live', '👥 Customers', '📅 Reports', '🛡️ Guards']);
  await page.close();
});

test('months without data fold into one line that unfolds on click', async () => {
  const page = await openConnected({ width: 1280, height: 800 });
  await page.click('#btn-gen-year');
  await page.locator('#toast.show.success').waitFor({ timeout: 30000 });
  await page.locator('#reports-list details.report-fold').waitFor();
  const shown = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('#reports-list .report-row')].filter((r) => r.checkVisibility()).length,
    all: document.querySelectorAll('#reports-list .report-row').length,
    fold: document.querySelector('#reports-list summary').textContent,
    height: document.getElementById('reports-list').getBoundingClientRect().height,
  }));
  assert.ok(shown.all >= 1);
  assert.equal(shown.rows, 0, 'no line of $0.00 shows');
  assert.match(shown.fold, new RegExp(`^🗂 .* · ${shown.all} 份报告 · 无保留数据$`));
  assert.ok(shown.height < 60, `the list is ${shown.height} px tall`);
  await page.click('#reports-list summary');
  assert.equal(await page.locator('#reports-list .report-row').first().isVisible(), true);
  await page.close();
});

test('the report detail keeps its buttons and title in view while its content scrolls', async () => {
  for (const [width, height] of [[1280, 800], [900, 600], [520, 700]]) {
    const page = await openConnected({ width, height });
    await openBigReport(page);
    for (const scrolled of [0, 0.5, 1]) {
      const seen = await page.evaluate((part) => {
        const modal = document.querySelector('#modal-report .modal');
        modal.scrollTop = (modal.scrollHeight - modal.clientHeight) * part;
        const box = modal.getBoundingClientRect();
        const inside = (el) => {
          const r = el.getBoundingClientRect();
          return r.top >= box.top && r.bottom <= box.bottom && r.bottom <= innerHeight && r.height > 0;
        };
        // What is drawn at a button's centre is the button: nothing scrolls over it.
        const onTop = (el) => {
          const r = el.getBoundingClientRect();
          return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
        };
        const controls = ['#btn-report-email', '#btn-report-xls', '#btn-report-csv', '#modal-report .modal-actions [data-close-report]', '#report-detail-title'];
        return {
          scrolls: modal.scrollHeight > modal.clientHeight + 100,
          shown: controls.filter((s) => inside(document.querySelector(s)) && onTop(document.querySelector(s))).length,
        };
      }, scrolled);
      assert.deepEqual(seen, { scrolls: true, shown: 5 }, `${width}x${height} scrolled ${scrolled}`);
    }
    if (width === 1280) await saveScreenshot(page, 'report-detail-sticky-1280');
    await page.close();
  }
});

// Geometry at one width: overflow past the window, the table's layout, single
// lines where a word must not break, and the customer panel's rows.
function measure(page) {
  return page.evaluate(() => {
    const lines = (el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    const panel = document.getElementById('custom-data-panel').getBoundingClientRect();
    const rows = [...document.querySelectorAll('#custom-data-rows .chart-row')];
    const lastRow = rows[rows.length - 1].getBoundingClientRect();
    return {
      pageWidth: document.documentElement.scrollWidth,
      head: getComputedStyle(document.querySelector('#agent-table thead')).display,
      saveLines: Math.max(...[...document.querySelectorAll('.btn-save-row')].map(lines)),
      openLines: Math.max(...[...document.querySelectorAll('.btn-open-n8n')].map(lines)),
      valuesPastPanel: [...document.querySelectorAll('#custom-data-rows .cvals, #custom-data-rows .cname')]
        .filter((el) => el.getBoundingClientRect().right > panel.right - 2 || el.scrollWidth > el.clientWidth + 1 && el.classList.contains('cvals')).length,
      emptyUnderRows: Math.round(panel.bottom - lastRow.bottom),
    };
  });
}

test('table, customer panel and buttons fit at 1280, 900 and 760 px in both languages', async () => {
  for (const lang of ['zh', 'en']) {
    for (const width of [1280, 900, 760]) {
      const page = await openConnected({ width, height: 900 }, { lang });
      const m = await measure(page);
      const where = `${lang} ${width}`;
      assert.ok(m.pageWidth <= width, `${where}: page ${m.pageWidth} px wide`);
      assert.equal(m.head, width > 760 ? 'table-header-group' : 'none', where);
      assert.equal(m.saveLines, 1, `${where}: Save on one line`);
      assert.equal(m.openLines, 1, `${where}: Open on one line`);
      assert.equal(m.valuesPastPanel, 0, `${where}: customer figures inside the panel`);
      assert.ok(m.emptyUnderRows < 90, `${where}: ${m.emptyUnderRows} px under the customer rows`);
      if (width === 1280) await saveScreenshot(page, `customers-table-${lang}-1280`);
      await page.close();
    }
  }
});

test('the price type select shows its whole choice in English', async () => {
  const page = await openConnected({ width: 1280, height: 800 }, { lang: 'en' });
  await page.click('#btn-pricing');
  await page.locator('#pricing-rows select.price-kind').first().waitFor();
  const fit = await page.$$eval('#pricing-rows select.price-kind', (selects) => {
    const probe = document.createElement('span');
    document.body.append(probe);
    const result = selects.slice(0, 5).map((select) => {
      probe.style.font = getComputedStyle(select).font;
      probe.textContent = select.selectedOptions[0].text;
      // the text, the padding and the arrow
      return select.clientWidth - probe.getBoundingClientRect().width - 30;
    });
    probe.remove();
    return result;
  });
  assert.ok(fit.length > 0 && fit.every((room) => room >= 0), `room left: ${fit}`);
  await page.close();
});

// What the window shows now, not the whole page.
const shot = (page, name) => page.screenshot({ path: join(SCREENSHOT_DIR, `${name}.png`) });
const overflow = (page) => page.evaluate(() => document.documentElement.scrollWidth - innerWidth);

test('the changed views fit 1280, 900 and 520 px in both languages', async () => {
  for (const lang of ['zh', 'en']) {
    for (const width of [1280, 900, 520]) {
      const name = `${lang}-${width}`;
      const page = await openConnected({ width, height: 800 }, { lang });
      await page.click('#btn-gen-year');
      await page.locator('#reports-list details.report-fold').waitFor({ timeout: 30000 });
      await page.locator('#toast.show').waitFor({ state: 'detached' }).catch(() => {});
      assert.equal(await overflow(page), 0, `${name}: page`);
      await page.evaluate(() => scrollTo(0, 0));
      await saveScreenshot(page, `page-${name}`);

      await page.click('#section-bar [data-section="custom-data-panel"]');
      await shot(page, `customers-${name}`);

      await openBigReport(page);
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
