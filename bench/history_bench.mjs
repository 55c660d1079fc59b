// Scale benchmark against the real n8n of the test peer with a generated
// history: one workflow (three model calls per run) with N executions
// (TOKENWARDEN_BENCH_EXECUTIONS, default 2000; 20000 and 100000 are the
// interesting sizes). Prints one table:
// - n8n's own serving: listing without data, and with data in pages of 25 and
//   100, parsed by Node (the plain script's way), as the baseline;
// - our backend from a cold ledger until its figures are exact (every request
//   the page would send until the scan is complete), split into the time spent
//   waiting for n8n and our own work, with both processes' peak memory;
// - a second visit with nothing new, and a visit after 100 new executions.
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

const EXECUTIONS = Number(process.env.TOKENWARDEN_BENCH_EXECUTIONS || 2000);
const NEW_EXECUTIONS = 100;
const REPEATS = 5;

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

// Forwards the backend's requests to n8n and adds up the time they took: the
// backend asks one at a time, so that sum is its time waiting for n8n.
function startTimingProxy() {
  const proxy = { waitingMs: 0, requests: 0 };
  const server = createServer((req, res) => {
    const started = performance.now();
    const upstream = request(`${N8N_URL}${req.url}`, { method: req.method, headers: req.headers }, (reply) => {
      res.writeHead(reply.statusCode, reply.headers);
      reply.pipe(res);
      reply.on('end', () => {
        proxy.waitingMs += performance.now() - started;
        proxy.requests += 1;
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
    const repeats = [];
    for (let i = 0; i < REPEATS; i++) repeats.push((await timed(() => statsRequest(backend, proxy))).ms);

    const added = await generateHistory({
      installDir: N8N_INSTALL_DIR, databasePath: N8N_DATABASE, seed, profile: TRIAGE_ONLY_PROFILE,
      count: NEW_EXECUTIONS, days: 2, randomSeed: 2,
    });
    const expectedAfter = history.tokens.total + seeded + added.totals[workflowId].tokens.total;
    const afterNew = await timed(() => untilExact(backend, proxy, expectedAfter));

    const rows = [
      ['n8n lists them without data (pages of 250)', seconds(listing.ms), ''],
      ['n8n serves them with data, pages of 25, Node parses', seconds(bare25.ms), ''],
      ['n8n serves them with data, pages of 100, Node parses (baseline)', seconds(bare100.ms), '1.00'],
      [label(`our backend, cold ledger to exact figures, ${coldAsks} asks to n8n`, cold.result), seconds(cold.ms), (cold.ms / bare100.ms).toFixed(2)],
      ['  of which waiting for n8n', seconds(coldWaiting), (coldWaiting / bare100.ms).toFixed(2)],
      ['  of which our own work', seconds(cold.ms - coldWaiting), ((cold.ms - coldWaiting) / bare100.ms).toFixed(2)],
      [`second visit, nothing new (median of ${REPEATS})`, millis(median(repeats)), ''],
      [label(`visit after ${NEW_EXECUTIONS} new executions`, afterNew.result), millis(afterNew.ms), ''],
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
