// Scale benchmark against the real n8n of the test peer with a generated
// history: one workflow (three model calls per run) with N executions
// (TOKENWARDEN_BENCH_EXECUTIONS, default 2000; 20000 and 100000 are the
// interesting sizes). Prints one table:
// - n8n's own serving: listing without data, and with data in pages of 25 and
//   100, parsed by Node (the plain script's way), as the baseline;
// - our backend from a cold ledger until its figures are exact (every request
//   the page would send until the scan is complete), split into the time spent
//   waiting for n8n and our own work, with both processes' peak memory;
// - a second visit with nothing new, and a visit after 100 new executions;
// - the page's first drawing of 300 workflows with their datasets (the one the
//   backend answered, for each), in real Chromium.
// Outside the peer it runs itself inside one (tests/peer/with-peer).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO, startBackend } from '../tests/support/backend.mjs';
import { n8nApi } from '../tests/peer/n8n-api.mjs';
import { generateHistory } from '../tests/peer/history/generate.mjs';
import { TRIAGE_ONLY_PROFILE } from '../tests/peer/history/profile.mjs';
import { startBrowser } from '../tests/support/browser.mjs';
import { PAGE_SETUP, bundleEntry, pageInput, timed as timedInPage } from './support/page_bench.mjs';

const EXECUTIONS = Number(process.env.TOKENWARDEN_BENCH_EXECUTIONS || 2000);
const NEW_EXECUTIONS = 100;
const REPEATS = 5;
const DRAWN_WORKFLOWS = 300;

// Runs inside the page: parse the workflows, take a dataset for each, derive
// the range and draw the table, the cards and both charts, laid out.
const DRAWING_ENTRY = `
import { processWorkflows } from './catalogue/parsing.js';
import { stats90Cache, statsRangeState } from './state/stats_state.js';
import { applyDerivedStats } from './stats/stats_derive.js';
import { renderTable } from './inventory/table_render.js';
import { updateSummary } from './summary/summary_cards.js';

let input;
window.benchSetup = (data) => {
  setupPage(data);
  statsRangeState.statsRange = '6m';
  input = data;
  document.body.getBoundingClientRect();
};
window.benchDraw = () => {
  const start = performance.now();
  for (const group of processWorkflows(input.workflows)) stats90Cache[group.workflowId] = input.dataset;
  applyDerivedStats();
  renderTable();
  updateSummary();
  document.body.getBoundingClientRect();
  return performance.now() - start;
};
window.benchDrawn = () => ({
  chartRows: document.querySelectorAll('#chart-rows .chart-row').length,
  tableRows: document.querySelectorAll('#agent-table-body tr[data-rowkey]').length,
});
`;

if (!process.env.N8N_URL) {
  const peer = spawnSync(join(REPO, 'tests', 'peer', 'with-peer'), ['node', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(peer.status ?? 1);
}

const { N8N_URL, N8N_API_KEY, N8N_DATABASE, N8N_INSTALL_DIR, N8N_PID, PEER_SEED } = process.env;
const seed = JSON.parse(readFileSync(PEER_SEED, 'utf8'));
const workflowId = seed.workflows.ticketTriage.id;
const n8n = n8nApi(N8N_URL, N8N_API_KEY);

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const millis = (ms) => `${ms.toFixed(1)} ms`;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function peakMemoryMb(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmHWM:\s+(\d+)/.exec(status)[1]) / 1024;
}

async function timed(work) {
  const started = performance.now();
  const result = await work();
  return { ms: performance.now() - started, result };
}

// The plain way: page through the list with nextCursor, JSON.parse each page.
async function bareClient(query) {
  let cursor;
  let records = 0;
  do {
    const page = await n8n.listExecutions({ workflowId, ...query, ...(cursor ? { cursor } : {}) });
    records += page.data.length;
    cursor = page.nextCursor;
  } while (cursor);
  return records;
}

// Forwards the backend's requests to n8n and adds up the time during which at
// least one of them was waiting: the backend's time waiting for n8n, whether it
// asks one page at a time or two.
// Each request is also logged with its kind and how long n8n took over it.
function startTimingProxy() {
  const proxy = { waitingMs: 0, requests: 0, log: [] };
  let inFlight = 0;
  let busySince = 0;
  const server = createServer((req, res) => {
    const sent = performance.now();
    if (inFlight++ === 0) busySince = sent;
    const upstream = request(`${N8N_URL}${req.url}`, { method: req.method, headers: req.headers }, (reply) => {
      res.writeHead(reply.statusCode, reply.headers);
      reply.pipe(res);
      reply.on('end', () => {
        if (--inFlight === 0) proxy.waitingMs += performance.now() - busySince;
        proxy.requests += 1;
        proxy.log.push({ kind: requestKind(req.url), ms: performance.now() - sent });
      });
    });
    req.pipe(upstream);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      proxy.url = `http://127.0.0.1:${server.address().port}`;
      proxy.stop = () => new Promise((r) => server.close(r));
      resolve(proxy);
    }),
  );
}

