// Usage statistics and live activity against the real n8n: token totals and
// per-model splits equal what the fake provider reported, before and after a
// model switch; a repeated scan reads no execution data; deleted executions
// stay in the ledger; the activity views match n8n's own execution lists.
//
// The model switch, the waits and the deletions happen on workflows this file
// creates and deletes again, so the seeded history stays as it was.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, request } from 'node:http';
import { randomUUID } from 'node:crypto';
import { seed, n8n, useBackend, N8N_URL } from './peer.mjs';
import { modelTotals } from './usage.mjs';
import {
  FINISHED, waitFor, probeNode, webhookNode, chainNode, modelNode, mainLink, modelLink,
  createProbe, removeProbe, callWebhook, runProbe, runProbeOnModel, reportedUsage, statsRequest, assertMatchesProvider,
} from './probes.mjs';

const { call } = useBackend();
const stats = statsRequest(call);
const allExecutions = (query) => n8n.allExecutions(query);

// Forwards to n8n and remembers every path asked, so a test can tell whether
// the backend read execution data.
function startRecordingProxy(target) {
  const paths = [];
  const server = createServer((req, res) => {
    paths.push(req.url);
    const upstream = request(`${target}${req.url}`, { method: req.method, headers: req.headers }, (reply) => {
      res.writeHead(reply.statusCode, reply.headers);
      reply.pipe(res);
    });
    upstream.on('error', (e) => {
      res.writeHead(502);
      res.end(String(e));
    });
    req.pipe(upstream);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        paths,
        stop: () => new Promise((r) => server.close(r)),
      }),
    );
  });
}

// One chain and its model behind a webhook; with waitSeconds a pause first.
function probeWorkflow({ name, path, model, waitSeconds = 0 }) {
  const nodes = [
    webhookNode(path, waitSeconds ? 'onReceived' : 'lastNode'),
    chainNode('Probe Chain', [400, 0]),
    modelNode('Probe Model', [400, 250], model),
  ];
  const connections = { 'Probe Model': modelLink('Probe Chain') };
  if (waitSeconds) {
    nodes.push(probeNode('Pause', 'n8n-nodes-base.wait', 1.1, [200, 0], { resume: 'timeInterval', amount: waitSeconds, unit: 'seconds' }));
    connections.Webhook = mainLink('Pause');
    connections.Pause = mainLink('Probe Chain');
  } else {
    connections.Webhook = mainLink('Probe Chain');
  }
  return { name, nodes, connections };
}

const createStatsProbe = (spec) => createProbe(probeWorkflow(spec), spec.path);

async function switchModel(workflowId, model) {
  const workflow = await n8n.getWorkflow(workflowId);
  workflow.nodes.find((n) => n.name === 'Probe Model').parameters.model.value = model;
  await n8n.call('PUT', `/workflows/${workflowId}`, {
    name: workflow.name, nodes: workflow.nodes, connections: workflow.connections, settings: { executionOrder: 'v1' },
  });
}

// --- tests --------------------------------------------------------------------

describe('usage statistics of the seeded workflows', () => {
  for (const role of ['supportAgent', 'summarizeChain', 'classicOpenAi', 'expressionRouter', 'noLlm', 'providerDrafts']) {
    it(`${role}: tokens and per-model splits are what the provider reported`, async () => {
      const { id } = seed.workflows[role];
      const expected = await reportedUsage(id);
      const dataset = await stats(id);
      assertMatchesProvider(dataset, expected);
      // The router's model is an expression, left out of the page's node map:
      // its calls still count for the model each of them recorded.
      assert.deepEqual(modelTotals(dataset), expected.usage.byModel);
    });
  }

  it('counts failed runs and the tokens they spent', async () => {
    const { id } = seed.workflows.supportAgent;
    const dataset = await stats(id);
    const failed = seed.executions.filter((e) => e.workflowId === id && e.status === 'error');
    assert.equal(dataset.series.reduce((n, day) => n + day.failedRuns, 0), failed.length);
    assert.equal(dataset.series.reduce((n, day) => n + day.failedTokens, 0), 0);
  });

  it('reads no execution data again when nothing is new', async () => {
    const proxy = await startRecordingProxy(N8N_URL);
    try {
      const { id } = seed.workflows.summarizeChain;
      const headers = { 'x-n8n-url': proxy.url };
      const first = await stats(id, { headers });
      // The seeded runs have just finished: their tags are read once more.
      await stats(id, { headers });
      proxy.paths.length = 0;
      const again = await stats(id, { headers });
      assert.ok(proxy.paths.length > 0, 'a fresh request still lists the executions');
      assert.deepEqual(proxy.paths.filter((p) => p.includes('includeData=true')), []);
      assert.deepEqual(again.series, first.series);
      assert.deepEqual(again.byModelDaily, first.byModelDaily);

      proxy.paths.length = 0;
      const cached = await stats(id, { headers, query: 'range=180d' });
      assert.deepEqual(proxy.paths, [], 'answered from the 30-minute cache');
      assert.equal(cached.cachedAt, again.cachedAt);
    } finally {
      await proxy.stop();
    }
  });
});

