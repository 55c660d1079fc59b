// Prices per million tokens and the costs computed from them.
import { t } from '../core/i18n.js';
import { PRICING } from '../state/price_table.js';
import { normalizeModel } from './catalogue.js';

import { catalogueInUse, cataloguePrice } from './price_catalogue.js';

const FREE_PRICE = Object.freeze({ in: 0, out: 0 });
const FREE_TAG = /(^|[:\-_/])free($|[:\-_/])/;

// The shipped default table; those entries of the table in force that equal
// one of its entries rank below the catalogue.
let defaultTable = null;

export function setDefaultPricing(table) {
  defaultTable = table && typeof table === 'object' ? table : null;
}

const samePrice = (a, b) =>
  ['in', 'out', 'cachedInput', 'cacheWrite', 'from'].every((field) => (a?.[field] ?? null) === (b?.[field] ?? null));

const objectOr = (value, fallback) => (value && typeof value === 'object' ? value : fallback);

function splitTable(table, defaults) {
  const baseExact = objectOr(defaults?.exact, {});
  const baseRules = Array.isArray(defaults?.rules) ? defaults.rules : [];
  const parts = { yours: { exact: new Map(), rules: [] }, defaults: { exact: new Map(), rules: [] } };
  // Of two names that differ only in case the first counts.
  for (const [name, entry] of Object.entries(objectOr(table?.exact, {}))) {
    const isDefault = Object.hasOwn(baseExact, name) && samePrice(baseExact[name], entry);
    const into = parts[isDefault ? 'defaults' : 'yours'].exact;
    const lower = name.toLowerCase();
    if (!into.has(lower)) into.set(lower, entry);
  }
  for (const rule of Array.isArray(table?.rules) ? table.rules : []) {
    if (typeof rule?.match !== 'string' || rule.match === '') continue;
    const isDefault = baseRules.some((r) => r?.match === rule.match && samePrice(r, rule));
    parts[isDefault ? 'defaults' : 'yours'].rules.push(rule);
  }
  return parts;
}

const splits = new WeakMap();

function tableParts() {
  const table = objectOr(PRICING, {});
  const cached = splits.get(table);
  if (cached && cached.defaults === defaultTable) return cached.parts;
  const parts = splitTable(table, defaultTable);
  splits.set(table, { defaults: defaultTable, parts });
  return parts;
}

const inForceOn = (entry, day) => !entry || typeof entry.from !== 'string' || entry.from <= day;

// undefined when no entry decides; null for an exact entry that makes its model unpriced.
function exactFor(exact, name, day) {
  const entry = exact.get(name);
  return exact.has(name) && inForceOn(entry, day) ? entry : undefined;
}

const ruleFor = (rules, name, day) =>
  rules.find((rule) => name.includes(rule.match.toLowerCase()) && inForceOn(rule, day));

// Today, as the UTC day the catalogue's start dates are written in.
export const todayUtc = () => new Date().toISOString().slice(0, 10);

// The name as prices are looked up by: without what n8n adds, trimmed, lower case.
function lookupName(model, providerKey) {
  const normalized = normalizeModel(providerKey, model);
  return typeof normalized === 'string' ? normalized.trim().toLowerCase() : '';
}

// What your own entries decide: undefined when none does, null when your
// exact entry leaves the model unpriced.
function ownEntry(name, day) {
  const { yours } = tableParts();
  const exact = exactFor(yours.exact, name, day);
  if (exact !== undefined) return exact;
  if (FREE_TAG.test(name)) return FREE_PRICE;
  return ruleFor(yours.rules, name, day);
}

// Your price and the catalogue's for each model in use ({model, providerKey})
// where both exist and differ in input or output price.
export function catalogueDifferences(models, day = todayUtc()) {
  const seen = new Set();
  const out = [];
  for (const { model, providerKey } of models) {
    const name = lookupName(model, providerKey);
    const key = providerKey + '|' + name;
    if (name === '' || seen.has(key)) continue;
    seen.add(key);
    const yours = ownEntry(name, day);
    const listed = cataloguePrice(providerKey, name, day);
    if (!yours || !listed) continue;
    if (Number(yours.in) === listed.in && Number(yours.out) === listed.out) continue;
    out.push({ model, providerKey, yours, catalogue: listed });
  }
  return out;
}

// The price in force on `day` and where it comes from ("yours" or
// "catalogue"), or null when unpriced. The order: your exact entry, the free
// tag, your rules, the catalogue, the default table's own entries, Ollama's
// local models. Names and keywords match whatever their case.
export function findPrice(model, providerKey, day = todayUtc()) {
  const prices = pricesInForce();
  const key = providerKey + '\n' + model + '\n' + day;
  if (!prices.has(key)) prices.set(key, lookupPrice(model, providerKey, day));
  return prices.get(key);
}

// Prices found so far, kept while the table, the defaults and the catalogue
// stay the same: a range prices each model once a day, and a year's range is
// drawn again on every change of the page.
let found = { table: null, defaults: null, catalogue: null, prices: new Map() };