function requestKind(url) {
  if (!url.includes('/executions?')) return 'one execution';
  if (url.includes('status=running')) return 'running list';
  return url.includes('includeData=true') ? 'data page' : 'listing';
}

// "listing 1× 12.3 ms, running list 1× 8.1 ms": per kind, the requests per
// visit and the median time n8n took over one.
function requestsPerVisit(log, visits) {
  const kinds = new Map();
  for (const { kind, ms } of log) kinds.set(kind, [...(kinds.get(kind) ?? []), ms]);
  return [...kinds].map(([kind, ms]) => `${kind} ${ms.length / visits}× ${millis(median(ms))}`).join(', ');
}

function nodeMap() {
  return {
    'Classifier Model': { providerKey: 'lmChatOpenAi', model: 'gpt-4o-mini' },
    'Drafting Model': { providerKey: 'lmChatOpenAi', model: 'gpt-4o' },
    'Reviewer Model': { providerKey: 'lmChatOpenAi', model: 'gpt-4o-mini' },
  };
}

async function statsRequest(backend, proxy) {
  const res = await fetch(`${backend.url}/api/stats/${encodeURIComponent(workflowId)}?range=180d&fresh=1`, {
    method: 'POST',
    headers: { 'x-n8n-url': proxy.url, 'x-n8n-api-key': N8N_API_KEY, 'content-type': 'application/json' },
    body: JSON.stringify({ nodeMap: nodeMap() }),
  });
  const dataset = await res.json();
  if (!res.ok) throw new Error(`stats answered ${res.status}: ${JSON.stringify(dataset)}`);
  return dataset;
}

const complete = (dataset) => !dataset.tokensEstimated && dataset.tokenScan !== 'pending';

async function untilExact(backend, proxy, expectedTokens) {
  let requests = 0;
  let dataset;
  for (;;) {
    const scannedBefore = dataset?.runsScanned ?? -1;
    dataset = await statsRequest(backend, proxy);
    requests += 1;
    if (complete(dataset)) break;
    if (dataset.runsScanned <= scannedBefore) throw new Error(`the scan stopped at ${dataset.runsScanned}/${dataset.runsKnown}`);
  }
  // Past its listing limit the backend says its figures are incomplete.
  if (dataset.tokens.total !== expectedTokens && !dataset.executionsCapped) {
    throw new Error(`backend counted ${dataset.tokens.total} tokens, the history holds ${expectedTokens}`);
  }
  return { requests, capped: dataset.executionsCapped };
}

// Median of five page loads; each draws once from nothing.
async function firstDrawing(backend, dataset) {
  const script = await bundleEntry(PAGE_SETUP + DRAWING_ENTRY);
  const input = { ...(await pageInput(DRAWN_WORKFLOWS)), dataset };
  // The page's own policy refuses inline scripts; the measuring one is let in.
  const browser = await startBrowser({ bypassCSP: true });
  try {
    const runs = [];
    for (let round = 0; round < 5; round++) {
      const page = await browser.context.newPage();
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Performance.enable');
      await page.goto(backend.url + '/');
      await page.addScriptTag({ content: script });
      await page.evaluate((data) => window.benchSetup(data), input);
      runs.push(await timedInPage(page, cdp, () => window.benchDraw()));
      const drawn = await page.evaluate(() => window.benchDrawn());
      if (!drawn.chartRows || !drawn.tableRows) throw new Error(`nothing drawn: ${JSON.stringify(drawn)}`);
      await page.close();
    }
    return { cpu: median(runs.map((r) => r.cpu)), wall: median(runs.map((r) => r.wall)) };
  } finally {
    await browser.stop();
  }
}

const label = (what, { requests, capped }) =>
  `${what} (${requests} requests${capped ? '; capped at the listing limit, shown as incomplete' : ''})`;

