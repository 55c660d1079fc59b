// Workflows the statistics tests create on the real n8n and delete again, and
// the two views they compare: what the fake provider reported during a
// workflow's runs, and the backend's dataset.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { seed, n8n, N8N_URL } from './peer.mjs';
import { nodeMapOf } from './usage.mjs';
import { postWebhook } from '../peer/webhook.mjs';

const LC = '@n8n/n8n-nodes-langchain';
export const FINISHED = new Set(['success', 'error', 'crashed', 'canceled']);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(what, check, ms = 60_000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// --- building probe workflows -------------------------------------------------

export function probeNode(name, type, typeVersion, position, parameters, extra = {}) {
  return { id: randomUUID(), name, type, typeVersion, position, parameters, ...extra };
}

export const webhookNode = (path, responseMode = 'lastNode') =>
  probeNode('Webhook', 'n8n-nodes-base.webhook', 2, [0, 0], { httpMethod: 'POST', path, responseMode, options: {} }, {
    webhookId: randomUUID(),
  });

export const chainNode = (name, position, text = '={{ $json.body.prompt }}') =>
  probeNode(name, `${LC}.chainLlm`, 1.7, position, { promptType: 'define', text });

export const modelNode = (name, position, model) =>
  probeNode(name, `${LC}.lmChatOpenAi`, 1.2, position, { model: { __rl: true, mode: 'id', value: model }, options: {} }, {
    credentials: { openAiApi: { id: seed.credentials.openAi.id, name: seed.credentials.openAi.name } },
  });

export const mainLink = (to) => ({ main: [[{ node: to, type: 'main', index: 0 }]] });
export const modelLink = (to) => ({ ai_languageModel: [[{ node: to, type: 'ai_languageModel', index: 0 }]] });

export async function createProbe(workflow, path) {
  const created = await n8n.createWorkflow({ settings: { executionOrder: 'v1' }, ...workflow });
  await n8n.activateWorkflow(created.id);
  return { id: created.id, path };
}

export async function removeProbe(probe) {
  if (!probe) return;
  await n8n.removeWorkflow(probe.id);
}

// A probe made before the tests of the calling block and deleted after them;
// `build` makes the workflow for a webhook path.
export function useProbe(prefix, build) {
  const probe = {};
  before(async () => {
    const path = `${prefix}-${randomUUID()}`;
    Object.assign(probe, await createProbe(build(path), path));
  });
  after(() => removeProbe(probe.id && probe));
  return probe;
}

export async function callWebhook(probe, body) {
  const res = await postWebhook(`${N8N_URL}/webhook/${probe.path}`, body);
  assert.equal(res.status, 200, res.text);
}

export const finishedRuns = async (workflowId) =>
  (await n8n.allExecutions({ workflowId })).filter((e) => FINISHED.has(e.status));

// Calls the probe's webhook and waits until n8n has saved the finished run.
export async function runProbe(probe, prompt) {
  const before = new Set((await n8n.allExecutions({ workflowId: probe.id })).map((e) => e.id));
  await callWebhook(probe, { prompt });
  return waitFor(`a finished run of ${probe.path}`, async () =>
    (await n8n.allExecutions({ workflowId: probe.id })).find((e) => !before.has(e.id) && FINISHED.has(e.status)));
}

// n8n 2.x puts a saved version live a moment after the save has returned, so
// the probe runs until a run called the model (earlier runs are reported too).
export async function runProbeOnModel(probe, prompt, model) {
  return waitFor(`a run of ${probe.path} on ${model}`, async () => {
    const seq = await lastSeq();
    await runProbe(probe, prompt);
    return (await reportsAfter(seq)).some((report) => report.model === model);
  });
}

// --- the provider's view and the backend's ------------------------------------

export async function fakeReports() {
  const res = await fetch(`${process.env.FAKE_LLM_URL}/_control/reports`);
  return (await res.json()).reports;
}

// The provider's sequence number of its newest report, and the reports after one.
export const lastSeq = async () => (await fakeReports()).at(-1)?.seq ?? 0;
export const reportsAfter = async (seq) => (await fakeReports()).filter((r) => r.seq > seq);

// Token counts of the provider's reports, in all and by model.
export function usageOf(reports) {
  const usage = { total: 0, prompt: 0, completion: 0, byModel: {} };
  for (const report of reports) {
    usage.total += report.totalTokens;
    usage.prompt += report.promptTokens;
    usage.completion += report.completionTokens;
    usage.byModel[report.model] = (usage.byModel[report.model] ?? 0) + report.totalTokens;
  }
  return usage;
}

// What the fake provider reported during the workflow's executions, by model.
// Executions here run one at a time, so a report belongs to the execution
// whose run it falls in.
export async function reportedUsage(workflowId) {
  const [executions, reports] = await Promise.all([n8n.allExecutions({ workflowId }), fakeReports()]);
  const inRun = (report) => {
    const at = Date.parse(report.at);
    return executions.some((e) => Date.parse(e.startedAt) <= at && at <= Date.parse(e.stoppedAt));
  };
  return { usage: usageOf(reports.filter(inRun)), runs: executions.filter((e) => FINISHED.has(e.status)).length };
}

// The statistics request the page sends, through a file's backend `call`.
export function statsRequest(call) {
  return async function stats(workflowId, { query = 'range=180d&fresh=1', headers } = {}) {
    const res = await call('POST', `/api/stats/${encodeURIComponent(workflowId)}?${query}`, {
      body: { nodeMap: await nodeMapOf(workflowId) },
      headers,
    });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    return res.body;
  };
}

export function assertMatchesProvider(dataset, { usage, runs }) {
  assert.deepEqual(dataset.tokens, { total: usage.total, prompt: usage.prompt, completion: usage.completion });
  assert.equal(dataset.fetchedTotal, runs);
  assert.equal(dataset.tokensEstimated, false);
  assert.equal(dataset.series.reduce((n, day) => n + day.runs, 0), runs);
}
