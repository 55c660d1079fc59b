// Agent-table benchmark: 500 generated workflows with 4 LLM nodes each, parsed
// and rendered by the page's own modules in real Chromium on the real page
// (served by tokenwarden-server). Prints the median parse and render times
// (the first drawing of the table, laid out) and the time each further page
// of rows takes to appear while scrolling to the end.
import { build } from 'esbuild';
import { join } from 'node:path';
import { REPO, startBackend } from '../tests/support/backend.mjs';
import { startBrowser } from '../tests/support/browser.mjs';

const WORKFLOWS = 500;
const NODES_PER_AGENT = 4;
const ROUNDS = 7;
const LIMIT_MS = 100;

// Runs inside the page: its own copy of the modules, drawing into the page's
// table. Rendering is timed up to a finished layout.
const BENCH_ENTRY = `
import { buildRegistry } from './dom.js';
import { pageState } from './page_state.js';
import { processWorkflows } from './parsing.js';
import { applyBaseCatalogue } from './catalogue.js';
import { setPricing } from './pricing.js';
import { statsCache } from './stats_state.js';
import { credentialState } from './table_state.js';
import { renderTable } from './table_render.js';

window.runTableBench = ({ workflows, catalogue, pricing, credentials }) => {
  buildRegistry();
  applyBaseCatalogue(catalogue);
  setPricing(pricing);
  credentialState.userCredentials = credentials;
  pageState.connOk = true;
  // Whatever layout the page still owes from its own start is not ours.
  document.body.getBoundingClientRect();
  const t0 = performance.now();
  const groups = processWorkflows(workflows);
  const t1 = performance.now();
  for (const wf of groups) {
    const ln = wf.agents[0].lmNodes[0];
    const tokens = { total: 3e6, prompt: 2e6, completion: 1e6 };
    statsCache[wf.workflowId] = { executions: 120, tokens, byModel: [{ model: ln.model, providerKey: ln.providerKey, tokens }] };
  }
  const t2 = performance.now();
  renderTable();
  document.body.getBoundingClientRect();
  const t3 = performance.now();
  return { parseMs: t1 - t0, renderMs: t3 - t2 };
};

const rowCount = () => document.querySelectorAll('#agent-table-body tr[data-rowkey]').length;
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// Scrolls to the end until every row is drawn; the time from each scroll
// to the laid-out next page, frame waits included.
window.scrollAllRows = async () => {
  const pages = [];
  while (document.querySelector('#agent-table-body tr.more-rows')) {
    const before = rowCount();
    const start = performance.now();
    document.querySelector('#agent-table-body tr.more-rows').scrollIntoView();
    while (rowCount() === before) await nextFrame();
    document.body.getBoundingClientRect();
    pages.push(performance.now() - start);
  }
  return { rows: rowCount(), pages };
};
`;

const PROVIDERS = [
  ['lmChatOpenAi', 'openAiApi', ['gpt-4o', 'gpt-4o-mini', 'gpt-4.1', 'o3-mini']],
  ['lmChatAnthropic', 'anthropicApi', ['claude-3-5-haiku-latest', 'claude-sonnet-4-5-20250929']],
  ['lmChatGoogleGemini', 'googlePalmApi', ['models/gemini-2.5-flash', 'gemini-2.5-pro']],
  ['lmChatOllama', 'ollamaApi', ['llama3.1:8b', 'qwen2.5:14b']],
];

function credentialsOf() {
  return PROVIDERS.flatMap(([, type], p) => [0, 1].map((c) => ({ id: `cred-${p}-${c}`, name: `${type} account ${c}`, type })));
}

function generatedWorkflow(i) {
  const nodes = [
    { name: 'Webhook', type: 'n8n-nodes-base.webhook', parameters: {} },
    { name: 'Agent', type: '@n8n/n8n-nodes-langchain.agent', parameters: {} },
  ];
  const connections = { Webhook: { main: [[{ node: 'Agent', type: 'main', index: 0 }]] } };
  for (let n = 0; n < NODES_PER_AGENT; n++) {
    const [provider, credType, models] = PROVIDERS[(i + n) % PROVIDERS.length];
    const name = `Model ${n + 1}`;
    const model = models[(i * 7 + n) % models.length];
    nodes.push({
      name,
      type: `@n8n/n8n-nodes-langchain.${provider}`,
      parameters: provider === 'lmChatGoogleGemini' ? { modelName: model } : { model: { __rl: true, mode: 'list', value: model } },
      credentials: { [credType]: { id: `cred-${PROVIDERS.findIndex((p) => p[0] === provider)}-${i % 2}`, name: `${credType} account ${i % 2}` } },
    });
    connections[name] = { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] };
  }
  return { id: `wf-${i}`, name: `Workflow ${String(i).padStart(3, '0')}`, active: true, updatedAt: '2025-01-01T00:00:00Z', nodes, connections };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function bundleEntry() {
  const result = await build({
    stdin: { contents: BENCH_ENTRY, resolveDir: join(REPO, 'public', 'src'), loader: 'js' },
    bundle: true,
    format: 'iife',
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

async function main() {
  const script = await bundleEntry();
  const { readFile } = await import('node:fs/promises');
  const input = {
    workflows: Array.from({ length: WORKFLOWS }, (_, i) => generatedWorkflow(i)),
    catalogue: JSON.parse(await readFile(join(REPO, 'public', 'models.json'), 'utf8')),
    pricing: JSON.parse(await readFile(join(REPO, 'public', 'pricing.json'), 'utf8')),
    credentials: credentialsOf(),
  };
  const backend = await startBackend();
  let browser;
  try {
    browser = await startBrowser();
    const runs = [];
    for (let round = 0; round < ROUNDS; round++) {
      const page = await browser.context.newPage();
      await page.goto(backend.url + '/');
      await page.addScriptTag({ content: script });
      const run = await page.evaluate((data) => window.runTableBench(data), input);
      runs.push({ ...run, ...(await page.evaluate(() => window.scrollAllRows())) });
      await page.close();
    }
    const parse = median(runs.map((r) => r.parseMs));
    const render = median(runs.map((r) => r.renderMs));
    console.log(`table: ${WORKFLOWS} workflows x ${NODES_PER_AGENT} LLM nodes = ${runs[0].rows} rows, median of ${ROUNDS} page loads`);
    const pageMs = median(runs.flatMap((r) => r.pages));
    console.log(`table: parse ${parse.toFixed(1)} ms, render ${render.toFixed(1)} ms (limit ${LIMIT_MS} ms each)`);
    console.log(`table: ${runs[0].pages.length} further pages drawn while scrolling, ${pageMs.toFixed(1)} ms each (median, frame waits included)`);
    if (runs[0].rows !== WORKFLOWS * NODES_PER_AGENT) throw new Error(`expected ${WORKFLOWS * NODES_PER_AGENT} rows, drew ${runs[0].rows}`);
    if (parse > LIMIT_MS || render > LIMIT_MS) process.exitCode = 1;
  } finally {
    await browser?.stop();
    await backend.stop();
  }
}

await main();
