// Usage statistics, the summary cards and charts, and live activity in real
// Chromium. The workflow list comes through the real backend from a stand-in
// n8n; statistics and live-activity replies are stubbed in the browser at a
// fixed time, so every figure on the page is known. Against the real n8n
// peer, the seeded runs and tokens show through the real backend.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { connection, peer, withPeer } from './peer_run.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { saveScreenshot } from '../support/browser.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';
const NOW = Date.parse('2025-03-13T10:00:00Z');
const MIN = 60000;

function agentWorkflow(id, name, model) {
  return {
    id, name, active: true, updatedAt: '2025-03-01T00:00:00.000Z', settings: {},
    nodes: [
      { name: 'Webhook', type: 'n8n-nodes-base.webhook', typeVersion: 2, position: [0, 0], parameters: {} },
      { name: 'Agent', type: `${LC}.agent`, typeVersion: 3, position: [300, 0], parameters: {} },
      { name: 'Model', type: `${LC}.lmChatOpenAi`, typeVersion: 1.2, position: [300, 250],
        parameters: { model: { __rl: true, mode: 'id', value: model } }, credentials: { openAiApi: { id: 'c1', name: 'Fake OpenAI' } } },
    ],
    connections: {
      Webhook: { main: [[{ node: 'Agent', type: 'main', index: 0 }]] },
      Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] },
    },
  };
}

const tk = (total, prompt, completion) => ({ total, prompt, completion });
const day = (date, runs, tokens, extra = {}) => ({ date, runs, failedRuns: 0, failedTokens: 0, tokens, ...extra });
const modelDay = (date, model, tokens) => ({ date, model, providerKey: 'lmChatOpenAi', tokens });
const dataset = (series, byModelDaily) => ({
  series, byModelDaily, monthlyRollups: [], tokens: tk(1, 1, 0), cachedAt: NOW, executionsCapped: false,
  tokenScan: 'complete', tokensEstimated: false, fetchedTotal: 10, oldestFetchedAt: '2025-01-01T00:00:00.000Z',
});

// Alpha (gpt-4o) ran this month and last, Beta (gpt-4o-mini) this month,
// Gamma (gpt-4o-mini) only last month.
const DATASETS = {
  'wf-a': dataset(
    [
      day('2025-02-10', 3, tk(300000, 200000, 100000)),
      day('2025-03-02', 4, tk(400000, 300000, 100000)),
      day('2025-03-13', 2, tk(200000, 160000, 40000), { failedRuns: 1, failedTokens: 20000 }),
    ],
    [
      modelDay('2025-02-10', 'gpt-4o', tk(300000, 200000, 100000)),
      modelDay('2025-03-02', 'gpt-4o', tk(400000, 300000, 100000)),
      modelDay('2025-03-13', 'gpt-4o', tk(200000, 160000, 40000)),
    ],
  ),
  'wf-b': dataset([day('2025-03-05', 10, tk(1e6, 8e5, 2e5))], [modelDay('2025-03-05', 'gpt-4o-mini', tk(1e6, 8e5, 2e5))]),
  'wf-c': dataset([day('2025-02-20', 1, tk(1000, 1000, 0))], [modelDay('2025-02-20', 'gpt-4o-mini', tk(1000, 1000, 0))]),
  // An inactive sub-workflow that Alpha calls: its runs are its own executions.
  'wf-sub': dataset([day('2025-03-03', 20, tk(100000, 80000, 20000))], [modelDay('2025-03-03', 'gpt-4o-mini', tk(100000, 80000, 20000))]),
};

const ago = (minutes) => new Date(NOW - minutes * MIN).toISOString();
const timelineEntry = (workflowId, workflowName, minutes, latestStatus, count, countApprox = false) => ({
  workflowId, workflowName, latestAt: ago(minutes), latestStatus, latestId: 'e-' + workflowId, count, countApprox,
});
const execution = (id, workflowId, status, minutes, seconds) => ({
  id, workflowId, workflowName: 'n8n name', status, startedAt: ago(minutes),
  stoppedAt: new Date(NOW - minutes * MIN + seconds * 1000).toISOString(), mode: 'webhook',
});

// What the stubbed endpoints answer, and the requests they saw.
const stub = {
  requests: [],
  statsGate: null,
  timeline: [
    timelineEntry('wf-a', 'n8n name', 30, 'success', 12, true),
    timelineEntry('999', 'OK - Daily digest', 50, 'success', 1),
    timelineEntry('wf-b', 'n8n name', 7 * 60, 'error', 1),
    timelineEntry('wf-c', 'n8n name', 25 * 60, 'success', 3),
  ],
  running: [{ workflowId: 'wf-a', startedAt: ago(1) }],
  recent: [execution('101', 'wf-a', 'success', 30, 2.5), execution('102', '999', 'success', 50, 75)],
  failed: [execution('90', 'wf-b', 'error', 7 * 60, 4)],
};

