import { it } from 'node:test';
import assert from 'node:assert/strict';
import { seed, useBackend, N8N_URL, N8N_API_KEY, N8N_MAJOR } from './peer.mjs';

const { call } = useBackend();

const byId = (a, b) => a.id.localeCompare(b.id);

// n8n 1.x answers 405 on its credentials list and the backend falls back to the
// credentials the workflows use; n8n 2.x lists them. Either way the seeded ones
// come back.
it("lists the credentials from n8n's list, or from the workflows where that list is not allowed", async () => {
  const direct = await fetch(`${N8N_URL}/api/v1/credentials`, { headers: { 'x-n8n-api-key': N8N_API_KEY } });
  await direct.arrayBuffer();
  assert.equal(direct.status, N8N_MAJOR === 1 ? 405 : 200);

  const res = await call('GET', '/api/credentials');
  assert.equal(res.status, 200);
  assert.deepEqual(res.body.sort(byId), Object.values(seed.credentials).sort(byId));
});
