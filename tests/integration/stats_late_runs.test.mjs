// Usage statistics of a run that pauses while sixty newer runs of its workflow
// finish: once it resumes and ends, each of its model calls counts once, with
// the tokens the fake provider reported for it.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { n8n, useBackend } from './peer.mjs';
import { modelTotals } from './usage.mjs';
import {
  waitFor, probeNode, webhookNode, chainNode, modelNode, mainLink, modelLink,
  useProbe, callWebhook, usageOf, statsRequest, assertMatchesProvider,
  finishedRuns, lastSeq, reportsAfter,
} from './probes.mjs';

const { call } = useBackend();
const stats = statsRequest(call);
const PROMPT = "={{ $('Webhook').first().json.body.prompt }}";
// Long enough for sixty quick runs; n8n keeps a pause this short in memory,
// so the run shows as running meanwhile.
const HOLD_SECONDS = 45;

// A run asked to hold asks a model, pauses, then asks another; the others ask
// theirs at once.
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
      probeNode('Hold', 'n8n-nodes-base.wait', 1.1, [600, -150], { resume: 'timeInterval', amount: HOLD_SECONDS, unit: 'seconds' }),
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


describe('a run that waits while sixty newer ones finish', () => {
  const probe = useProbe('stats-hold', holdWorkflow);

  it('counts the tokens of its calls once it has finished', async () => {
    const start = await lastSeq();
    await callWebhook(probe, { prompt: 'Hold the refund until the customer confirms the address', hold: true });
    const held = await waitFor('the run to pause', async () =>
      (await n8n.allExecutions({ workflowId: probe.id, status: 'running' }))[0]);
    assert.equal((await stats(probe.id)).fetchedTotal, 0, 'a paused run does not count yet');

    for (let i = 1; i <= 60; i++) await callWebhook(probe, { prompt: `Newer question number ${i}` });
    await waitFor('sixty newer runs', async () => (await finishedRuns(probe.id)).length === 60, 120_000);
    const going = await n8n.allExecutions({ workflowId: probe.id, status: 'running' });
    assert.deepEqual(going.map((e) => e.id), [held.id], 'still paused under sixty newer runs');
    assert.equal((await stats(probe.id)).fetchedTotal, 60);

    const finished = await waitFor('the held run to finish', async () =>
      (await finishedRuns(probe.id)).find((e) => e.id === held.id), (HOLD_SECONDS + 120) * 1000);
    assert.equal(finished.status, 'success');

    const reported = usageOf(await reportsAfter(start));
    const dataset = await stats(probe.id);
    assertMatchesProvider(dataset, { usage: reported, runs: 61 });
    assert.deepEqual(modelTotals(dataset), reported.byModel);
    assert.deepEqual(Object.keys(reported.byModel).sort(), ['gpt-4.1-mini', 'gpt-4o', 'gpt-4o-mini']);
  });
});