async function answer(route) {
  const url = new URL(route.request().url());
  stub.requests.push({ path: url.pathname + url.search, body: route.request().postData() });
  const json = (body) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  if (url.pathname.startsWith('/api/stats/')) {
    await stub.statsGate;
    return json(DATASETS[decodeURIComponent(url.pathname.slice('/api/stats/'.length))]);
  }
  if (url.pathname === '/api/timeline') return json(stub.timeline);
  if (url.pathname === '/api/running') return json(stub.running);
  if (url.searchParams.get('status') === 'error') return json(stub.failed);
  return json(stub.recent);
}

let n8n;

before(async () => {
  n8n = await startFakeN8n({
    workflows: [agentWorkflow('wf-a', 'Alpha Support', 'gpt-4o'), agentWorkflow('wf-b', 'Beta Digest', 'gpt-4o-mini'),
      agentWorkflow('wf-c', 'Gamma Notes', 'gpt-4o-mini')],
    credentials: [{ id: 'c1', name: 'Fake OpenAI', type: 'openAiApi' }],
  });
});

after(async () => {
  await n8n?.stop();
});

const statsRequests = () => stub.requests.filter((r) => r.path.startsWith('/api/stats/'));
const text = (page, selector) => page.locator(selector).innerText();

// The page at the fixed time, its statistics and live activity stubbed.
async function stubbed(page) {
  await page.clock.setFixedTime(NOW);
  for (const pattern of ['**/api/stats/**', '**/api/timeline?*', '**/api/running', '**/api/recent-executions?*']) {
    await page.route(pattern, answer);
  }
}

function openStubbed(storage = {}) {
  return fixture.open({ ...connection(n8n.url, 'key'), ...storage }, { prepare: stubbed });
}

const statsDone = (page, options) =>
  page.waitForFunction(() => document.getElementById('sp-text').textContent.includes('统计完成'), null, options);

async function openLoaded() {
  const page = await openStubbed();
  await page.locator('#table-area:not(.hidden)').waitFor();
  await statsDone(page);
  await page.locator('#stats-progress.hidden').waitFor({ state: 'attached' });
  return page;
}

// [classes, height %] of a sparkline's bars.
const sparkBars = (page, id) =>
  page.$$eval(`#${id} .sb`, (bars) => bars.map((bar) => [bar.className, parseInt(bar.style.height, 10)]));
const chartRows = (page, id) =>
  page.$$eval(`#${id} .chart-row`, (rows) => rows.map((row) => [row.querySelector('.cname').innerText, row.querySelector('.cvals').innerText]));

