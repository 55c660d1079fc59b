// A spend guard against the real n8n: workflows on a Schedule trigger whose
// chain calls the fake provider every few seconds; a rule "cost over $0 in
// 10m → deactivate" makes n8n report it inactive within two collector rounds
// of its first priced run, the trip is recorded once, and Undo reactivates it;
// the same over the runs tagged with one custom-data value stops only the
// workflow whose runs carry it; and one that switches the model, which n8n
// then names, and Undo restores.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { N8N_URL, N8N_API_KEY, n8n, seed } from './peer.mjs';
import { startBackend } from '../support/backend.mjs';
import { scheduledChain } from '../peer/scheduled_chain.mjs';
import { waitFor, finishedRuns, sleep } from './probes.mjs';

const ROUND_SECONDS = 5;

// A backend collecting every ROUND_SECONDS and one scheduled workflow per
// entry of `tags` (a custom-data { key, value } its runs carry, or null), for
// the tests of the calling block; `call` sends an /api/ request to the backend.
function useGuardedWorkflows(prefix, tags = [null]) {
  const state = { workflowIds: [] };
  before(async () => {
    state.backend = await startBackend({ env: { TOKENWARDEN_COLLECT_SECONDS: String(ROUND_SECONDS) } });
    for (const [i, tag] of tags.entries()) {
      const workflow = scheduledChain(`${prefix} ${i + 1} ${Date.now()}`, seed.credentials.openAi, { tag });
      state.workflowIds.push((await n8n.createWorkflow(workflow)).id);
    }
    [state.workflowId] = state.workflowIds;
  });
  after(async () => {
    for (const id of state.workflowIds) await n8n.removeWorkflow(id);
    await state.backend?.stop();
  });
  state.call = async (method, path, body) => {
    const res = await fetch(state.backend.url + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, body: await res.json() };
  };
  // Stores the peer as a connection and a rule "cost over $0 in 10m → action"
  // on `scope` (by default the first workflow).
  state.guard = async (name, action, scope = { type: 'workflow', workflowId: state.workflowId }) => {
    const connection = await state.call('POST', '/api/connections', { name: 'peer', url: N8N_URL, apiKey: N8N_API_KEY });
    assert.equal(connection.status, 200, JSON.stringify(connection.body));
    const rule = await state.call('POST', '/api/guards', {
      name,
      connectionId: connection.body.id,
      scope,
      measure: { type: 'cost', window: '10m' },
      threshold: 0,
      action,
      cooldownMinutes: 60,
    });
    assert.equal(rule.status, 200, JSON.stringify(rule.body));
  };
  return state;
}

// Seconds from the first run of `workflowId` until n8n reports it inactive.
async function secondsToInactive(workflowId) {
  const firstRun = await waitFor('a finished run', async () => (await finishedRuns(workflowId)).at(-1), 60_000);
  const crossing = Date.parse(firstRun.startedAt);
  await waitFor('n8n to report the workflow inactive', async () => !(await n8n.getWorkflow(workflowId)).active, 60_000);
  return (Date.now() - crossing) / 1000;
}

describe('a guard that deactivates', () => {
  const w = useGuardedWorkflows('Guarded');

  it('stops the workflow within two rounds, trips once, and is undone', async () => {
    await w.guard('Runaway schedule', { type: 'deactivate' });
    await n8n.activateWorkflow(w.workflowId);
    const stoppedAfter = await secondsToInactive(w.workflowId);
    console.log(`guard: n8n reported the workflow inactive ${stoppedAfter.toFixed(1)} s after its first run started`);
    assert.ok(stoppedAfter < 2 * ROUND_SECONDS + 10, `stopped ${stoppedAfter}s after the first run`);

    await sleep(2 * ROUND_SECONDS * 1000);
    const trips = (await w.call('GET', '/api/guards/trips')).body;
    assert.equal(trips.length, 1, JSON.stringify(trips));
    assert.equal(trips[0].result, 'done', JSON.stringify(trips[0]));
    assert.deepEqual(trips[0].workflowIds, [w.workflowId]);

    const undone = await w.call('POST', `/api/guards/trips/${trips[0].id}/undo`);
    assert.equal(undone.status, 200, JSON.stringify(undone.body));
    assert.ok(undone.body.undoneAt);
    assert.equal((await n8n.getWorkflow(w.workflowId)).active, true);
    assert.equal((await w.call('POST', `/api/guards/trips/${trips[0].id}/undo`)).status, 409);
  });
});

describe('a guard over a custom-data value', () => {
  const tag = { key: 'team', value: `growth-${Date.now()}` };
  // The first workflow's runs carry the value, the second's carry none.
  const w = useGuardedWorkflows('Tagged', [tag, null]);

  it('stops only the workflow whose runs carry the value, and undo starts it again', async () => {
    const [tagged, untagged] = w.workflowIds;
    await w.guard('Team budget', { type: 'deactivate' }, { type: 'customData', ...tag });
    await n8n.activateWorkflow(untagged);
    await n8n.activateWorkflow(tagged);
    const stoppedAfter = await secondsToInactive(tagged);
    console.log(`guard: custom-data scope stopped the tagged workflow ${stoppedAfter.toFixed(1)} s after its first run started`);
    assert.ok(stoppedAfter < 2 * ROUND_SECONDS + 10, `stopped ${stoppedAfter}s after the first run`);

    const trip = await waitFor("the trip's outcome", async () => {
      const [newest] = (await w.call('GET', '/api/guards/trips')).body;
      return newest?.workflows ? newest : null;
    });
    assert.equal(trip.result, 'done', JSON.stringify(trip));
    assert.deepEqual(trip.workflowIds, [tagged]);
    assert.deepEqual(trip.workflows.map((o) => o.workflowId), [tagged]);
    assert.ok((await finishedRuns(untagged)).length > 0, 'the untagged workflow ran as well');
    assert.equal((await n8n.getWorkflow(untagged)).active, true);

    const undone = await w.call('POST', `/api/guards/trips/${trip.id}/undo`);
    assert.equal(undone.status, 200, JSON.stringify(undone.body));
    assert.equal((await n8n.getWorkflow(tagged)).active, true);
    assert.equal((await n8n.getWorkflow(untagged)).active, true);
  });
});

describe('a guard that switches the model', () => {
  const w = useGuardedWorkflows('Switched');
  const modelIn = async () =>
    (await n8n.getWorkflow(w.workflowId)).nodes.find((n) => n.name === 'Model').parameters.model.value;

  it('writes the new model into n8n, logs it under the rule, and switches back on undo', async () => {
    await w.guard('Cheaper model', { type: 'switchModel', model: 'gpt-4o-mini' });
    await n8n.activateWorkflow(w.workflowId);
    await waitFor('n8n to name the new model', async () => (await modelIn()) === 'gpt-4o-mini', 60_000);
    // The trip is recorded before its action, and its outcome once the action ends.
    const trip = await waitFor('the trip\'s outcome', async () => {
      const [newest] = (await w.call('GET', '/api/guards/trips')).body;
      return newest?.workflows ? newest : null;
    });
    assert.equal(trip.result, 'done', JSON.stringify(trip));
    const log = (await w.call('GET', '/api/changelog')).body;
    assert.ok(log.some((e) => e.workflowId === w.workflowId && e.to === 'gpt-4o-mini' && e.guardRule === 'Cheaper model'));

    const undone = await w.call('POST', `/api/guards/trips/${trip.id}/undo`);
    assert.equal(undone.status, 200, JSON.stringify(undone.body));
    assert.equal(await modelIn(), 'gpt-4o');
  });
});
