// Reports of every month against n8n's own records, whatever was visited
// first: the statistics of one workflow, then this month's report, last
// month's and the whole year. Every month counts the runs n8n holds, or says
// what it misses; the same when n8n prunes executions between two visits.
//
// The generated history goes into clones of the seeded workflows, which this
// file deletes again.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { seed, n8n, N8N_URL, N8N_API_KEY, N8N_DATABASE, N8N_INSTALL_DIR } from './peer.mjs';
import { nodeMapOf } from './usage.mjs';
import { startBackend } from '../support/backend.mjs';
import { generateHistory } from '../peer/history/generate.mjs';
import { DEMO_PROFILE } from '../peer/history/profile.mjs';

const COUNT = 400;
const DAY_MS = 86_400_000;
const ROLES = Object.keys(DEMO_PROFILE.mix);
const FINISHED = "('success', 'error', 'crashed', 'canceled')";

const clones = {};

const monthOf = (ms) => new Date(ms).toISOString().slice(0, 7);
const monthStart = (month) => Date.parse(month + '-01T00:00:00.000Z');
const monthBefore = (month, back = 1) => {
  let out = month;
  for (let i = 0; i < back; i++) out = monthOf(monthStart(out) - DAY_MS);
  return out;
};

// Finished executions per UTC month, from n8n's own database.
async function n8nRunsByMonth() {
  const requireFromN8n = createRequire(join(N8N_INSTALL_DIR, 'node_modules', 'n8n', 'package.json'));
  const sqlite3 = requireFromN8n('sqlite3');
  const db = await new Promise((resolve, reject) => {
    const opened = new sqlite3.Database(N8N_DATABASE, sqlite3.OPEN_READONLY, (e) => (e ? reject(e) : resolve(opened)));
  });
  try {
    db.configure('busyTimeout', 30_000);
    const rows = await new Promise((resolve, reject) =>
      db.all(
        `SELECT substr(startedAt, 1, 7) AS month, COUNT(*) AS runs FROM execution_entity
          WHERE status IN ${FINISHED} AND deletedAt IS NULL AND startedAt IS NOT NULL GROUP BY month`,
        (e, r) => (e ? reject(e) : resolve(r)),
      ),
    );
    return Object.fromEntries(rows.map((r) => [r.month, r.runs]));
  } finally {
    await new Promise((resolve) => db.close(() => resolve()));
  }
}

async function client(backend) {
  return async function call(method, path, body) {
    const res = await fetch(backend.url + path, {
      method,
      headers: { 'x-n8n-url': N8N_URL, 'x-n8n-api-key': N8N_API_KEY, 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    assert.equal(res.status, 200, `${path}: ${text}`);
    return JSON.parse(text);
  };
}

async function statsOfOne(call, range) {
  const id = clones.summarizeChain;
  return call('POST', `/api/stats/${id}?range=${range}&fresh=1`, { nodeMap: await nodeMapOf(id) });
}

// A month counts what n8n holds, or is not exact and says why.
function assertHeldOrSaid(summary, expected) {
  const month = summary.label;
  const held = expected[month] ?? 0;
  assert.ok(summary.coverage && typeof summary.coverage.complete === 'boolean', `${month}: no coverage`);
  if (summary.exact) {
    assert.equal(summary.totals.runs, held, `${month} is exact, so it counts what n8n holds`);
    assert.equal(summary.coverage.complete, true, month);
  } else {
    assert.ok(summary.note.length > 0, `${month} is not exact and says why`);
  }
  if (summary.totals.runs !== held) assert.equal(summary.exact, false, `${month}: ${summary.totals.runs} of ${held}`);
}

before(async () => {
  for (const role of ROLES) {
    const { name, nodes, connections } = await n8n.getWorkflow(seed.workflows[role].id);
    const created = await n8n.createWorkflow({ name: `Coverage of ${name}`, nodes, connections, settings: { executionOrder: 'v1' } });
    clones[role] = created.id;
  }
  await generateHistory({
    installDir: N8N_INSTALL_DIR,
    databasePath: N8N_DATABASE,
    seed,
    profile: DEMO_PROFILE,
    count: COUNT,
    into: clones,
  });
});

after(async () => {
  for (const id of Object.values(clones)) await n8n.call('DELETE', `/workflows/${id}`).catch(() => {});
});

describe('every month against n8n records', () => {
  it('statistics of one workflow, then this month, last month and the year', async () => {
    const backend = await startBackend();
    try {
      const call = await client(backend);
      const thisMonth = monthOf(Date.now());
      const week = await statsOfOne(call, '7d');
      assert.ok(week.coverage, 'statistics say what they cover');
      const current = (await call('POST', '/api/reports/generate', { month: thisMonth, tz: 'UTC' })).summary;
      const last = (await call('POST', '/api/reports/generate', { month: monthBefore(thisMonth), tz: 'UTC' })).summary;
      const year = await call('POST', '/api/reports/generate-year', { year: Number(thisMonth.slice(0, 4)), tz: 'UTC' });
      const expected = await n8nRunsByMonth();
      // Last month lies wholly inside the history and before this file's own runs.
      assert.equal(last.totals.runs, expected[last.label], 'last month counts every run n8n holds');
      assertHeldOrSaid(last, expected);
      assert.ok(current.coverage, "this month's report says what it covers");
      for (const record of year) {
        if (record.summary.label === thisMonth) continue; // other files may add runs meanwhile
        assertHeldOrSaid(record.summary, expected);
      }
      const months = year.map((r) => r.summary).filter((s) => monthStart(s.label) > Date.now() - 150 * DAY_MS);
      for (const summary of months) {
        if (summary.label === thisMonth) continue;
        assert.equal(summary.totals.runs, expected[summary.label] ?? 0, `${summary.label} is listed back`);
      }
    } finally {
      await backend.stop();
    }
  });

  it('the same when n8n prunes executions between two visits', async () => {
    const backend = await startBackend();
    try {
      const call = await client(backend);
      const thisMonth = monthOf(Date.now());
      await statsOfOne(call, '7d');
      // n8n prunes the clones' executions older than ten days into the month
      // before last, before the ledger ever listed them.
      const cut = monthStart(monthBefore(thisMonth, 2)) + 10 * DAY_MS;
      for (const id of Object.values(clones)) {
        for (const e of await n8n.allExecutions({ workflowId: id })) {
          if (Date.parse(e.startedAt) < cut) await n8n.call('DELETE', `/executions/${e.id}`);
        }
      }
      const expected = await n8nRunsByMonth();
      const last = (await call('POST', '/api/reports/generate', { month: monthBefore(thisMonth), tz: 'UTC' })).summary;
      assert.equal(last.totals.runs, expected[last.label]);
      assertHeldOrSaid(last, expected);
      const pruned = (await call('POST', '/api/reports/generate', { month: monthBefore(thisMonth, 2), tz: 'UTC' })).summary;
      assertHeldOrSaid(pruned, expected);
      const year = await call('POST', '/api/reports/generate-year', { year: Number(thisMonth.slice(0, 4)), tz: 'UTC' });
      for (const record of year) {
        if (record.summary.label !== thisMonth) assertHeldOrSaid(record.summary, expected);
      }
    } finally {
      await backend.stop();
    }
  });
});