function pricesInForce() {
  const table = objectOr(PRICING, {});
  const catalogue = catalogueInUse();
  if (found.table !== table || found.defaults !== defaultTable || found.catalogue !== catalogue) {
    found = { table, defaults: defaultTable, catalogue, prices: new Map() };
  }
  return found.prices;
}

function lookupPrice(model, providerKey, day) {
  const name = lookupName(model, providerKey);
  if (name === '') return null;
  const own = (price) => (price ? { price, source: 'yours' } : null);
  const mine = ownEntry(name, day);
  if (mine !== undefined) return own(mine);
  const listed = cataloguePrice(providerKey, name, day);
  if (listed) return { price: listed, source: 'catalogue' };
  const { defaults } = tableParts();
  const base = exactFor(defaults.exact, name, day) ?? ruleFor(defaults.rules, name, day);
  if (base !== undefined) return own(base);
  return providerKey === 'lmChatOllama' ? own(FREE_PRICE) : null;
}

export function getPrice(model, providerKey, day = todayUtc()) {
  return findPrice(model, providerKey, day)?.price ?? null;
}

// A price field; an absent cache price falls back to the input price.
function rateOf(price, field, fallback = 0) {
  return Object.hasOwn(price, field) ? Number(price[field]) || 0 : fallback;
}

// The figures for calls whose prompts each had more than `band` tokens: the
// last tier up to `band`.
function figuresFor(price, band) {
  let figures = price;
  for (const tier of Array.isArray(price.tiers) ? price.tiers : []) if (tier.above <= band) figures = tier;
  return figures;
}

// Input read from or written to a prompt cache is priced at `cachedInput` and
// `cacheWrite` where the price names them; the rest as input and output.
// `band`: the counts are those of calls whose prompts each had more than
// `band` tokens (the service's prompt band), which picks the price's tier; 0
// prices at the base figures whatever the sum.
export function estimateCost(tokens, model, providerKey, day = todayUtc(), band = 0) {
  if (!tokens) return null;
  const price = getPrice(model, providerKey, day);
  if (!price) return null;
  const figures = figuresFor(price, band);
  const input = rateOf(figures, 'in');
  const cached = tokens.cachedInput || 0;
  const written = tokens.cacheWrite || 0;
  const plain = Math.max(0, (tokens.prompt || 0) - cached - written);
  return (
    (plain / 1e6) * input +
    (cached / 1e6) * rateOf(figures, 'cachedInput', input) +
    (written / 1e6) * rateOf(figures, 'cacheWrite', input) +
    ((tokens.completion || 0) / 1e6) * rateOf(figures, 'out')
  );
}

// The key of a part of a model's tokens priced alike: the UTC day whose
// prices it takes, and the prompt band of its calls where they had one.
export const priceKey = (day, band) => (band > 0 ? `${day}>${band}` : day);

function priceKeyParts(key) {
  const [day, band] = key.split('>');
  return { day, band: Number(band ?? 0) };
}

// Costs of `days` objects, kept with the prices they were computed from.
const dayCosts = new WeakMap();

// A model's tokens by price key ({ [priceKey]: tokens }), each part priced at
// the price in force on its day and the tier of its band; null when no part
// has a price.
export function dayPricedCost(days, model, providerKey) {
  const prices = pricesInForce();
  const kept = dayCosts.get(days);
  if (kept?.prices === prices) return kept.cost;
  let cost = null;
  for (const [key, tokens] of Object.entries(days)) {
    const { day, band } = priceKeyParts(key);
    const dayCost = estimateCost(tokens, model, providerKey, day, band);
    if (dayCost !== null) cost = (cost ?? 0) + dayCost;
  }
  dayCosts.set(days, { prices, cost });
  return cost;
}

// An entry's cost: by its `days` where it has them, else at today's price.
export function entryCost(entry) {
  return entry.days
    ? dayPricedCost(entry.days, entry.model, entry.providerKey)
    : estimateCost(entry.tokens, entry.model, entry.providerKey);
}

function attributedCost(byModel) {
  let sum = 0;
  let priced = false;
  for (const entry of byModel) {
    const cost = entryCost(entry);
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

// The fields of a table entry the editor has no column for: the cache prices
// and the day the price starts.
export function keptFieldsOf(price) {
  const kept = {};
  for (const field of ['cachedInput', 'cacheWrite']) {
    if (typeof price?.[field] === 'number') kept[field] = price[field];
  }
  if (typeof price?.from === 'string') kept.from = price.from;
  return kept;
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
    const price = { in: priceOf(inText), out: priceOf(outText), ...keptFieldsOf(row.cache) };
    if (![price.in, price.out].every((v) => Number.isFinite(v) && v >= 0)) {
      return { error: '「' + name + '」' + t('的价格要填 ≥0 的数字') };
    }
    if (row.kind === 'exact') exact.set(name, price);
    else rules.push({ match: name, ...price });
  }
  return { table: { exact: Object.fromEntries(exact), rules } };
}
