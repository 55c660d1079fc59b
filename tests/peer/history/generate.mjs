// Writes a generated history into the peer's n8n: copies of the executions the
// seeded workflows really ran, spread over the last months (see plan.mjs), with
// new ids, times, token counts and models, in n8n's own storage format.
//
// usage: node generate.mjs [--executions N] [--profile demo|triage] [--seed S] [--totals FILE]
// with PEER_SEED, N8N_DATABASE and N8N_INSTALL_DIR from tests/peer/with-peer.
// Prints what it wrote; --totals saves the totals per workflow as JSON.
import { readFileSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { openN8nStore } from './n8n-store.mjs';
import { planHistory } from './plan.mjs';
import { PROFILES } from './profile.mjs';
import { llmCallsOf, copyRecord } from './record.mjs';

async function readTemplates(store, seed, profile, into) {
  const templates = [];
  for (const execution of seed.executions.filter((e) => e.role in profile.mix)) {
    const record = await store.readExecution(execution.id);
    const target = into[execution.role] ?? execution.workflowId;
    templates.push({
      ...record,
      role: execution.role,
      workflowId: target,
      durationMs: record.stoppedAtMs - record.startedAtMs,
      calls: llmCallsOf(record.data, record.workflowData),
    });
  }
  return templates;
}

// n8n keeps execution custom data as metadata rows.
function taggedMetadata(metadata, customer) {
  const others = metadata.filter((m) => m.key !== 'customer');
  return customer ? [...others, { key: 'customer', value: customer }] : others;
}

/**
 * Writes `count` copies over the last `days` (default: about six months) and returns { totals (by workflow id), switchAt, count }.
 * into: role → id of the workflow that receives that role's copies (default:
 * the seeded workflow itself).
 */
export async function generateHistory({ installDir, databasePath, seed, profile, count, nowMs = Date.now(), days, randomSeed = 1, into = {} }) {
  const store = await openN8nStore(installDir, databasePath);
  try {
    const templates = await readTemplates(store, seed, profile, into);
    const plan = planHistory({ templates, profile, count, nowMs, days, seed: randomSeed });
    const byId = new Map(templates.map((t) => [t.id, t]));
    const names = new Map();
    for (const id of new Set(templates.map((t) => t.workflowId))) names.set(id, await store.workflowName(id));
    const records = plan.copies.map((copy) => {
      const template = byId.get(copy.templateId);
      const workflow = { id: copy.workflowId, name: names.get(copy.workflowId) };
      return {
        ...template,
        ...copyRecord(template, copy, workflow, profile.modelSwitch),
        metadata: taggedMetadata(template.metadata, copy.customer),
        workflowId: copy.workflowId,
        startedAt: copy.startedAt,
        stoppedAt: copy.stoppedAt,
      };
    });
    await store.insertExecutions(records);
    return { totals: plan.totals, switchAt: plan.switchAt, count: records.length };
  } finally {
    await store.close();
  }
}

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this inside tests/peer/with-peer`);
  return value;
}

async function main() {
  const { values } = parseArgs({
    options: {
      executions: { type: 'string', default: '3000' },
      profile: { type: 'string', default: 'demo' },
      seed: { type: 'string', default: '1' },
      totals: { type: 'string' },
    },
  });
  const profile = PROFILES[values.profile];
  if (!profile) throw new Error(`unknown profile ${values.profile} (${Object.keys(PROFILES).join(', ')})`);
  const started = Date.now();
  const result = await generateHistory({
    installDir: required('N8N_INSTALL_DIR'),
    databasePath: required('N8N_DATABASE'),
    seed: JSON.parse(readFileSync(required('PEER_SEED'), 'utf8')),
    profile,
    count: Number(values.executions),
    randomSeed: Number(values.seed),
  });
  if (values.totals) writeFileSync(values.totals, JSON.stringify(result, null, 2));
  console.error(`history: wrote ${result.count} executions in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(`history: ${e.message}`);
    process.exit(1);
  });
}
