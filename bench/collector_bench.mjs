// The collector against the real n8n of the test peer, 20 workflows (the
// seeded ones and inactive copies) and a generated history of one of them
// (TOKENWARDEN_BENCH_EXECUTIONS, default 2000): a stored connection is
// collected round after round until a round finds nothing new, then
// - n8n requests per round with nothing new (target: one listing), also with
//   a monthly budget set, which every round checks (target: still one);
// - a repeat visit of the statistics of one workflow, and of all 20, answered
//   from the ledger (target: under 15 ms, zero requests to n8n).
// Outside the peer it runs itself inside one (tests/peer/with-peer).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO, startBackend } from '../tests/support/backend.mjs';
import { startCountingProxy } from '../tests/support/counting_proxy.mjs';
import { n8nApi } from '../tests/peer/n8n-api.mjs';
import { generateHistory } from '../tests/peer/history/generate.mjs';
import { TRIAGE_ONLY_PROFILE } from '../tests/peer/history/profile.mjs';

const EXECUTIONS = Number(process.env.TOKENWARDEN_BENCH_EXECUTIONS || 2000);
const WORKFLOWS = 20;
const ROUND_SECONDS = 5;
const MAX_ROUNDS = 60;
const REPEATS = 9;

if (!process.env.N8N_URL) {
  const peer = spawnSync(join(REPO, 'tests', 'peer', 'with-peer'), ['node', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(peer.status ?? 1);
}

const { N8N_URL, N8N_API_KEY, N8N_DATABASE, N8N_INSTALL_DIR, PEER_SEED } = process.env;
const seed = JSON.parse(readFileSync(PEER_SEED, 'utf8'));
const n8n = n8nApi(N8N_URL, N8N_API_KEY);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const millis = (ms) => `${ms.toFixed(1)} ms`;

async function allWorkflowIds() {
  const ids = [];
  let cursor;
  do {
    const page = await n8n.call('GET', `/workflows?limit=250${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ''}`);
    ids.push(...page.data.map((w) => w.id));
    cursor = page.nextCursor;
  } while (cursor);
  return ids;
}

// Inactive copies of a seeded workflow until n8n holds WORKFLOWS of them.
async function fillUpWorkflows() {
  const model = await n8n.getWorkflow(seed.workflows.ticketTriage.id);
  for (let i = (await allWorkflowIds()).length; i < WORKFLOWS; i++) {
    await n8n.createWorkflow({ name: `Bench copy ${i}`, nodes: model.nodes, connections: model.connections, settings: {} });
  }
  return allWorkflowIds();
}

async function json(url, options = {}) {
  const res = await fetch(url, options);
  const body = await res.json();
  if (!res.ok) throw new Error(`${url} answered ${res.status}: ${JSON.stringify(body)}`);
  return body;
}

async function lastCollectedAt(backend) {
  const [connection] = await json(`${backend.url}/api/connections`);
  return connection?.lastCollectedAt ?? null;
}

// Waits for the round after `since`; resolves to its time.
async function nextRound(backend, since) {
  for (let waited = 0; waited < 4 * ROUND_SECONDS * 1000; waited += 50) {
    const at = await lastCollectedAt(backend);
    if (at && at !== since) return at;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no collector round came');
}

async function visit(backend, proxy, workflowId) {
  const started = performance.now();
  await json(`${backend.url}/api/stats/${encodeURIComponent(workflowId)}?range=180d`, {
    method: 'POST',
    headers: { 'x-n8n-url': proxy.url, 'x-n8n-api-key': N8N_API_KEY, 'content-type': 'application/json' },
    body: '{}',
  });
  return performance.now() - started;
}

// A monthly budget far above the history's cost, so that no alert is mailed:
// the requests of three quiet rounds that each check it.
async function quietRoundsWithBudget(backend, proxy, since) {
  await json(`${backend.url}/api/report-settings`, {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({
      enabled: true, frequency: 'monthly', dayOfMonth: 28, time: '08:00', timezone: 'UTC',
      recipient: 'owner@example.com', n8nUrl: proxy.url, n8nApiKey: N8N_API_KEY, budgetMonthly: 1000000,
      email: { provider: 'resend', from: 'reports@example.com', apiKey: 're_bench' },
    }),
  });
  let at = await nextRound(backend, since);
  const rounds = [];
  for (let i = 0; i < 3; i++) {
    proxy.requests.length = 0;
    at = await nextRound(backend, at);
    rounds.push([...proxy.requests]);
  }
  return rounds;
}

async function main() {
  const seededRuns = seed.executions.filter((e) => e.workflowId === seed.workflows.ticketTriage.id).length;
  await generateHistory({ installDir: N8N_INSTALL_DIR, databasePath: N8N_DATABASE, seed, profile: TRIAGE_ONLY_PROFILE, count: Math.max(0, EXECUTIONS - seededRuns) });
  const workflowIds = await fillUpWorkflows();
  const proxy = await startCountingProxy(N8N_URL);
  const backend = await startBackend({ env: { TOKENWARDEN_COLLECT_SECONDS: String(ROUND_SECONDS) } });
  try {
    await json(`${backend.url}/api/connections`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ name: 'peer', url: proxy.url, apiKey: N8N_API_KEY }),
    });
    // Rounds until one finds nothing new: the ledger then holds every run.
    let at = await nextRound(backend, null);
    let rounds = 1;
    let quiet;
    for (; rounds < MAX_ROUNDS; rounds++) {
      proxy.requests.length = 0;
      at = await nextRound(backend, at);
      quiet = [...proxy.requests];
      if (quiet.length === 1) break;
    }
    proxy.requests.length = 0;
    const quietAgain = await nextRound(backend, at).then(() => [...proxy.requests]);

    at = await nextRound(backend, at);
    proxy.requests.length = 0;
    const triage = seed.workflows.ticketTriage.id;
    await visit(backend, proxy, triage);
    const repeats = [];
    for (let i = 0; i < REPEATS; i++) repeats.push(await visit(backend, proxy, triage));
    const page = [];
    for (let i = 0; i < 3; i++) {
      const started = performance.now();
      for (const id of workflowIds) await visit(backend, proxy, id);
      page.push(performance.now() - started);
    }
    const visitRequests = proxy.requests.filter((r) => !r.startsWith('GET /api/v1/executions?limit=20'));
    const budgeted = await quietRoundsWithBudget(backend, proxy, at);

    const [one, five] = loadavg();
    console.log(`collector: ${workflowIds.length} workflows, ${EXECUTIONS} executions of one, a round every ${ROUND_SECONDS} s; load average ${one.toFixed(2)} ${five.toFixed(2)}`);
    console.log(`rounds until nothing was new: ${rounds} (cold ledger)`);
    console.log(`n8n requests per round with nothing new: ${quiet.length}, then ${quietAgain.length} (${quietAgain.join('; ')})`);
    console.log(`n8n requests per round with nothing new and a budget set: ${budgeted.map((r) => r.length).join(', ')} (${budgeted.at(-1).join('; ')})`);
    console.log(`repeat visit, one workflow (median of ${REPEATS}): ${millis(median(repeats))}`);
    console.log(`repeat visit, all ${workflowIds.length} workflows (median of 3): ${millis(median(page))}`);
    console.log(`n8n requests per repeat visit: ${visitRequests.length / (REPEATS + 1 + 3 * workflowIds.length)}`);
  } finally {
    await backend.stop();
    await proxy.stop();
  }
}

main().catch((e) => {
  console.error(`collector_bench: ${e.message}`);
  process.exit(1);
});
