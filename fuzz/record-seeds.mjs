// Writes the seed corpus of the fuzz targets from a real, seeded n8n: run as
// `tests/peer/with-peer node fuzz/record-seeds.mjs`. One file per record, named
// by its content's hash, so a second run adds nothing it already has.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEFAULT_N8N_URL } from '../public/src/connection/instances.js';
import { settingsFromForm } from '../public/src/reports/report_settings_logic.js';
import { n8nApi } from '../tests/peer/n8n-api.mjs';

const corpus = join(dirname(fileURLToPath(import.meta.url)), 'corpus');
const api = n8nApi(process.env.N8N_URL, process.env.N8N_API_KEY);

function seed(target, text) {
  mkdirSync(join(corpus, target), { recursive: true });
  const name = createHash('sha1').update(text).digest('hex').slice(0, 16);
  writeFileSync(join(corpus, target, name), text);
}

// The report settings the dialog PUTs, and a body of each kind the service refuses.
const dialog = settingsFromForm({
  rsEnabled: true,
  rsFrequency: 'weekly',
  rsTime: '07:45',
  rsWeekday: '5',
  rsDay: '1',
  rsTz: 'Europe/Berlin',
  rsRecipient: 'boss@example.com',
  rsBudget: '42.5',
  rsN8nUrl: DEFAULT_N8N_URL,
  rsN8nKey: 'eyJhbGciOiJIUzI1NiJ9.seed',
  rsSmtpHost: 'smtp.gmail.com',
  rsSmtpPort: '465',
  rsSmtpSecure: true,
  rsSmtpUser: 'me@gmail.com',
  rsSmtpPass: 'abcd efgh ijkl mnop',
  rsSmtpFrom: 'Reports <me@gmail.com>',
  rsEmailProvider: 'smtp',
});
const withEmail = (email) => ({ ...dialog, email: { ...dialog.email, ...email } });
const withSmtp = (smtp) => ({ ...dialog, smtp: { ...dialog.smtp, ...smtp } });
const settingsBodies = [
  dialog,
  {
    ...withEmail({ provider: 'mailgun', apiKey: 'key-seed', from: 'r@mg.example.com', domain: 'mg.example.com' }),
    frequency: 'monthly',
    dayOfMonth: 28,
  },
  {
    ...withEmail({ provider: 'n8n-webhook', webhookUrl: `${DEFAULT_N8N_URL}/webhook/report` }),
    smtp: { ...dialog.smtp, pass: '' },
    lang: 'en',
  },
  { ...dialog, frequency: 'hourly' },
  { ...dialog, time: '24:00' },
  { ...dialog, weekday: 7 },
  { ...dialog, dayOfMonth: 2.5 },
  { ...dialog, timezone: 'Mars/Olympus' },
  { ...dialog, recipient: 'boss at example.com' },
  { ...dialog, budgetMonthly: -1 },
  { ...dialog, n8nUrl: 'ftp://n8n.example.com' },
  { ...dialog, n8nUrl: 'https://elsewhere.example', n8nApiKey: '' },
  { ...dialog, enabled: 'yes' },
  { ...dialog, lang: 'fr' },
  { ...dialog, smtp: 'smtp.gmail.com' },
  withSmtp({ host: 'smtp gmail.com' }),
  withSmtp({ port: 70000 }),
  withSmtp({ from: 'Reports' }),
  withSmtp({ host: 'smtp.elsewhere.example', pass: '' }),
  withEmail({ provider: 'pigeon' }),
  withEmail({ provider: 'resend', from: 'me@' }),
  withEmail({ provider: 'mailgun', domain: 'mg/example.com' }),
  withEmail({ provider: 'n8n-webhook', webhookUrl: 'javascript:alert(1)' }),
];
for (const body of settingsBodies) seed('report_settings', JSON.stringify(body));
for (const text of ['[]', '{"time":', '['.repeat(600) + ']'.repeat(600)]) seed('report_settings', text);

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

// The change records the service logs when these workflows are saved.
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
