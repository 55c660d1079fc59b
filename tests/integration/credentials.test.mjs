import { it } from 'node:test';
import assert from 'node:assert/strict';
import { seed, useBackend, N8N_URL, N8N_API_KEY } from './peer.mjs';

const { call } = useBackend();

const byId = (a, b) => a.id.localeCompare(b.id);

it("falls back to the credentials the workflows use when n8n's list is not allowed", async () => {
  // This n8n release answers 405 on its credentials list; the check keeps the
  // test honest should a later release allow it.
  const direct = await fetch(`${N8N_URL}/api/v1/credentials`, { headers: { 'x-n8n-api-key': N8N_API_KEY } });
  assert.equal(direct.status, 405);

  const res = await call('GET', '/api/credentials');
  assert.equal(res.status, 200);
  assert.deepEqual(res.body.sort(byId), Object.values(seed.credentials).sort(byId));
});
