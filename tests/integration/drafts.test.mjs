// n8n 2.x keeps the published version apart from the editor's draft. With an
// editor-saved draft in place, a model switch from the agent table is refused,
// or saved into the draft when chosen; neither puts the draft live, and the
// published version keeps running its model until someone publishes. On n8n 1.x
// only the version check runs.
import { describe, it, before } from 'node:test';
import assert from 'node:assert/strict';
import { n8n, useBackend, N8N_URL } from './peer.mjs';
import { callWebhook, chainNode, mainLink, modelLink, modelNode, reportsAfter, lastSeq, runProbeOnModel, useProbe, webhookNode } from './probes.mjs';
import { OWNER, restSession } from '../peer/n8n-owner.mjs';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import { processWorkflows } from '../../public/src/catalogue/parsing.js';

const { call } = useBackend();

const installed = process.env.N8N_VERSION;
// n8n 1.123 already names an activeVersionId, but keeps it at the saved
// version: drafts come with 2.x (the peers are 1.123 and 2.40 or newer).
const drafting = Number(installed.split('.')[0]) >= 2;

describe('the n8n version', () => {
  it('is read from n8n and named with what it supports', async () => {
    const res = await call('GET', '/api/n8n/version');
    assert.equal(res.status, 200);
    assert.equal(res.body.version, installed);
    assert.equal(res.body.supported, true);
    assert.equal(res.body.savesIntoDraft, drafting);
  });
});

const modelOf = (nodes) => nodes.find((n) => n.name === 'Chat Model').parameters.model.value;
const promptOf = (nodes) => nodes.find((n) => n.name === 'Chain').parameters.text;

// The request the page's save sends: the fresh workflow with one model switched,
// naming the versions the page loaded.
function switchedBody(fresh, model) {
  const nodes = structuredClone(fresh.nodes);
  nodes.find((n) => n.name === 'Chat Model').parameters.model.value = model;
  return { name: fresh.name, nodes, connections: fresh.connections, settings: { executionOrder: 'v1' } };
}

function pageQuery(loaded, intoDraft) {
  const query = new URLSearchParams({ baseVersionId: loaded.versionId, basePublishedVersionId: loaded.activeVersionId });
  if (intoDraft) query.set('intoDraft', '1');
  return '?' + query;
}

// The models the provider saw during one run (the webhook answers once the
// run's last node is done).
async function modelsOfOneRun(probe) {
  const seq = await lastSeq();
  await callWebhook(probe, { prompt: 'which model runs?' });
  return [...new Set((await reportsAfter(seq)).map((r) => r.model))];
}

describe('a workflow with an unpublished draft', { skip: !drafting && 'n8n without drafts' }, () => {
  const probe = useProbe('drafts', (path) => ({
    name: 'Draft probe',
    nodes: [webhookNode(path), chainNode('Chain', [200, 0]), modelNode('Chat Model', [200, 200], 'gpt-4o')],
    connections: { Webhook: mainLink('Chain'), 'Chat Model': modelLink('Chain') },
  }));
  let published;

  before(async () => {
    published = await n8n.getWorkflow(probe.id);
    // The editor saves a half-finished edit: another model and another prompt.
    const rest = restSession(N8N_URL);
    await rest('POST', '/login', { emailOrLdapLoginId: OWNER.email, password: OWNER.password });
    const editing = await rest('GET', `/workflows/${probe.id}`);
    const nodes = structuredClone(editing.nodes);
    nodes.find((n) => n.name === 'Chat Model').parameters.model.value = 'gpt-4.1-mini';
    nodes.find((n) => n.name === 'Chain').parameters.text = '=DRAFT {{ $json.body.prompt }}';
    await rest('PATCH', `/workflows/${probe.id}`, { nodes, connections: editing.connections });
  });

  async function assertDraftNotLive() {
    const now = await n8n.getWorkflow(probe.id);
    assert.equal(now.activeVersionId, published.activeVersionId, 'the published version is the same');
    assert.equal(modelOf(now.activeVersion.nodes), 'gpt-4o');
    assert.equal(promptOf(now.activeVersion.nodes), promptOf(published.nodes));
    assert.deepEqual(await modelsOfOneRun(probe), ['gpt-4o']);
    return now;
  }

  it('is listed with the running model and the draft\'s beside it', async () => {
    const res = await call('GET', '/api/workflows?includeInactive=1');
    const listed = res.body.find((w) => w.id === probe.id);
    assert.notEqual(listed.versionId, listed.activeVersionId);
    applyBaseCatalogue({});
    const [group] = processWorkflows([listed]);
    assert.equal(group.hasDraft, true);
    const row = group.agents[0].lmNodes[0];
    assert.equal(row.model, 'gpt-4o');
    assert.equal(row.draftModel, 'gpt-4.1-mini');
  });

  it('refuses a model switch by default and leaves both versions alone', async () => {
    const fresh = (await call('GET', `/api/workflows/${probe.id}`)).body;
    const res = await call('PUT', `/api/workflows/${probe.id}${pageQuery(fresh, false)}`, { body: switchedBody(fresh, 'gpt-4o-mini') });
    assert.equal(res.status, 409);
    assert.equal(res.body.error, 'n8n_unpublished_draft');
    assert.match(res.body.message, /Publish or discard the draft in n8n first/);
    const now = await assertDraftNotLive();
    assert.equal(now.versionId, fresh.versionId);
    assert.equal(modelOf(now.nodes), 'gpt-4.1-mini');
  });

  it('saves into the draft when chosen, keeping the editor\'s edit and not publishing', async () => {
    const fresh = (await call('GET', `/api/workflows/${probe.id}`)).body;
    const res = await call('PUT', `/api/workflows/${probe.id}${pageQuery(fresh, true)}`, { body: switchedBody(fresh, 'gpt-4o-mini') });
    assert.equal(res.status, 200, JSON.stringify(res.body));
    assert.equal(res.body.activeVersionId, published.activeVersionId);
    const now = await assertDraftNotLive();
    assert.equal(modelOf(now.nodes), 'gpt-4o-mini');
    assert.equal(promptOf(now.nodes), '=DRAFT {{ $json.body.prompt }}');

    // Once someone publishes the draft, it runs (n8n 2.x puts a publication
    // into effect a moment after it answers).
    await n8n.call('POST', `/workflows/${probe.id}/activate`, { versionId: now.versionId });
    await runProbeOnModel(probe, 'which model runs?', 'gpt-4o-mini');
  });
});