test('the cards, sparklines and charts show the datasets; switching ranges makes no request', async () => {
  stub.requests.length = 0;
  const page = await openLoaded();
  assert.equal(statsRequests().length, 3);
  assert.deepEqual(
    statsRequests().map((r) => [r.path, JSON.parse(r.body)]),
    [
      ['/api/stats/wf-a?range=180d&tz=UTC', { nodeMap: { Model: { providerKey: 'lmChatOpenAi', model: 'gpt-4o' } } }],
      ['/api/stats/wf-b?range=180d&tz=UTC', { nodeMap: { Model: { providerKey: 'lmChatOpenAi', model: 'gpt-4o-mini' } } }],
      ['/api/stats/wf-c?range=180d&tz=UTC', { nodeMap: { Model: { providerKey: 'lmChatOpenAi', model: 'gpt-4o-mini' } } }],
    ],
  );

  assert.equal(await text(page, '#sum-runs'), '16');
  assert.equal(await text(page, '#sum-runs-d'), '本月 · 执行总数 · ▲433%（对比 2025-02-01 – 2025-02-13）', 'the same days of February: Gamma\'s run on the 20th is not in them');
  assert.equal(await text(page, '#sum-tokens'), '1.6M');
  assert.match(await text(page, '#sum-tokens-d'), /^入 1\.3M · 出 340\.0k · 缓存于 \d\d:\d\d（↻ 刷新重算） · 失败消耗 20\.0k \(1%\) · ▲433%（对比 2025-02-01 – 2025-02-13）$/);
  assert.equal(await text(page, '#sum-cost'), '$2.79');
  // March to the 13th, 10:00 is 40.05 % of the month: $2.79 runs to $6.97 by its end.
  assert.equal(await text(page, '#sum-cost-d'), '≈ $0.21 / 天 · pricing.json 估算 · ▲86%（对比 2025-02-01 – 2025-02-13） · 月底预计 $6.97');
  assert.equal(await text(page, '#sum-top'), 'Alpha Support ↗');
  assert.equal(await page.getAttribute('#sum-top a', 'href'), n8n.url + '/workflow/wf-a');
  assert.equal(await text(page, '#sum-top-d'), '$2.55 · 占总花费 91%');
  assert.equal(await text(page, '#top3-rank'), 'Top 1/2');
  assert.equal(await text(page, '#head-sub'), '3 个小助手在 3 条工作流里干活 · 本月 · 账单一览');

  // Days 03-02, 03-05 and 03-13.
  assert.deepEqual(await sparkBars(page, 'spark-runs'), [['sb', 40], ['sb peak', 100], ['sb', 20]]);
  assert.deepEqual(await sparkBars(page, 'spark-cost'), [['sb peak', 100], ['sb', 14], ['sb', 46]]);
  assert.equal(await page.getAttribute('#spark-tokens .sb:nth-child(2)', 'title'), '03-05 · 1.0M tokens');

  assert.deepEqual(await chartRows(page, 'chart-rows'), [
    ['Alpha Support ↗', '⚡ 6 · 🪙 600.0k · $2.55'],
    ['Beta Digest ↗', '⚡ 10 · 🪙 1.0M · $0.24'],
  ]);
  await page.click('.chart-sort-btn[data-chart-sort="runs"]');
  assert.deepEqual((await chartRows(page, 'chart-rows')).map(([name]) => name), ['Beta Digest ↗', 'Alpha Support ↗']);
  assert.deepEqual(
    await page.$$eval('#chart-rows .bar-fill', (fills) => fills.map((f) => f.style.width)),
    ['100%', '9%', '60%', '100%'],
  );
  assert.deepEqual(await chartRows(page, 'model-chart-rows'), [
    ['gpt-4o\nOpenAI · 1 个 Agent · 1 条流程在用', '🪙 600.0k · $2.55'],
    ['gpt-4o-mini\nOpenAI · 2 个 Agent · 2 条流程在用', '🪙 1.0M · $0.24'],
  ]);
  assert.match(await text(page, '#model-suggestions'), /^💡 降级建议:\ngpt-4o → gpt-5-nano · ⚠ 跨过一档：旗舰款 → 经济款 · 可省约 \$\d+\.\d\d 一键降级/);
  await saveScreenshot(page, 'stats-this-month');

  const footprint = () =>
    page.$$eval('.cards, #chart-panel, #model-chart-panel', (boxes) => boxes.map((box) => box.getBoundingClientRect().height));
  const loadedFootprint = await footprint();
  const before = stub.requests.length;
  await page.selectOption('#range-select', 'lastMonth');
  await page.locator('#sum-runs', { hasText: /^4$/ }).waitFor();
  assert.deepEqual(await footprint(), loadedFootprint);
  await page.setViewportSize({ width: 520, height: 900 });
  await saveScreenshot(page, 'stats-last-month-520');
  await page.setViewportSize({ width: 1280, height: 900 });
  assert.equal(await text(page, '#sum-runs-d'), '上月 · 执行总数 · 新（上期无数据）');
  assert.equal(await text(page, '#chart-title'), '📊 各工作流 运行次数 vs 花费 · 上月');
  assert.deepEqual((await chartRows(page, 'chart-rows')).map(([name]) => name), ['Alpha Support ↗', 'Gamma Notes ↗']);

  await page.selectOption('#range-select', 'custom');
  assert.equal(await page.isVisible('#range-custom-wrap'), true);
  await page.fill('#range-custom-start', '2025-03-05');
  await page.locator('#sum-runs', { hasText: /^12$/ }).waitFor();
  await page.fill('#range-custom-end', '2025-03-01');
  assert.equal(await text(page, '#toast'), '结束日期早于开始日期：2025-03-05 → 2025-03-01，区间未改');
  assert.deepEqual([await page.inputValue('#range-custom-start'), await page.inputValue('#range-custom-end')], ['2025-03-05', '2025-03-13']);
  await page.selectOption('#range-select', 'today');
  await page.locator('#sum-runs', { hasText: /^2$/ }).waitFor();
  assert.equal(await text(page, '#sum-runs-d'), '今天 · 执行总数');

  // Only the failed list asks again on each switch.
  assert.deepEqual(
    stub.requests.slice(before).map((r) => r.path),
    ['/api/recent-executions?status=error&days=41&all=1', '/api/recent-executions?status=error&days=13&all=1',
      '/api/recent-executions?status=error&days=9&all=1', '/api/recent-executions?status=error&days=1&all=1'],
  );
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('range-custom'))), { start: '2025-03-05', end: '2025-03-13' });

  await page.click('#model-suggestions [data-downgrade="0"]');
  assert.equal(await text(page, '#pending-count'), '1');
  await page.close();
});

