// Writes the seed corpus of the fuzz targets from a real, seeded n8n: run as
// `tests/peer/with-peer node fuzz/record-seeds.mjs`. One file per record, named
// by its content's hash, so a second run adds nothing it already has.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { n8nApi } from '../tests/peer/n8n-api.mjs';

const corpus = join(dirname(fileURLToPath(import.meta.url)), 'corpus');
const api = n8nApi(process.env.N8N_URL, process.env.N8N_API_KEY);

function seed(target, text) {
  mkdirSync(join(corpus, target), { recursive: true });
  const name = createHash('sha1').update(text).digest('hex').slice(0, 16);
  writeFileSync(join(corpus, target, name), text);
}

const workflows = (await api.call('GET', '/workflows?limit=250')).data;
for (const workflow of workflows) seed('workflow_json', JSON.stringify(workflow));

// One finished execution of each workflow, with its run data: the records the
// ledger reads tokens from.
const executions = await api.allExecutions({ includeData: 'true' });
const seen = new Set();
for (const execution of executions) {
  const key = `${execution.workflowId}|${execution.status}`;
  if (seen.has(key)) continue;
  seen.add(key);
  seed('execution_tokens', JSON.stringify(execution));
}

// The change records the page posts after saving these workflows.
for (const workflow of workflows) {
  const entries = workflow.nodes
    .filter((node) => node.parameters?.model !== undefined)
    .map((node) => ({
      workflowId: workflow.id,
      workflowName: workflow.name,
      nodeName: node.name,
      field: 'model',
      from: JSON.stringify(node.parameters.model),
      to: 'gpt-4o-mini',
    }));
  if (entries.length) seed('changelog', JSON.stringify({ entries }));
}

seed('price_table', readFileSync(join(corpus, '..', '..', 'public', 'pricing.json'), 'utf8'));

// Host, Origin and token, NUL-separated, as the shell's proxy and a browser send them.
const port = new URL(process.env.N8N_URL).port;
for (const fields of [
  ['127.0.0.1:40123', '', '0123456789abcdef0123456789abcdef'],
  ['localhost:40123', 'http://localhost:40123', ''],
  [`127.0.0.1:${port}`, 'http://evil.example', 'x'],
]) {
  seed('request_guard', fields.join('\0'));
}
console.log(`seeds: ${workflows.length} workflows, ${seen.size} executions`);
