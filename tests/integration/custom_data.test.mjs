// Usage per customer against the real n8n: the seeded Customer Desk workflow
// tags each execution with the customer its webhook call named (a Code node's
// $execution.customData.set); the backend's runs and tokens per customer equal
// what the fake provider reported during those executions.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { seed, useBackend } from './peer.mjs';
import { nodeMapOf, reportedPerCustomer } from './usage.mjs';

const { call } = useBackend();
const DAY_MS = 24 * 3600 * 1000;
const utcDay = (ms) => new Date(ms).toISOString().slice(0, 10);

it('counts runs and tokens per customer as the provider reported them', async () => {
  const workflowId = seed.workflows.customerDesk.id;
  const scan = await call('POST', `/api/stats/${encodeURIComponent(workflowId)}?range=180d&fresh=1`, {
    body: { nodeMap: await nodeMapOf(workflowId) },
  });
  assert.equal(scan.status, 200);

  const range = `from=${utcDay(Date.now() - 7 * DAY_MS)}&to=${utcDay(Date.now() + DAY_MS)}&tz=UTC`;
  const res = await call('GET', `/api/usage/custom-data?key=customer&${range}`);
  assert.equal(res.status, 200, JSON.stringify(res.body));
  assert.equal(res.body.key, 'customer');
  assert.ok(res.body.keys.includes('customer'));

  const expected = reportedPerCustomer();
  assert.deepEqual(Object.keys(expected).sort(), ['(untagged)', 'acme', 'globex']);
  const got = {};
  for (const row of res.body.values) got[row.value] = { runs: row.runs, tokens: row.tokens };
  assert.deepEqual(got, expected);
  assert.equal(res.body.coverage.complete, true, JSON.stringify(res.body.coverage));
  for (const row of res.body.values) {
    if (!row.untagged) assert.equal(row.workflows, 1);
    assert.ok(row.costEst > 0, `${row.value} is priced by the recorded model`);
  }
  assert.ok(expected.acme.tokens.total > 0 && expected.acme.runs === 2);

  const keysOnly = await call('GET', '/api/usage/custom-data');
  assert.deepEqual(keysOnly.body, { keys: res.body.keys });
});
