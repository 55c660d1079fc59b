// The generated history, small: n8n's public API serves the copies with their
// backdated times, token usage and models, and the backend's statistics of
// each workflow equal the generator's own totals exactly.
//
// The copies go into clones of the seeded workflows, which this file deletes
// again, so the seeded history stays as the other tests know it.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { seed, n8n, useBackend, N8N_DATABASE, N8N_INSTALL_DIR } from './peer.mjs';
import { nodeMapOf, modelTotals } from './usage.mjs';
import { generateHistory } from '../peer/history/generate.mjs';
import { DEMO_PROFILE } from '../peer/history/profile.mjs';

const COUNT = 300;
const DAY_MS = 86_400_000;
const ROLES = Object.keys(DEMO_PROFILE.mix);
const { call } = useBackend();

const clones = {};
let history;

function countByDay(dates) {
  const out = {};
  for (const date of dates) out[date.slice(0, 10)] = (out[date.slice(0, 10)] ?? 0) + 1;
  return out;
}

// Token usage as n8n serves it: chat-model outputs and the basic node's reply.
function servedTokens(executions) {
  const sum = { total: 0, prompt: 0, completion: 0 };
  const add = (prompt, completion) => {
    sum.prompt += prompt;
    sum.completion += completion;
    sum.total += prompt + completion;
  };
  for (const e of executions) {
    for (const runs of Object.values(e.data.resultData.runData)) {
      for (const run of runs) {
        const usage = run.data?.ai_languageModel?.[0]?.[0]?.json?.tokenUsage;
        if (usage) add(usage.promptTokens, usage.completionTokens);
        const reply = run.data?.main?.[0]?.[0]?.json?.usage;
        if (reply) add(reply.prompt_tokens, reply.completion_tokens);
      }
    }
  }
  return sum;
}

// A fresh scan reads a budget's worth of data; repeat until nothing is left.
async function completeStats(workflowId) {
  const nodeMap = await nodeMapOf(workflowId);
  for (let attempt = 0; attempt < 30; attempt++) {
    const res = await call('POST', `/api/stats/${encodeURIComponent(workflowId)}?range=180d&fresh=1`, { body: { nodeMap } });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    if (!res.body.tokensEstimated && res.body.tokenScan !== 'pending') return res.body;
  }
  throw new Error(`the scan of ${workflowId} did not complete`);
}

before(async () => {
  for (const role of ROLES) {
    const { name, nodes, connections } = await n8n.getWorkflow(seed.workflows[role].id);
    const created = await n8n.createWorkflow({ name: `History of ${name}`, nodes, connections, settings: { executionOrder: 'v1' } });
    clones[role] = created.id;
  }
  history = await generateHistory({
    installDir: N8N_INSTALL_DIR,
    databasePath: N8N_DATABASE,
    seed,
    profile: DEMO_PROFILE,
    count: COUNT,
    into: clones,
  });
});

after(async () => {
  for (const id of Object.values(clones)) await n8n.call('DELETE', `/workflows/${id}`).catch(() => {});
});

describe('the generated history as n8n serves it', () => {
  it('spreads the copies over the workflows and six months', () => {
    const totals = Object.values(history.totals);
    assert.equal(totals.reduce((n, t) => n + t.runs, 0), COUNT);
    assert.deepEqual(Object.keys(history.totals).sort(), Object.values(clones).sort());
    const days = Object.keys(Object.assign({}, ...totals.map((t) => t.runsByDay))).sort();
    assert.ok(Date.now() - Date.parse(days[0]) > 150 * DAY_MS, `oldest day ${days[0]}`);
    // A day is its midnight: the newest copy may be two and a half days old.
    assert.ok(Date.now() - Date.parse(days.at(-1)) < 4 * DAY_MS, `newest day ${days.at(-1)}`);
  });

  for (const role of ROLES) {
    it(`${role}: every copy with its backdated time and token usage`, async () => {
      const expected = history.totals[clones[role]];
      const executions = await n8n.allExecutions({ workflowId: clones[role], includeData: true });
      assert.equal(executions.length, expected.runs);
      assert.deepEqual(countByDay(executions.map((e) => e.startedAt)), expected.runsByDay);
      assert.equal(executions.filter((e) => e.status === 'error').length, expected.failedRuns);
      assert.ok(executions.every((e) => e.finished === (e.status === 'success') && e.stoppedAt >= e.startedAt));
      assert.deepEqual(servedTokens(executions), expected.tokens);
    });
  }

  it('the summaries before the model switch ran on the older model, in their snapshot and their calls', async () => {
    const executions = await n8n.allExecutions({ workflowId: clones.summarizeChain, includeData: true });
    const modelsOf = (e) => {
      const node = e.workflowData.nodes.find((n) => n.name === 'Summary Model');
      const calls = e.data.resultData.runData['Summary Model'] ?? [];
      return [node.parameters.model.value, ...calls.map((run) => run.inputOverride.ai_languageModel[0][0].json.options.model)];
    };
    const before = executions.filter((e) => Date.parse(e.startedAt) < history.switchAt);
    const after = executions.filter((e) => Date.parse(e.startedAt) >= history.switchAt);
    assert.ok(before.length > 0 && after.length > 0);
    assert.ok(before.every((e) => modelsOf(e).every((m) => m === 'gpt-4-turbo')));
    assert.ok(after.every((e) => modelsOf(e).every((m) => m === 'gpt-4o')));
  });
});

describe('the backend statistics of the generated history', () => {
  for (const role of ROLES) {
    it(`${role}: runs per day, failures, tokens and models equal the generator's totals`, async () => {
      const expected = history.totals[clones[role]];
      const dataset = await completeStats(clones[role]);
      assert.deepEqual(dataset.tokens, expected.tokens);
      assert.equal(dataset.fetchedTotal, expected.runs);
      const days = dataset.series.filter((d) => d.runs > 0);
      assert.deepEqual(Object.fromEntries(days.map((d) => [d.date, d.runs])), expected.runsByDay);
      assert.equal(days.reduce((n, d) => n + d.failedRuns, 0), expected.failedRuns);
      assert.equal(days.reduce((n, d) => n + d.failedTokens, 0), expected.failedTokens);
      // Every call counts for the model it recorded, the router's expression model too.
      assert.deepEqual(modelTotals(dataset), expected.byModel);
    });
  }
});
