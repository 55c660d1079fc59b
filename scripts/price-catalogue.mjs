#!/usr/bin/env node
// Writes the price catalogue the page and the backend share, from the data
// bundled in the pinned @pydantic/genai-prices package (never its remote copy).
// Usage: price-catalogue.mjs OUT.json
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PACKAGE = '@pydantic/genai-prices';
// The catalogue provider behind each n8n provider key (the node type's suffix).
// Ollama runs models locally and has no price.
const NODES = {
  lmChatOpenAi: 'openai',
  lmChatAnthropic: 'anthropic',
  lmChatGoogleGemini: 'google',
  lmChatGoogleVertex: 'google',
  lmChatAzureOpenAi: 'azure',
  lmChatMistralCloud: 'mistral',
  lmChatGroq: 'groq',
  lmChatDeepSeek: 'deepseek',
  lmChatXAiGrok: 'x-ai',
  lmChatOpenRouter: 'openrouter',
  lmChatAwsBedrock: 'aws',
};
const PROVIDERS = [...new Set(Object.values(NODES))];
// Package price keys -> catalogue fields; other keys (audio, images, searches,
// per-request fees) price what the ledger does not count.
const FIELDS = { input_mtok: 'input', output_mtok: 'output', cache_read_mtok: 'cachedInput', cache_write_mtok: 'cacheWrite' };

const packageDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'node_modules', PACKAGE);
const version = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).version;
const { waitForUpdate } = await import(join(packageDir, 'dist/index.js'));

const baseOf = (value) => (typeof value === 'number' ? value : value.base);

// The value of a possibly tiered price for a prompt above `above` tokens.
function valueAbove(value, above) {
  if (typeof value === 'number') return value;
  let price = value.base;
  for (const tier of value.tiers) if (above >= tier.start) price = tier.price;
  return price;
}

// One dated price: base figures, and one tier per threshold any field has,
// each holding every field's figure above that threshold.
function compactPrice(prices, from) {
  const entry = { from };
  const used = Object.entries(FIELDS).filter(([key]) => prices[key] !== undefined);
  for (const [key, field] of used) entry[field] = baseOf(prices[key]);
  const starts = new Set();
  for (const [key] of used) if (typeof prices[key] === 'object') prices[key].tiers.forEach((t) => starts.add(t.start));
  if (starts.size) {
    entry.tiers = [...starts].sort((a, b) => a - b).map((above) => {
      const tier = { above };
      for (const [key, field] of used) tier[field] = valueAbove(prices[key], above);
      return tier;
    });
  }
  return entry;
}

const secondsOf = (time) => {
  const [h, m, s] = time.slice(0, 8).split(':').map(Number);
  return h * 3600 + m * 60 + s;
};

// Hours of the day a time-of-day price holds (UTC).
function windowHours({ start_time: start, end_time: end }) {
  const span = (secondsOf(end) - secondsOf(start) + 86400) % 86400;
  return span / 3600;
}

// Prices by start date, oldest first. Calls are priced by their day, not
// their hour: a time-of-day price holding for most of the day counts all day,
// a shorter one (an off-peak discount) is left out.
function datedPrices(model) {
  if (!Array.isArray(model.prices)) return [compactPrice(model.prices, null)];
  return model.prices
    .filter((p) => p.constraint?.type !== 'time_of_date' || windowHours(p.constraint) >= 12)
    .map((p) => compactPrice(p.prices, p.constraint?.type === 'start_date' ? p.constraint.start_date : null));
}

const byId = new Map((await waitForUpdate()).map((p) => [p.id, p]));
const providers = {};
// Fallback providers are carried too, so that a name one of them knows is found.
const wanted = new Set(PROVIDERS);
for (const id of PROVIDERS) for (const f of byId.get(id)?.fallback_model_providers ?? []) wanted.add(f);
for (const id of wanted) {
  const provider = byId.get(id);
  if (!provider) throw new Error(`${PACKAGE} ${version} has no provider "${id}"`);
  providers[id] = {
    name: provider.name,
    fallbacks: provider.fallback_model_providers ?? [],
    models: provider.models.map((m) => ({ id: m.id, match: m.match, prices: datedPrices(m) })),
  };
}

const out = process.argv[2];
if (!out) throw new Error('usage: price-catalogue.mjs OUT.json');
const catalogue = { source: PACKAGE, version, licence: 'MIT, Pydantic', nodes: NODES, providers };
mkdirSync(dirname(out), { recursive: true });
writeFileSync(`${out}.tmp`, JSON.stringify(catalogue));
renameSync(`${out}.tmp`, out);