describe('a workflow whose model is switched, and whose executions are then deleted', () => {
  let probe;
  before(async () => {
    probe = await createStatsProbe({ name: 'Stats Probe', path: `stats-probe-${randomUUID()}`, model: 'gpt-4o' });
  });
  after(() => removeProbe(probe));

  it('keeps the tokens of each execution on the model it used', async () => {
    await runProbe(probe, 'First question before the switch');
    await runProbe(probe, 'Second question before the switch, somewhat longer');
    const before = await stats(probe.id);
    assert.deepEqual(Object.keys(modelTotals(before)), ['gpt-4o']);

    await switchModel(probe.id, 'gpt-4o-mini');
    await runProbeOnModel(probe, 'A question after the switch', 'gpt-4o-mini');
    const expected = await reportedUsage(probe.id);
    assert.deepEqual(Object.keys(expected.usage.byModel).sort(), ['gpt-4o', 'gpt-4o-mini']);
    const after = await stats(probe.id);
    assertMatchesProvider(after, expected);
    assert.deepEqual(modelTotals(after), expected.usage.byModel);
  });

  it('still reports executions that n8n has deleted', async () => {
    const expected = await reportedUsage(probe.id);
    const kept = await stats(probe.id);
    for (const execution of await allExecutions({ workflowId: probe.id })) {
      await n8n.call('DELETE', `/executions/${execution.id}`);
    }
    assert.deepEqual(await allExecutions({ workflowId: probe.id }), []);
    const after = await stats(probe.id);
    assertMatchesProvider(after, expected);
    assert.deepEqual(modelTotals(after), modelTotals(kept));
    assert.equal(after.oldestFetchedAt, kept.oldestFetchedAt);
  });
});

describe('executions n8n deletes between two visits', () => {
  let probe;
  before(async () => {
    probe = await createStatsProbe({ name: 'Stats Gap Probe', path: `stats-gap-${randomUUID()}`, model: 'gpt-4o-mini' });
  });
  after(() => removeProbe(probe));

  it('show as a gap rather than a silent drop', async () => {
    await runProbe(probe, 'First visit, first run');
    const newestKnown = await runProbe(probe, 'First visit, second run');
    const first = await stats(probe.id);
    assert.deepEqual(first.gaps, []);

    // Pruned as n8n prunes, oldest first: both runs the first visit saw and
    // one it never saw.
    const unseen = await runProbe(probe, 'A run between the visits, deleted unseen');
    const kept = await runProbe(probe, 'A run between the visits that n8n keeps');
    const byAge = (await allExecutions({ workflowId: probe.id })).sort((a, b) => Number(a.id) - Number(b.id));
    for (const execution of byAge.filter((e) => Number(e.id) <= Number(unseen.id))) {
      await n8n.call('DELETE', `/executions/${execution.id}`);
    }
    const second = await stats(probe.id);
    assert.deepEqual(second.gaps, [{ from: newestKnown.startedAt, to: kept.startedAt }]);
    assert.equal(second.fetchedTotal, 3, 'the two runs seen first and the one n8n kept');
  });
});

