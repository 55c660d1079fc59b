// Stored connections against the real n8n: the key is checked before it is
// kept and never shown again, and a fresh service given a stored connection
// collects every workflow without any statistics request, then answers a visit
// from the ledger without asking n8n.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { N8N_URL, N8N_API_KEY, n8n, seed } from './peer.mjs';
import { startBackend } from '../support/backend.mjs';
import { startCountingProxy } from '../support/counting_proxy.mjs';

const ROUND_SECONDS = 5;

describe('a stored connection', () => {
  let backend;
  let proxy;
  before(async () => {
    proxy = await startCountingProxy(N8N_URL);
    backend = await startBackend({ env: { TOKENWARDEN_COLLECT_SECONDS: String(ROUND_SECONDS) } });
  });
  after(async () => {
    await backend?.stop();
    await proxy?.stop();
  });

  async function call(method, path, body, headers = {}) {
    const res = await fetch(backend.url + path, {
      method,
      headers: { 'content-type': 'application/json', ...headers },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, body: await res.json() };
  }

  async function collected(after = null) {
    const deadline = Date.now() + 20 * ROUND_SECONDS * 1000;
    while (Date.now() < deadline) {
      const [connection] = (await call('GET', '/api/connections')).body;
      if (connection?.lastCollectedAt && connection.lastCollectedAt !== after) return connection;
      await new Promise((r) => setTimeout(r, 250));
    }
    throw new Error('the collector did not list the connection');
  }

  it('is refused when n8n refuses its key, and kept with its last four characters only', async () => {
    const refused = await call('POST', '/api/connections', { name: 'peer', url: proxy.url, apiKey: 'not-a-key' });
    assert.equal(refused.status, 400);
    assert.equal(refused.body.error, 'n8n_refused_key');

    const added = await call('POST', '/api/connections', { name: 'peer', url: proxy.url, apiKey: N8N_API_KEY });
    assert.equal(added.status, 200, JSON.stringify(added.body));
    assert.equal(added.body.apiKey, '••••' + N8N_API_KEY.slice(-4));
    assert.ok(!JSON.stringify((await call('GET', '/api/connections')).body).includes(N8N_API_KEY));
  });

  it('is collected without a visit, and a visit is then answered from the ledger', async () => {
    const first = await collected();
    assert.equal(first.lastError, null);
    // A workflow the page never asked about, with n8n's own count of its runs.
    const workflowId = seed.workflows.summarizeChain.id;
    const finished = (await n8n.allExecutions({ workflowId })).filter((e) => e.status !== 'running').length;
    assert.ok(finished > 0);

    const latest = await collected(first.lastCollectedAt);
    proxy.requests.length = 0;
    const visit = await call('POST', `/api/stats/${workflowId}?range=180d`, {},
      { 'x-n8n-url': proxy.url, 'x-n8n-api-key': N8N_API_KEY });
    assert.equal(visit.status, 200, JSON.stringify(visit.body));
    assert.deepEqual(proxy.requests.filter((r) => !r.includes('/executions?limit=20')), [],
      'no request of the visit reached n8n');
    assert.equal(visit.body.fetchedTotal, finished);
    assert.equal(visit.body.tokensEstimated, false);
    assert.ok(visit.body.asOf >= latest.lastCollectedAt, `${visit.body.asOf} < ${latest.lastCollectedAt}`);
  });

  it('is renamed and removed', async () => {
    const [stored] = (await call('GET', '/api/connections')).body;
    const renamed = await call('PUT', `/api/connections/${stored.id}`, { name: 'renamed' });
    assert.equal(renamed.body.name, 'renamed');
    assert.equal((await call('DELETE', `/api/connections/${stored.id}`)).status, 200);
    assert.deepEqual((await call('GET', '/api/connections')).body, []);
  });
});