test('a reload shows the stored numbers at once and fetches every workflow again', async () => {
  const first = await openLoaded();
  const stored = await first.evaluate(() => localStorage.getItem('stats180Cache.v2'));
  await first.close();
  assert.deepEqual(Object.keys(JSON.parse(stored)[n8n.url]).sort(), ['wf-a', 'wf-b', 'wf-c']);

  let release;
  stub.statsGate = new Promise((resolve) => (release = resolve));
  stub.requests.length = 0;
  const page = await openStubbed({ 'stats180Cache.v2': stored });
  try {
    await page.locator('#sum-runs', { hasText: /^16$/ }).waitFor();
    await page.locator('body.stats-loading').waitFor({ state: 'attached' });
    assert.match(await text(page, '#sp-text'), /^⏳ 扫描 Token 1\/3…$/);
    assert.equal(await page.isDisabled('#range-select'), true);
  } finally {
    release();
    stub.statsGate = null;
  }
  await statsDone(page);
  assert.equal(statsRequests().length, 3);
  assert.equal(await page.isDisabled('#range-select'), false);
  await page.close();
});

test('the deep scan asks for a larger sample and redraws', async () => {
  const page = await openLoaded();
  stub.requests.length = 0;
  await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<button type="button" id="scan-b" data-deep-scan="wf-b">scan</button>');
  });
  await page.click('#scan-b');
  await page.locator('#toast.show', { hasText: '深度扫描完成' }).waitFor();
  assert.deepEqual(statsRequests().map((r) => r.path), ['/api/stats/wf-b?range=180d&sample=200&fresh=1&tz=UTC']);
  await page.close();
});

test('the totals add up an inactive sub-workflow that the table leaves out', async () => {
  const sub = { ...agentWorkflow('wf-sub', 'Sub Writer', 'gpt-4o-mini'), active: false };
  sub.nodes[0] = { name: 'Called', type: 'n8n-nodes-base.executeWorkflowTrigger', typeVersion: 1.1, position: [0, 0], parameters: {} };
  sub.connections = { Called: sub.connections.Webhook, Model: sub.connections.Model };
  const own = await startFakeN8n({
    workflows: [agentWorkflow('wf-a', 'Alpha Support', 'gpt-4o'), sub],
    credentials: [{ id: 'c1', name: 'Fake OpenAI', type: 'openAiApi' }],
  });
  try {
    stub.requests.length = 0;
    const page = await fixture.open(connection(own.url, 'key'), { prepare: stubbed });
    await page.locator('#table-area:not(.hidden)').waitFor();
    await statsDone(page);
    assert.deepEqual(statsRequests().map((r) => r.path.split('?')[0]), ['/api/stats/wf-a', '/api/stats/wf-sub']);
    assert.deepEqual(await page.$$eval('#agent-table-body tr[data-rowkey]', (rows) => [...new Set(rows.map((r) => r.dataset.rowkey.split('|')[0]))]), ['wf-a']);
    // Alpha's 6 runs and 600k tokens this month, the sub-workflow's 20 and 100k.
    assert.equal(await text(page, '#sum-runs'), '26');
    assert.equal(await text(page, '#sum-tokens'), '700.0k');
    assert.equal(await text(page, '#head-sub'), '1 个小助手在 1 条工作流里干活 · 本月 · 账单一览');
    assert.deepEqual(await chartRows(page, 'chart-rows'), [
      ['Alpha Support ↗', '⚡ 6 · 🪙 600.0k · $2.55'],
      ['Sub Writer ↗', '⚡ 20 · 🪙 100.0k · $0.02'],
    ]);
    assert.deepEqual((await chartRows(page, 'model-chart-rows')).map(([name, values]) => [name.split('\n')[0], values]), [
      ['gpt-4o', '🪙 600.0k · $2.55'],
      ['gpt-4o-mini', '🪙 100.0k · $0.02'],
    ]);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('stats180Cache.v2')));
    assert.deepEqual(Object.keys(stored[own.url]).sort(), ['wf-a', 'wf-sub']);
    await page.close();
  } finally {
    await own.stop();
  }
});

