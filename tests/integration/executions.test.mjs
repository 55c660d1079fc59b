import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { seed, useBackend } from './peer.mjs';

const { call } = useBackend();

// The seeded executions of a role, newest first, as n8n lists them.
function seededRuns(role) {
  return seed.executions.filter((e) => e.role === role).sort((a, b) => Number(b.id) - Number(a.id));
}

// What the fake provider reported for an execution; no call that reported usage
// means no token count at all.
const expectedTokens = (run) => (run.tokens.calls > 0 ? run.tokens.total : null);

async function recentOf(role, limit = 10) {
  const res = await call('GET', `/api/workflow-executions/${seed.workflows[role].id}?limit=${limit}`);
  assert.equal(res.status, 200);
  return res.body;
}

describe('recent executions of a workflow', () => {
  // Chat-model nodes under an agent (with a failing primary and its fallback,
  // and a streamed reply) or a chain record their usage as tokenUsage.
  for (const role of ['supportAgent', 'summarizeChain', 'expressionRouter', 'noLlm']) {
    it(`${role}: ids, statuses and token sums match what ran`, async () => {
      const runs = seededRuns(role);
      const rows = await recentOf(role);
      assert.deepEqual(
        rows.map((r) => ({ id: r.id, status: r.status, mode: r.mode, tokens: r.tokens })),
        runs.map((run) => ({ id: run.id, status: run.status, mode: 'webhook', tokens: expectedTokens(run) })),
      );
      for (const row of rows) {
        assert.ok(!Number.isNaN(Date.parse(row.startedAt)), `startedAt ${row.startedAt}`);
        assert.ok(Number.isInteger(row.durationMs) && row.durationMs >= 0, `durationMs ${row.durationMs}`);
      }
    });
  }

  // The basic OpenAI node calls the provider itself; its usage is in its main
  // output (the provider's usage record), not in a tokenUsage record.
  it('counts the tokens of a basic OpenAI node', async () => {
    const [run] = seededRuns('classicOpenAi');
    const [row] = await recentOf('classicOpenAi');
    assert.equal(row.id, run.id);
    assert.ok(run.tokens.total > 0);
    assert.equal(row.tokens, run.tokens.total);
  });

  it('keeps to the limit, newest first', async () => {
    const rows = await recentOf('supportAgent', 1);
    assert.deepEqual(rows.map((r) => r.id), [seededRuns('supportAgent')[0].id]);
  });

  it('refuses a limit that is not a number', async () => {
    const res = await call('GET', `/api/workflow-executions/${seed.workflows.supportAgent.id}?limit=ten`);
    assert.equal(res.status, 400);
    assert.match(res.body.message, /limit/);
  });

  it('answers an empty list for a workflow that never ran', async () => {
    assert.deepEqual(await recentOf('providerDrafts'), []);
  });
});
