// The ledger ingestion of ingest_bench done by Node.js: JSON.parse of each page
// of executions and the same aggregation (runs, failed runs and tokens per day
// and month, tokens per day, month, node and model), for comparison with the
// C++ ingestion. ingest_bench generates the pages and runs this script.
//
// usage: node ingest_node.mjs DIR PAGES    prints one JSON line of figures
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const BASIC_LLM_TYPES = new Set(['openAi', 'anthropic', 'googleGemini', 'ollama', 'mistral'].map((t) => `@n8n/n8n-nodes-langchain.${t}`));
const FINISHED_FAILED = new Set(['error', 'crashed']);

function fixedModel(parameters = {}) {
  for (const name of ['model', 'modelId', 'modelName']) {
    const value = parameters[name];
    const text = typeof value === 'object' && value !== null ? value.value : value;
    if (typeof text === 'string' && text) return text.startsWith('=') ? '' : text;
  }
  return '';
}

// Calls visit(json) for every item of the run's outputs of one kind.
function forEachItem(run, kind, key, visit) {
  const branches = run?.[kind]?.[key];
  if (!Array.isArray(branches)) return;
  for (const branch of branches) {
    if (!Array.isArray(branch)) continue;
    for (const item of branch) if (item?.json) visit(item.json);
  }
}

function chatModelUsage(run, usage) {
  let found = false;
  forEachItem(run, 'data', 'ai_languageModel', (json) => {
    const counts = json.tokenUsage ?? json.tokenUsageEstimate;
    if (!counts) return;
    usage.prompt += counts.promptTokens ?? 0;
    usage.completion += counts.completionTokens ?? 0;
    usage.total += counts.totalTokens || (counts.promptTokens ?? 0) + (counts.completionTokens ?? 0);
    usage.estimated ||= !json.tokenUsage;
    found = true;
  });
  if (found) {
    forEachItem(run, 'inputOverride', 'ai_languageModel', (json) => {
      usage.model ||= json.options?.model ?? '';
    });
  }
  return found;
}

function basicNodeUsage(run, usage) {
  let found = false;
  forEachItem(run, 'data', 'main', (json) => {
    const u = json.usage;
    if (!u || u.prompt_tokens === undefined) return;
    usage.prompt += u.prompt_tokens;
    usage.completion += u.completion_tokens ?? 0;
    usage.total += u.total_tokens || u.prompt_tokens + (u.completion_tokens ?? 0);
    usage.replyModel ||= json.model ?? '';
    found = true;
  });
  return found;
}

function llmUsage(execution) {
  const snapshot = new Map();
  for (const node of execution.workflowData?.nodes ?? []) snapshot.set(node.name, node);
  const out = [];
  const runData = execution.data?.resultData?.runData ?? {};
  for (const node in runData) {
    const known = snapshot.get(node);
    const basic = BASIC_LLM_TYPES.has(known?.type);
    for (const run of runData[node]) {
      const usage = { node, model: '', replyModel: '', prompt: 0, completion: 0, total: 0, estimated: false };
      if (!(basic ? basicNodeUsage(run, usage) : chatModelUsage(run, usage))) continue;
      usage.model ||= fixedModel(known?.parameters) || usage.replyModel;
      out.push(usage);
    }
  }
  return out;
}

function totalsOf(map, key, fields) {
  let entry = map.get(key);
  if (!entry) map.set(key, (entry = Object.fromEntries(fields.map((f) => [f, 0]))));
  return entry;
}

const PERIOD_FIELDS = ['runs', 'failedRuns', 'readRuns', 'estimatedRuns', 'prompt', 'completion', 'total', 'failedTokens'];
const MODEL_FIELDS = ['prompt', 'completion', 'total'];

function ingest(dir, pages) {
  const periods = new Map();
  const models = new Map();
  let executions = 0;
  let bytes = 0;
  const started = process.hrtime.bigint();
  for (let page = 0; page < pages; page++) {
    const text = readFileSync(join(dir, `page-${String(page).padStart(5, '0')}.json`), 'utf8');
    bytes += Buffer.byteLength(text);
    for (const execution of JSON.parse(text).data) {
      executions++;
      const day = execution.startedAt.slice(0, 10);
      const failed = FINISHED_FAILED.has(execution.status);
      const usage = llmUsage(execution);
      let prompt = 0, completion = 0, total = 0, estimated = false;
      for (const u of usage) {
        prompt += u.prompt;
        completion += u.completion;
        total += u.total;
        estimated ||= u.estimated;
      }
      for (const period of [day, day.slice(0, 7)]) {
        const t = totalsOf(periods, period, PERIOD_FIELDS);
        t.runs += 1;
        t.failedRuns += failed ? 1 : 0;
        t.readRuns += 1;
        t.estimatedRuns += estimated ? 1 : 0;
        t.prompt += prompt;
        t.completion += completion;
        t.total += total;
        t.failedTokens += failed ? total : 0;
        for (const u of usage) {
          const m = totalsOf(models, `${period}|${u.node}|${u.model}`, MODEL_FIELDS);
          m.prompt += u.prompt;
          m.completion += u.completion;
          m.total += u.total;
        }
      }
    }
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  let tokens = 0;
  for (const [period, totals] of periods) if (period.length === 7) tokens += totals.total;
  return { executions, bytes, seconds, tokens, peakRssKb: process.resourceUsage().maxRSS };
}

const [dir, pages] = process.argv.slice(2);
if (!dir) {
  console.log('ingest_node: the comparison runs inside build/bench/ingest_bench, which generates its input');
} else {
  console.log(JSON.stringify(ingest(dir, Number(pages))));
}
