// A fresh service given a stored connection, and no statistics request at
// all: cost per customer and a report say they are incomplete while n8n's
// executions have not been read, and once the collector's rounds have read
// them both equal n8n's own runs and tokens, cost per customer answered from
// the ledger without asking n8n. Until the test lets them through, the proxy
// cuts off every request for execution data, as before the first round read it.
// A few older runs, in a clone of a seeded workflow this file deletes again,
// show that n8n held nothing more in the report's period.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { N8N_URL, N8N_API_KEY, N8N_DATABASE, N8N_INSTALL_DIR, n8n, seed } from './peer.mjs';
import { reportedPerCustomer } from './usage.mjs';
import { startBackend } from '../support/backend.mjs';
import { startCountingProxy } from '../support/counting_proxy.mjs';
import { generateHistory } from '../peer/history/generate.mjs';
import { TRIAGE_ONLY_PROFILE } from '../peer/history/profile.mjs';

const ROUND_SECONDS = 5;
const DAY_MS = 24 * 3600 * 1000;
const utcDay = (ms) => new Date(ms).toISOString().slice(0, 10);
const FINISHED = new Set(['success', 'error', 'crashed', 'canceled']);
const isDataRequest = (url) => url.includes('includeData=true');

describe('answers of a stored connection before and after the collector read it', () => {
  let backend;
  let proxy;
  let clone;
  before(async () => {
    const { name, nodes, connections } = await n8n.getWorkflow(seed.workflows.ticketTriage.id);
    clone = (await n8n.createWorkflow({ name: `Older runs of ${name}`, nodes, connections, settings: { executionOrder: 'v1' } })).id;
    await generateHistory({
      installDir: N8N_INSTALL_DIR, databasePath: N8N_DATABASE, seed, profile: TRIAGE_ONLY_PROFILE,
      count: 12, nowMs: Date.now() - 12 * DAY_MS, days: 20, into: { ticketTriage: clone },
    });
    proxy = await startCountingProxy(N8N_URL);
    proxy.cutOff = isDataRequest;
    backend = await startBackend({ env: { TOKENWARDEN_COLLECT_SECONDS: String(ROUND_SECONDS) } });
  });
  after(async () => {
    await backend?.stop();
    await proxy?.stop();
    if (clone) await n8n.removeWorkflow(clone).catch(() => {});
  });

  async function call(method, path, body) {
    const res = await fetch(backend.url + path, {
      method,
      headers: { 'content-type': 'application/json', 'x-n8n-url': proxy.url, 'x-n8n-api-key': N8N_API_KEY },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    assert.equal(res.status, 200, `${method} ${path}: ${text}`);
    return JSON.parse(text);
  }
  const range = () => `from=${utcDay(Date.now() - 7 * DAY_MS)}&to=${utcDay(Date.now() + DAY_MS)}&tz=UTC`;
  const customData = () => call('GET', `/api/usage/custom-data?key=customer&${range()}`);
  const report = async () => (await call('POST', '/api/reports/generate', { rangeDays: 7, tz: 'UTC' })).summary;

  // The round after `after` that went through without an error.
  async function cleanRound(after) {
    const deadline = Date.now() + 12 * ROUND_SECONDS * 1000;
    while (Date.now() < deadline) {
      const [connection] = await call('GET', '/api/connections');
      if (connection?.lastCollectedAt && connection.lastCollectedAt !== after && connection.lastError === null) {
        return connection.lastCollectedAt;
      }
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error('no clean collector round came');
  }

  it('says what it misses before the executions are read, and equals n8n after two rounds', async () => {
    await call('POST', '/api/connections', { name: 'peer', url: proxy.url, apiKey: N8N_API_KEY });

    const early = await customData();
    assert.equal(early.coverage.complete, false, JSON.stringify(early.coverage));
    assert.ok(early.coverage.unreadRuns > 0 || early.coverage.workflowsNotRead.length > 0, JSON.stringify(early.coverage));
    const earlyReport = await report();
    assert.equal(earlyReport.exact, false, earlyReport.note);
    assert.equal(earlyReport.coverage.complete, false);
    assert.ok(earlyReport.note.length > 0);

    proxy.cutOff = () => false;
    const first = await cleanRound(null);
    const second = await cleanRound(first);

    const finished = (await n8n.allExecutions()).filter(
      (e) => FINISHED.has(e.status) && Date.parse(e.startedAt) > Date.now() - 7 * DAY_MS,
    );
    const expected = reportedPerCustomer();
    const expectedTokens = Object.values(expected).reduce((sum, v) => sum + v.tokens.total, 0);

    proxy.requests.length = 0;
    const answer = await customData();
    assert.deepEqual(proxy.requests.filter((r) => !r.startsWith('GET /api/v1/executions?limit=20')), [],
      'cost per customer is answered from the ledger');
    assert.equal(answer.coverage.complete, true, JSON.stringify(answer.coverage));
    assert.ok(answer.coverage.asOf >= second, `${answer.coverage.asOf} is the collector's listing`);
    const got = {};
    for (const row of answer.values) got[row.value] = { runs: row.runs, tokens: row.tokens };
    assert.deepEqual(got, expected);
    assert.equal(answer.values.reduce((sum, row) => sum + row.runs, 0), finished.length);

    const summary = await report();
    assert.equal(summary.exact, true, summary.note);
    assert.equal(summary.coverage.complete, true);
    assert.equal(summary.totals.runs, finished.length);
    assert.equal(summary.totals.tokens.total, expectedTokens);
    const perCustomerCost = answer.values.reduce((sum, row) => sum + (row.costEst ?? 0), 0);
    assert.ok(Math.abs(perCustomerCost - summary.totals.costEst) < 1e-6,
      `customers ${perCustomerCost} against the report's ${summary.totals.costEst}`);
  });
});