async function main() {
  const seeded = seed.executions.filter((e) => e.workflowId === workflowId).reduce((n, e) => n + e.tokens.total, 0);
  const seededRuns = seed.executions.filter((e) => e.workflowId === workflowId).length;
  const generation = await timed(() =>
    generateHistory({ installDir: N8N_INSTALL_DIR, databasePath: N8N_DATABASE, seed, profile: TRIAGE_ONLY_PROFILE, count: EXECUTIONS - seededRuns }),
  );
  const history = generation.result.totals[workflowId];
  const records = history.runs + seededRuns;

  // One untimed pass first, so no measurement pays for reading the fresh
  // copies from disk into SQLite's cache.
  await bareClient({ limit: 250, includeData: true });
  const listing = await timed(() => bareClient({ limit: 250 }));
  const bare25 = await timed(() => bareClient({ limit: 25, includeData: true }));
  const bare100 = await timed(() => bareClient({ limit: 100, includeData: true }));
  if (bare100.result !== records) throw new Error(`n8n served ${bare100.result} records, expected ${records}`);

  const backend = await startBackend();
  const proxy = await startTimingProxy();
  try {
    const cold = await timed(() => untilExact(backend, proxy, history.tokens.total + seeded));
    const coldWaiting = proxy.waitingMs;
    const coldAsks = proxy.requests;
    const coldKinds = requestsPerVisit(proxy.log, 1);
    const repeats = [];
    const repeatWaits = [];
    const asksBefore = proxy.requests;
    for (let i = 0; i < REPEATS; i++) {
      const waitedBefore = proxy.waitingMs;
      repeats.push((await timed(() => statsRequest(backend, proxy))).ms);
      repeatWaits.push(proxy.waitingMs - waitedBefore);
    }
    const repeatAsks = (proxy.requests - asksBefore) / REPEATS;
    const repeatKinds = requestsPerVisit(proxy.log.slice(proxy.log.length - (proxy.requests - asksBefore)), REPEATS);

    const added = await generateHistory({
      installDir: N8N_INSTALL_DIR, databasePath: N8N_DATABASE, seed, profile: TRIAGE_ONLY_PROFILE,
      count: NEW_EXECUTIONS, days: 2, randomSeed: 2,
    });
    const expectedAfter = history.tokens.total + seeded + added.totals[workflowId].tokens.total;
    const afterNew = await timed(() => untilExact(backend, proxy, expectedAfter));
    const drawing = await firstDrawing(backend, await statsRequest(backend, proxy));

    const rows = [
      ['n8n lists them without data (pages of 250)', seconds(listing.ms), ''],
      ['n8n serves them with data, pages of 25, Node parses', seconds(bare25.ms), ''],
      ['n8n serves them with data, pages of 100, Node parses (baseline)', seconds(bare100.ms), '1.00'],
      [label(`our backend, cold ledger to exact figures, ${coldAsks} asks to n8n`, cold.result), seconds(cold.ms), (cold.ms / bare100.ms).toFixed(2)],
      ['  of which waiting for n8n', seconds(coldWaiting), (coldWaiting / bare100.ms).toFixed(2)],
      ['  of which our own work', seconds(cold.ms - coldWaiting), ((cold.ms - coldWaiting) / bare100.ms).toFixed(2)],
      [`  n8n requests: ${coldKinds}`, '', ''],
      [`second visit, nothing new (median of ${REPEATS}; ${repeatAsks} asks to n8n)`, millis(median(repeats)), ''],
      ['  of which waiting for n8n', millis(median(repeatWaits)), ''],
      [`  n8n requests: ${repeatKinds}`, '', ''],
      [label(`visit after ${NEW_EXECUTIONS} new executions`, afterNew.result), millis(afterNew.ms), ''],
      [`page's first drawing of ${DRAWN_WORKFLOWS} workflows with datasets (CPU; wall ${millis(drawing.wall)})`, millis(drawing.cpu), ''],
      ['peak memory: n8n / our backend', `${peakMemoryMb(N8N_PID).toFixed(0)} MB / ${peakMemoryMb(backend.pid).toFixed(0)} MB`, ''],
    ];
    const [one, five] = loadavg();
    console.log(`history: ${records} executions of one workflow (3 model calls each), generated in ${seconds(generation.ms)}; load average ${one.toFixed(2)} ${five.toFixed(2)}`);
    const width = Math.max(...rows.map((r) => r[0].length));
    console.log(`${'what'.padEnd(width)}  ${'time'.padStart(10)}  vs baseline`);
    for (const [what, time, ratio] of rows) console.log(`${what.padEnd(width)}  ${time.padStart(10)}  ${ratio}`);
  } finally {
    await proxy.stop();
    await backend.stop();
  }
}

main().catch((e) => {
  console.error(`history_bench: ${e.message}`);
  process.exit(1);
});
