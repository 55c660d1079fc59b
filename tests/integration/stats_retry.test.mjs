// Usage statistics of a failed run retried through n8n's public API, against
// the real n8n: each model call counts once, with the tokens the fake provider
// reported for it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { n8n, useBackend } from './peer.mjs';
import { modelTotals } from './usage.mjs';
import {
  waitFor, webhookNode, chainNode, modelNode, mainLink, modelLink,
  useProbe, callWebhook, usageOf, statsRequest, assertMatchesProvider,
  finishedRuns, lastSeq, reportsAfter,
} from './probes.mjs';

const { call } = useBackend();
const stats = statsRequest(call);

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
