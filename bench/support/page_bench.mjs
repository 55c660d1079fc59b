// What the page benchmarks share: generated workflows like those of a busy
// n8n, the page's own modules bundled around a benchmark entry, and timing a
// phase inside real Chromium by wall and main-thread CPU time.
import { build } from 'esbuild';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { REPO } from '../../tests/support/backend.mjs';

// The start of every benchmark entry: `setupPage(data)` puts the catalogue,
// prices and credentials in place as a connected page has them.
export const PAGE_SETUP = `
import { buildRegistry } from './core/dom.js';
import { pageState } from './state/page_state.js';
import { applyBaseCatalogue } from './catalogue/catalogue.js';
import { setPricing } from './state/price_table.js';
import { credentialState } from './state/table_state.js';

function setupPage(data) {
  buildRegistry();
  applyBaseCatalogue(data.catalogue);
  setPricing(data.pricing);
  credentialState.userCredentials = data.credentials;
  pageState.connOk = true;
}
`;

// LLM nodes under each generated workflow's agent.
export const NODES_PER_AGENT = 4;

const PROVIDERS = [
  ['lmChatOpenAi', 'openAiApi', ['gpt-4o', 'gpt-4o-mini', 'gpt-4.1', 'o3-mini']],
  ['lmChatAnthropic', 'anthropicApi', ['claude-3-5-haiku-latest', 'claude-sonnet-4-5-20250929']],
  ['lmChatGoogleGemini', 'googlePalmApi', ['models/gemini-2.5-flash', 'gemini-2.5-pro']],
  ['lmChatOllama', 'ollamaApi', ['llama3.1:8b', 'qwen2.5:14b']],
];

export function credentialsOf() {
  return PROVIDERS.flatMap(([, type], p) => [0, 1].map((c) => ({ id: `cred-${p}-${c}`, name: `${type} account ${c}`, type })));
}

export function generatedWorkflow(i) {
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

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export async function bundleEntry(entry) {
  const result = await build({
    stdin: { contents: entry, resolveDir: join(REPO, 'public', 'src'), loader: 'js' },
    bundle: true,
    format: 'iife',
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

// Wall time of one phase and the CPU time the page's main thread spent in it.
export async function timed(page, cdp, phase) {
  const cpu = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value;
  const before = await cpu();
  const wall = await page.evaluate(phase);
  return wall === null ? null : { wall, cpu: ((await cpu()) - before) * 1000 };
}

// The page's own catalogue and prices, with `count` generated workflows.
export async function pageInput(count) {
  return {
    workflows: Array.from({ length: count }, (_, i) => generatedWorkflow(i)),
    catalogue: JSON.parse(await readFile(join(REPO, 'public', 'models.json'), 'utf8')),
    pricing: JSON.parse(await readFile(join(REPO, 'public', 'pricing.json'), 'utf8')),
    credentials: credentialsOf(),
  };
}
