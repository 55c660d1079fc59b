// Usage statistics of runs that end long after they started, against the real
// n8n: a run that waits for a webhook while sixty newer ones finish, and a
// failed run retried through n8n's public API. Each model call counts once,
// with the tokens the fake provider reported for it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { n8n, useBackend, N8N_URL } from './peer.mjs';
import { modelTotals } from './usage.mjs';
import {
  FINISHED, waitFor, probeNode, webhookNode, chainNode, modelNode, mainLink, modelLink,
  useProbe, callWebhook, fakeReports, usageOf, statsRequest, assertMatchesProvider,
} from './probes.mjs';

const { call } = useBackend();
const stats = statsRequest(call);
const PROMPT = "={{ $('Webhook').first().json.body.prompt }}";

// A run asked to hold asks a model, waits for a webhook, then asks another;
// the others ask theirs at once.
function holdWorkflow(path) {
  return {
    name: 'Stats Hold Probe',
    nodes: [
      webhookNode(path, 'onReceived'),
      probeNode('Hold?', 'n8n-nodes-base.if', 1, [200, 0], {
        conditions: { boolean: [{ value1: '={{ $json.body.hold === true }}', value2: true }] },
      }),
      chainNode('Intake Chain', [400, -150], PROMPT),
      modelNode('Intake Model', [400, 100], 'gpt-4o'),
      probeNode('Hold', 'n8n-nodes-base.wait', 1.1, [600, -150], { resume: 'webhook', httpMethod: 'POST', options: {} }, {
        webhookId: randomUUID(),
      }),
      chainNode('Held Chain', [800, -150], PROMPT),
      modelNode('Held Model', [800, 100], 'gpt-4.1-mini'),
      chainNode('Quick Chain', [600, 250], PROMPT),
      modelNode('Quick Model', [600, 500], 'gpt-4o-mini'),
    ],
    connections: {
      Webhook: mainLink('Hold?'),
      'Hold?': { main: [[{ node: 'Intake Chain', type: 'main', index: 0 }], [{ node: 'Quick Chain', type: 'main', index: 0 }]] },
      'Intake Chain': mainLink('Hold'),
      Hold: mainLink('Held Chain'),
      'Intake Model': modelLink('Intake Chain'),
      'Held Model': modelLink('Held Chain'),
      'Quick Model': modelLink('Quick Chain'),
    },
  };
}

// A summary, then a reply whose prompt the provider refuses for gpt-4o: the run
// fails after its first call, until the reply model is switched.
function retryWorkflow(path) {
  return {
    name: 'Stats Retry Probe',
    nodes: [
      webhookNode(path, 'onReceived'),
      chainNode('Summary Chain', [300, 0]),
      modelNode('Summary Model', [300, 250], 'gpt-4o-mini'),
      chainNode('Reply Chain', [600, 0], '=Reply to: {{ $json.text }} [fail:gpt-4o]'),
      modelNode('Reply Model', [600, 250], 'gpt-4o'),
    ],
    connections: {
      Webhook: mainLink('Summary Chain'),
      'Summary Chain': mainLink('Reply Chain'),
      'Summary Model': modelLink('Summary Chain'),
      'Reply Model': modelLink('Reply Chain'),
    },
  };
}

const finishedRuns = async (workflowId) =>
  (await n8n.allExecutions({ workflowId })).filter((e) => FINISHED.has(e.status));
const lastSeq = async () => (await fakeReports()).at(-1)?.seq ?? 0;
const reportsAfter = async (seq) => (await fakeReports()).filter((r) => r.seq > seq);

describe('a run that waits while sixty newer ones finish', () => {
  const probe = useProbe('stats-hold', holdWorkflow);

  // n8n restarts the run's clock when it resumes: the call made before the
  // wait started before the run did, and still counts.
  it('counts the tokens of its calls once it has finished', async () => {
    const start = await lastSeq();
    await callWebhook(probe, { prompt: 'Hold the refund until the customer confirms the address', hold: true });
    const held = await waitFor('the run to wait', async () => (await n8n.allExecutions({ workflowId: probe.id, status: 'waiting' }))[0]);
    assert.equal((await stats(probe.id)).fetchedTotal, 0, 'a waiting run does not count yet');

    for (let i = 1; i <= 60; i++) await callWebhook(probe, { prompt: `Newer question number ${i}` });
    await waitFor('sixty newer runs', async () => (await finishedRuns(probe.id)).length === 60);
    const mark = await lastSeq();
    const res = await fetch(`${N8N_URL}/webhook-waiting/${held.id}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    await res.arrayBuffer();
    assert.equal(res.status, 200);
    const finished = await waitFor('the held run to finish', async () => (await finishedRuns(probe.id)).find((e) => e.id === held.id));
    assert.equal(finished.status, 'success');
    assert.deepEqual((await reportsAfter(mark)).map((r) => r.model), ['gpt-4.1-mini']);

    const reported = usageOf(await reportsAfter(start));
    const dataset = await stats(probe.id);
    assertMatchesProvider(dataset, { usage: reported, runs: 61 });
    assert.deepEqual(modelTotals(dataset), reported.byModel);
    assert.deepEqual(Object.keys(reported.byModel).sort(), ['gpt-4.1-mini', 'gpt-4o', 'gpt-4o-mini']);
  });
});

describe('a failed run retried through the public API', () => {
  const probe = useProbe('stats-retry', retryWorkflow);

  const retry = (id, loadWorkflow) => n8n.call('POST', `/executions/${id}/retry`, { loadWorkflow });

  it('counts each model call once, however often the run was retried', async () => {
    const mark = await lastSeq();
    await callWebhook(probe, { prompt: 'The parcel came back to the depot twice this week.' });
    const [failed] = await waitFor('the run to fail', async () => {
      const runs = await finishedRuns(probe.id);
      return runs.length === 1 && runs;
    });
    assert.equal(failed.status, 'error');
    assert.equal((await stats(probe.id)).fetchedTotal, 1, 'a scan reads the failed run first');

    // As it was: the summary is copied, the reply fails again.
    const again = await retry(failed.id, false);
    await waitFor('the retry to fail', async () => (await finishedRuns(probe.id)).some((e) => e.id === String(again.id) && e.status === 'error'));
    // With the reply's model switched, the retry of the retry succeeds.
    const workflow = await n8n.getWorkflow(probe.id);
    workflow.nodes.find((n) => n.name === 'Reply Model').parameters.model.value = 'gpt-4.1-mini';
    await n8n.call('PUT', `/workflows/${probe.id}`, {
      name: workflow.name, nodes: workflow.nodes, connections: workflow.connections, settings: { executionOrder: 'v1' },
    });
    const fixed = await retry(again.id, true);
    await waitFor('the second retry to succeed', async () => (await finishedRuns(probe.id)).some((e) => e.id === String(fixed.id) && e.status === 'success'));

    const calls = await reportsAfter(mark);
    assert.deepEqual(calls.map((r) => r.model), ['gpt-4o-mini', 'gpt-4.1-mini'], 'one summary, one reply');
    const dataset = await stats(probe.id);
    assertMatchesProvider(dataset, { usage: usageOf(calls), runs: 3 });
    assert.deepEqual(modelTotals(dataset), usageOf(calls).byModel);
    assert.equal(dataset.series.reduce((n, day) => n + day.failedRuns, 0), 2);
    assert.equal(dataset.series.reduce((n, day) => n + day.failedTokens, 0), calls[0].totalTokens, 'the summary, in the run that made it');
  });
});
