// A spend guard against the real n8n of the test peer: a workflow on a
// Schedule trigger every 5 seconds whose chain calls the fake provider, and a
// rule "cost over $0 in 10m → deactivate", with collector rounds of 5 seconds.
// Prints the seconds from the crossing becoming visible in n8n (the first
// run's end) to n8n reporting the workflow inactive, and the tokens the fake
// provider served after the crossing (target: within two rounds; the tokens of
// the runs already going). Outside the peer it runs itself inside one.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO, startBackend } from '../tests/support/backend.mjs';
import { n8nApi } from '../tests/peer/n8n-api.mjs';

const ROUND_SECONDS = 5;
const LC = '@n8n/n8n-nodes-langchain';

if (!process.env.N8N_URL) {
  const peer = spawnSync(join(REPO, 'tests', 'peer', 'with-peer'), ['node', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(peer.status ?? 1);
}

const { N8N_URL, N8N_API_KEY, FAKE_LLM_URL, PEER_SEED } = process.env;
const seed = JSON.parse(readFileSync(PEER_SEED, 'utf8'));
const n8n = n8nApi(N8N_URL, N8N_API_KEY);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(what, check, ms = 120_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const node = (name, type, typeVersion, position, parameters, extra = {}) => ({ id: randomUUID(), name, type, typeVersion, position, parameters, ...extra });
const scheduled = {
  name: `Guard bench ${Date.now()}`,
  nodes: [
    node('Every 5 seconds', 'n8n-nodes-base.scheduleTrigger', 1.2, [0, 0], { rule: { interval: [{ field: 'seconds', secondsInterval: 5 }] } }),
    node('Chain', `${LC}.chainLlm`, 1.7, [300, 0], { promptType: 'define', text: 'Say hello' }),
    node('Model', `${LC}.lmChatOpenAi`, 1.2, [300, 250], { model: { __rl: true, mode: 'id', value: 'gpt-4o' }, options: {} }, {
      credentials: { openAiApi: { id: seed.credentials.openAi.id, name: seed.credentials.openAi.name } },
    }),
  ],
  connections: {
    'Every 5 seconds': { main: [[{ node: 'Chain', type: 'main', index: 0 }]] },
    Model: { ai_languageModel: [[{ node: 'Chain', type: 'ai_languageModel', index: 0 }]] },
  },
  settings: { executionOrder: 'v1' },
};

async function api(backend, method, path, body) {
  const res = await fetch(backend.url + path, { method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body) });
  const answer = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(answer)}`);
  return answer;
}

const fakeReports = async () => (await (await fetch(`${FAKE_LLM_URL}/_control/reports`)).json()).reports;

const backend = await startBackend({ env: { TOKENWARDEN_COLLECT_SECONDS: String(ROUND_SECONDS) } });
const workflowId = (await n8n.createWorkflow(scheduled)).id;
try {
  const connection = await api(backend, 'POST', '/api/connections', { name: 'peer', url: N8N_URL, apiKey: N8N_API_KEY });
  await api(backend, 'POST', '/api/guards', {
    name: 'Bench', connectionId: connection.id, scope: { type: 'workflow', workflowId },
    measure: { type: 'cost', window: '10m' }, threshold: 0, action: { type: 'deactivate' }, cooldownMinutes: 60,
  });
  await n8n.activateWorkflow(workflowId);
  const finished = (e) => ['success', 'error', 'crashed', 'canceled'].includes(e.status) && e.stoppedAt;
  const first = await waitFor('a finished run', async () => (await n8n.allExecutions({ workflowId })).filter(finished).at(-1));
  const crossing = Date.parse(first.stoppedAt);
  await waitFor('n8n to report the workflow inactive', async () => !(await n8n.getWorkflow(workflowId)).active);
  const stopped = Date.now();
  await sleep(2 * ROUND_SECONDS * 1000);  // runs already going finish
  const after = (await fakeReports()).filter((r) => Date.parse(r.at) > crossing);
  const tokens = after.reduce((sum, r) => sum + r.totalTokens, 0);
  console.log(`guard: crossing visible in n8n → workflow inactive: ${((stopped - crossing) / 1000).toFixed(1)} s (rounds of ${ROUND_SECONDS} s)`);
  console.log(`guard: tokens the fake provider served after the crossing: ${tokens} in ${after.length} calls`);
} finally {
  await n8n.removeWorkflow(workflowId);
  await backend.stop();
}