test('the live runway: running line, recent and failed lists, and the 24-hour snake', async () => {
  const page = await openLoaded();
  await page.locator('#tl-items .tl-item').first().waitFor();
  assert.equal(await text(page, '#runway-note'), '此刻 1 条工作流在跑');
  assert.equal(await text(page, '#track-left'), '🏃 Alpha Support');
  assert.match(await text(page, '#track-right'), /^开始于 /);

  const recent = await page.$$eval('#recent-list .recent-row', (rows) => rows.map((r) => r.innerText.replace(/\s+/g, ' ')));
  assert.deepEqual(recent, [
    '✅ 成功 30 分钟前 Alpha Support ↗ ⏱ 2.5s webhook 执行详情 ↗',
    '✅ 成功 50 分钟前 n8n name ↗ ⏱ 1m 15s webhook 执行详情 ↗',
  ]);
  assert.equal(await page.getAttribute('#recent-list .exec-link >> nth=0', 'href'), n8n.url + '/workflow/wf-a/executions/101');
  assert.equal(await text(page, '#failed-range-label'), '13');
  assert.equal(await page.locator('#failed-list .recent-row.failed-row').count(), 1);

  const items = await page.$$eval('#tl-items .tl-item', (list) =>
    list.map((item) => ({
      classes: item.className,
      left: item.style.left,
      label: item.querySelector('.tl-label').textContent,
      bubble: item.querySelector('.tl-bubble')?.textContent ?? null,
      count: item.querySelector('.tl-count')?.textContent ?? null,
      bot: item.querySelector('.tl-bot').className,
      row: [...item.closest('#tl-items').querySelectorAll('.tl-row')].indexOf(item.closest('.tl-row')),
    })),
  );
  assert.deepEqual(items, [
    { classes: 'tl-item tier1', left: '16.4%', label: 'Daily digest', bubble: null, count: null, bot: 'tl-bot st-success', row: 0 },
    { classes: 'tl-item tier2 edge-left', left: '10.4%', label: 'Alpha Support', bubble: null, count: '跑了 12+ 次', bot: 'tl-bot st-success now', row: 0 },
    { classes: 'tl-item tier1 failed bubbled', left: '81.3%', label: 'Beta Digest', bubble: '救救我！', count: null, bot: 'tl-bot st-error', row: 1 },
  ]);
  assert.equal(await page.locator('#tl-items .tl-botwrap.flip').count(), 1);
  await saveScreenshot(page, 'stats-live-runway');

  // A workflow seen for the first time at a later poll is greeted once (the
  // language switch polls again).
  stub.timeline = [...stub.timeline, timelineEntry('wf-new', 'Fresh Flow', 5, 'success', 1)];
  await page.click('#btn-lang');
  const fresh = page.locator('#tl-items .tl-item', { hasText: 'Fresh Flow' });
  await fresh.locator('.tl-bubble.new', { hasText: "I'm new here!" }).waitFor();
  assert.equal(await page.locator('#tl-items .tl-mark').first().innerText(), 'Now');
  await page.close();
});

// Through the real backend: the seeded runs per workflow, in the chart rows,
// and one robot per seeded workflow that ran.
test('the seeded executions show in the cards, the chart and the timeline', withPeer, async () => {
  const { workflows, executions } = peer.seed;
  // The clock is the browser context's: earlier tests fixed it in 2025, so put it
  // back to the real time of the seeded runs.
  const page = await fixture.open(connection(peer.url, peer.key), {
    prepare: (p) => p.clock.setFixedTime(new Date()),
  });
  await page.locator('#table-area:not(.hidden)').waitFor();
  await statsDone(page, { timeout: 120000 });
  const rows = new Map(await chartRows(page, 'chart-rows'));
  for (const role of ['supportAgent', 'summarizeChain', 'classicOpenAi', 'expressionRouter']) {
    const runs = executions.filter((e) => e.role === role);
    const cvals = rows.get(workflows[role].name + ' ↗');
    assert.ok(cvals, `${role} has a chart row`);
    assert.match(cvals, new RegExp(`^⚡ ${runs.length} · 🪙 `), role);
  }
  assert.notEqual(await text(page, '#sum-runs'), '…');
  await page.locator('#tl-items .tl-item').first().waitFor();
  const names = await page.$$eval('#tl-items .tl-tip', (tips) => tips.map((tip) => tip.textContent));
  for (const role of new Set(executions.map((e) => e.role))) assert.ok(names.includes(workflows[role].name), role);
  await saveScreenshot(page, 'stats-peer');
  await page.close();
});