describe('an execution that is still running', () => {
  let probe;
  before(async () => {
    probe = await createStatsProbe({ name: 'Stats Wait Probe', path: `stats-wait-${randomUUID()}`, model: 'gpt-4o-mini', waitSeconds: 4 });
  });
  after(() => removeProbe(probe));

  it('shows as running, then counts once it has finished', async () => {
    await callWebhook(probe, { prompt: 'Take your time' });
    const running = await waitFor('the run to start', async () => (await allExecutions({ status: 'running', workflowId: probe.id }))[0]);

    const during = await stats(probe.id);
    assert.equal(during.fetchedTotal, 0, 'a running execution does not count yet');
    const live = (await call('GET', '/api/running')).body;
    assert.ok(live.some((e) => e.id === running.id && e.workflowId === probe.id), JSON.stringify(live));
    const timeline = (await call('GET', '/api/timeline?hours=24')).body;
    const lane = timeline.find((t) => t.workflowId === probe.id);
    assert.equal(lane.latestStatus, 'running');
    assert.equal(lane.latestId, running.id);

    await waitFor('the run to finish', async () => (await allExecutions({ workflowId: probe.id })).some((e) => e.id === running.id && FINISHED.has(e.status)));
    const after = await stats(probe.id);
    assertMatchesProvider(after, await reportedUsage(probe.id));
    assert.equal(after.fetchedTotal, 1);
  });
});

describe('live activity matches n8n', () => {
  // Latest execution per workflow in n8n's own list, newest first.
  function latestPerWorkflow(executions) {
    const latest = new Map();
    for (const e of executions) {
      const seen = latest.get(e.workflowId);
      if (!seen || Date.parse(e.startedAt) > Date.parse(seen.startedAt)) latest.set(e.workflowId, e);
    }
    return [...latest.values()].sort((a, b) => Date.parse(b.startedAt) - Date.parse(a.startedAt));
  }

  it('timeline: latest run, status and count of every workflow that ran in 24 hours', async () => {
    const since = Date.now() - 24 * 3600 * 1000;
    const executions = (await allExecutions()).filter((e) => Date.parse(e.startedAt) >= since);
    const expected = latestPerWorkflow(executions).map((e) => ({
      workflowId: e.workflowId,
      latestAt: e.startedAt,
      latestStatus: e.status,
      latestId: e.id,
      count: executions.filter((x) => x.workflowId === e.workflowId).length,
      countApprox: false,
    }));
    const res = await call('GET', '/api/timeline?hours=24');
    assert.equal(res.status, 200);
    assert.deepEqual(res.body.map(({ workflowName, ...rest }) => rest), expected);
    const support = res.body.find((t) => t.workflowId === seed.workflows.supportAgent.id);
    assert.equal(support.workflowName, 'Support Agent');
  });

  it('running: nothing while nothing runs', async () => {
    assert.deepEqual(await allExecutions({ status: 'running' }), []);
    assert.deepEqual((await call('GET', '/api/running')).body, []);
  });

  it('recent: the latest execution of each workflow, LLM workflows only unless all=1', async () => {
    const latest = latestPerWorkflow(await allExecutions()).slice(0, 10);
    const all = (await call('GET', '/api/recent-executions?all=1')).body;
    assert.deepEqual(all.map((e) => [e.id, e.workflowId, e.status, e.startedAt, e.stoppedAt, e.mode]),
      latest.map((e) => [e.id, e.workflowId, e.status, e.startedAt, e.stoppedAt, e.mode]));

    const llmOnly = (await call('GET', '/api/recent-executions')).body;
    const withLlm = new Set(Object.entries(seed.workflows).filter(([role]) => role !== 'noLlm').map(([, w]) => w.id));
    assert.ok(all.some((e) => e.workflowId === seed.workflows.noLlm.id));
    assert.deepEqual(llmOnly.map((e) => e.id), all.filter((e) => withLlm.has(e.workflowId)).map((e) => e.id));
    assert.equal(llmOnly.find((e) => e.workflowId === seed.workflows.summarizeChain.id).workflowName, 'Ticket Summarizer');
  });

  it('failed: the latest failed or crashed run of each workflow within the days asked', async () => {
    const failed = await allExecutions({ status: 'error' });
    assert.ok(failed.length > 0);
    const expected = latestPerWorkflow(failed).map((e) => e.id);
    const res = await call('GET', '/api/recent-executions?status=error&days=1&all=1');
    assert.equal(res.status, 200);
    assert.deepEqual(res.body.map((e) => e.id), expected);
    assert.ok(res.body.every((e) => e.status === 'error' || e.status === 'crashed'));
  });
});
