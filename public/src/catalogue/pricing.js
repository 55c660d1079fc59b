// Prices per million tokens and the costs computed from them.
import { t } from '../core/i18n.js';
import { PRICING } from '../state/price_table.js';
import { normalizeModel } from './catalogue.js';

const FREE_PRICE = Object.freeze({ in: 0, out: 0 });
const FREE_TAG = /(^|[:\-_/])free($|[:\-_/])/;

const exactByLowerName = new WeakMap();

// The table's exact entries by lower-cased name; of two names that differ
// only in case the first counts.
function exactEntries(exact) {
  let byName = exactByLowerName.get(exact);
  if (!byName) {
    byName = new Map();
    for (const [name, entry] of Object.entries(exact)) {
      const lower = name.toLowerCase();
      if (!byName.has(lower)) byName.set(lower, entry);
    }
    exactByLowerName.set(exact, byName);
  }
  return byName;
}

const ruleMatches = (rule, name) =>
  typeof rule?.match === 'string' && rule.match !== '' && name.includes(rule.match.toLowerCase());

// Exact name, then the free tag, then the first rule contained in the name,
// then Ollama's local models; anything else is unpriced (null). Names and
// keywords match whatever their case.
export function getPrice(model, providerKey) {
  const normalized = normalizeModel(providerKey, model);
  if (typeof normalized !== 'string' || normalized === '') return null;
  const name = normalized.toLowerCase();
  const exact = PRICING?.exact;
  if (exact && typeof exact === 'object') {
    const byName = exactEntries(exact);
    if (byName.has(name)) return byName.get(name);
  }
  if (FREE_TAG.test(name)) return FREE_PRICE;
  const rules = Array.isArray(PRICING?.rules) ? PRICING.rules : [];
  const rule = rules.find((r) => ruleMatches(r, name));
  if (rule) return rule;
  return providerKey === 'lmChatOllama' ? FREE_PRICE : null;
}

// A price field; an absent cache price falls back to the input price.
function rateOf(price, field, fallback = 0) {
  return Object.hasOwn(price, field) ? Number(price[field]) || 0 : fallback;
}

// Input read from or written to a prompt cache is priced at `cachedInput` and
// `cacheWrite` where the table names them; the rest as input and output.
export function estimateCost(tokens, model, providerKey) {
  if (!tokens) return null;
  const price = getPrice(model, providerKey);
  if (!price) return null;
  const input = rateOf(price, 'in');
  const cached = tokens.cachedInput || 0;
  const written = tokens.cacheWrite || 0;
  const plain = Math.max(0, (tokens.prompt || 0) - cached - written);
  return (
    (plain / 1e6) * input +
    (cached / 1e6) * rateOf(price, 'cachedInput', input) +
    (written / 1e6) * rateOf(price, 'cacheWrite', input) +
    ((tokens.completion || 0) / 1e6) * rateOf(price, 'out')
  );
}

function attributedCost(byModel) {
  let sum = 0;
  let priced = false;
  for (const entry of byModel) {
    const cost = estimateCost(entry.tokens, entry.model, entry.providerKey);
    if (cost === null) continue;
    sum += cost;
    priced = true;
  }
  return priced ? sum : null;
}

// The workflow's whole tokens priced at its first enabled node with a price.
function firstNodeCost(workflowGroup, tokens) {
  for (const agent of workflowGroup.agents) {
    if (agent.disabled) continue;
    for (const llmNode of agent.lmNodes) {
      if (llmNode.disabled) continue;
      const cost = estimateCost(tokens, llmNode.model, llmNode.providerKey);
      if (cost !== null) return cost;
    }
  }
  return null;
}

// Cost of one workflow group over the selected range; `stats` is its range
// record. Tokens attributed to the models their calls recorded are priced by
// those alone; the nodes' models today only price tokens without attribution.
export function rowCost(workflowGroup, stats) {
  if (!stats?.tokens) return null;
  const byModel = Array.isArray(stats.byModel) ? stats.byModel : [];
  return byModel.length ? attributedCost(byModel) : firstNodeCost(workflowGroup, stats.tokens);
}

// An empty price field counts as 0.
function priceOf(trimmedText) {
  return trimmedText === '' ? 0 : Number(trimmedText);
}

// The optional cache prices of a table entry.
export function cachePricesOf(price) {
  const cache = {};
  for (const field of ['cachedInput', 'cacheWrite']) {
    if (typeof price?.[field] === 'number') cache[field] = price[field];
  }
  return cache;
}

// Builds a price table from the editor's rows ({kind, name, inText, outText},
// and the `cache` prices a row was given).
// Returns { table } or { error } with the message of the first bad row.
export function collectPricingRows(rows) {
  const exact = new Map();
  const rules = [];
  for (const row of rows) {
    const name = String(row.name ?? '').trim();
    const inText = String(row.inText ?? '').trim();
    const outText = String(row.outText ?? '').trim();
    if (!name && !inText && !outText) continue;
    if (!name) return { error: t('有行没填模型名/匹配词') };
    const price = { in: priceOf(inText), out: priceOf(outText), ...cachePricesOf(row.cache) };
    if (![price.in, price.out].every((v) => Number.isFinite(v) && v >= 0)) {
      return { error: '「' + name + '」' + t('的价格要填 ≥0 的数字') };
    }
    if (row.kind === 'exact') exact.set(name, price);
    else rules.push({ match: name, ...price });
  }
  return { table: { exact: Object.fromEntries(exact), rules } };
}
