import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { seed, n8n, useBackend } from './peer.mjs';

const { call } = useBackend();

const idsOf = (workflows) => workflows.map((w) => w.id).sort();
const seededIds = (filter) => Object.values(seed.workflows).filter(filter).map((w) => w.id).sort();

describe('workflow list', () => {
  it('lists only the active workflows by default', async () => {
    const res = await call('GET', '/api/workflows');
    assert.equal(res.status, 200);
    assert.deepEqual(idsOf(res.body), seededIds((w) => w.active));
    assert.ok(res.body.every((w) => w.active === true));
  });

  it('adds the inactive ones with includeInactive=1, as full workflow objects', async () => {
    const res = await call('GET', '/api/workflows?includeInactive=1');
    assert.equal(res.status, 200);
    assert.deepEqual(idsOf(res.body), seededIds(() => true));
    const drafts = res.body.find((w) => w.id === seed.workflows.providerDrafts.id);
    assert.equal(drafts.active, false);
    assert.ok(Array.isArray(drafts.nodes) && drafts.nodes.length > 0);
    assert.equal(typeof drafts.connections, 'object');
    assert.equal(typeof drafts.updatedAt, 'string');
  });
});

function chatModelOf(workflow, nodeName) {
  return workflow.nodes.find((n) => n.name === nodeName).parameters.model.value;
}

function switchModel(workflow, nodeName, model) {
  const nodes = structuredClone(workflow.nodes);
  nodes.find((n) => n.name === nodeName).parameters.model.value = model;
  return { name: workflow.name, nodes, connections: workflow.connections, settings: workflow.settings };
}

describe('one workflow', () => {
  const { id } = seed.workflows.summarizeChain;

  it('reads a workflow with its nodes and updatedAt', async () => {
    const res = await call('GET', `/api/workflows/${id}`);
    assert.equal(res.status, 200);
    assert.equal(res.body.id, id);
    assert.equal(res.body.name, 'Ticket Summarizer');
    assert.equal(chatModelOf(res.body, 'Summary Model'), 'gpt-4o');
    assert.equal(typeof res.body.updatedAt, 'string');
  });

  it('saves a switched model, which n8n then holds and the change log records', async () => {
    const original = (await call('GET', `/api/workflows/${id}`)).body;
    const logged = (await call('GET', '/api/changelog')).body.length;
    try {
      const res = await call('PUT', `/api/workflows/${id}`, { body: switchModel(original, 'Summary Model', 'gpt-4.1-mini') });
      assert.equal(res.status, 200);
      assert.equal(chatModelOf(res.body, 'Summary Model'), 'gpt-4.1-mini');
      assert.notEqual(res.body.updatedAt, original.updatedAt);

      const stored = await n8n.getWorkflow(id);
      assert.equal(chatModelOf(stored, 'Summary Model'), 'gpt-4.1-mini');
      assert.deepEqual(stored.connections, original.connections);
      assert.equal(stored.active, true);

      // Logged by the write itself, newest first, with nobody posting it.
      const log = (await call('GET', '/api/changelog')).body;
      assert.equal(log.length, logged + 1);
      const { ts, ...entry } = log[0];
      assert.deepEqual(entry, {
        workflowId: id, workflowName: 'Ticket Summarizer', nodeName: 'Summary Model', field: 'model', from: 'gpt-4o', to: 'gpt-4.1-mini',
      });
      assert.ok(!Number.isNaN(Date.parse(ts)), ts);
    } finally {
      await call('PUT', `/api/workflows/${id}`, { body: switchModel(original, 'Summary Model', 'gpt-4o') });
    }
  });

  it("passes n8n's refusal of a settings key on to the caller and changes nothing", async () => {
    const original = (await call('GET', `/api/workflows/${id}`)).body;
    const logged = (await call('GET', '/api/changelog')).body.length;
    const body = switchModel(original, 'Summary Model', 'gpt-4.1-mini');
    body.settings = { ...body.settings, errorWorkflowId: 'x' };
    const res = await call('PUT', `/api/workflows/${id}`, { body });
    assert.equal(res.status, 400);
    // n8n 1.x and 2.x word it differently.
    assert.match(res.body.message, /settings (must NOT have additional properties|Unrecognized key\(s\) in object: 'errorWorkflowId')/);
    assert.equal(chatModelOf(await n8n.getWorkflow(id), 'Summary Model'), 'gpt-4o');
    assert.equal((await call('GET', '/api/changelog')).body.length, logged);
  });

  it('refuses a body without nodes before reaching n8n', async () => {
    const res = await call('PUT', `/api/workflows/${id}`, { body: { name: 'x', connections: {} } });
    assert.equal(res.status, 400);
    assert.match(res.body.message, /nodes/);
  });

  it("answers n8n's 404 for an unknown workflow", async () => {
    const res = await call('GET', '/api/workflows/no-such-workflow');
    assert.equal(res.status, 404);
    assert.ok(res.body.message);
  });
});

describe('connection problems', () => {
  const cases = [
    { name: 'a wrong API key', headers: { 'x-n8n-api-key': 'not-a-key' }, status: 401 },
    { name: 'no connection headers', headers: { 'x-n8n-url': '', 'x-n8n-api-key': '' }, status: 400 },
    { name: 'an n8n that is not there', headers: { 'x-n8n-url': 'http://127.0.0.1:9' }, status: 502 },
  ];
  for (const { name, headers, status } of cases) {
    it(`reports ${name} as ${status} with a message`, async () => {
      const res = await call('GET', '/api/workflows', { headers });
      assert.equal(res.status, status);
      assert.equal(typeof res.body.message, 'string');
      assert.ok(res.body.message.length > 0);
    });
  }
});
