// The page's whole price lookup (your table, the packed catalogue, the default
// table) on the cases the backend's PriceLookup is tested on too
// (tests/shared/catalogue_price_cases.json), and those cases against the
// genai-prices package's own calcPrice.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { calcPrice } from '../../node_modules/@pydantic/genai-prices/dist/index.js';
import { normalizeModel } from '../../public/src/catalogue/catalogue.js';
import { setPriceCatalogue } from '../../public/src/catalogue/price_catalogue.js';
import { catalogueDifferences, estimateCost, findPrice, setDefaultPricing } from '../../public/src/catalogue/pricing.js';
import { PRICING, setPricing } from '../../public/src/state/price_table.js';
import { packedCatalogue } from './support/packed_catalogue.js';

const read = (path) => JSON.parse(readFileSync(path));
const here = (path) => new URL(path, import.meta.url);
const CASES = read(here('../shared/catalogue_price_cases.json'));
const DEFAULT_TABLE = read(here('../../public/pricing.json'));
const TABLES = { default: DEFAULT_TABLE, ...CASES.tables };
let catalogue;
const previous = PRICING;

before(() => {
  catalogue = packedCatalogue();
  setPriceCatalogue(catalogue);
  setDefaultPricing(DEFAULT_TABLE);
});

after(() => {
  setPriceCatalogue(null);
  setDefaultPricing(null);
  setPricing(previous);
});

const tokensOf = (c) => ({
  prompt: c.prompt, completion: c.completion, total: c.prompt + c.completion, cachedInput: c.cachedInput, cacheWrite: c.cacheWrite,
});

const close = (a, b) => Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b));

test('the page prices every shared case', () => {
  assert.ok(CASES.cases.length > 0);
  for (const c of CASES.cases) {
    setPricing(TABLES[c.table]);
    const label = `${c.table}: ${c.model} (${c.provider}) on ${c.at}`;
    assert.equal(findPrice(c.model, c.provider, c.at)?.source ?? 'none', c.source, label);
    // A case without a band is one call, which is above every prompt size below its own.
    const cost = estimateCost(tokensOf(c), c.model, c.provider, c.at, c.band ?? c.prompt - 1);
    if (c.cost === null) assert.equal(cost, null, label);
    else assert.ok(close(cost, c.cost), `${label}: ${cost} ≠ ${c.cost}`);
  }
});

test('every case the catalogue decides costs what calcPrice says', () => {
  const decided = CASES.cases.filter((c) => c.source !== 'yours' && Object.hasOwn(catalogue.nodes, c.provider));
  assert.ok(decided.length >= 15);
  for (const c of decided) {
    const usage = {
      input_tokens: c.prompt, output_tokens: c.completion, cache_read_tokens: c.cachedInput, cache_write_tokens: c.cacheWrite,
    };
    const result = calcPrice(usage, normalizeModel(c.provider, c.model), {
      providerId: catalogue.nodes[c.provider],
      timestamp: new Date(`${c.at}T12:00:00Z`),
    });
    const label = `${c.model} (${c.provider}) on ${c.at}`;
    if (c.cost === null) assert.equal(result, null, label);
    else assert.ok(close(result.input_price + result.output_price, c.cost), `${label}: calcPrice ${result?.total_price}`);
  }
});

test('the default table no longer decides what the catalogue knows', () => {
  setPricing(DEFAULT_TABLE);
  // The rule "mini" used to price every Gemini name at 0.25/2.
  const found = findPrice('models/gemini-2.5-pro', 'lmChatGoogleGemini', '2025-11-01');
  assert.deepEqual([found.source, found.price.in, found.price.out], ['catalogue', 1.25, 10]);
  // A saved copy of the defaults ranks below the catalogue too; a changed entry is yours.
  setPricing({ exact: { ...DEFAULT_TABLE.exact, 'gpt-4o': { in: 3, out: 9 } }, rules: DEFAULT_TABLE.rules });
  assert.equal(findPrice('gemini-2.5-flash', 'lmChatGoogleGemini', '2025-11-01').source, 'catalogue');
  assert.equal(findPrice('gpt-4o', 'lmChatOpenAi', '2025-11-01').source, 'yours');
});

test('the editor lists the models in use whose price differs from the catalogue', () => {
  setPricing({ exact: { 'gemini-2.5-pro': { in: 1, out: 5 }, 'gpt-4o-mini': { in: 0.15, out: 0.6 } }, rules: [{ match: 'grok', in: 2, out: 2 }] });
  const inUse = [
    { model: 'models/gemini-2.5-pro', providerKey: 'lmChatGoogleGemini' },
    { model: 'models/Gemini-2.5-pro', providerKey: 'lmChatGoogleGemini' },
    { model: 'gpt-4o-mini', providerKey: 'lmChatOpenAi' },
    { model: 'grok-3', providerKey: 'lmChatXAiGrok' },
    { model: 'o3', providerKey: 'lmChatOpenAi' },
    { model: 'my-local', providerKey: 'lmChatOllama' },
  ];
  const diffs = catalogueDifferences(inUse, '2025-11-01');
  assert.deepEqual(
    diffs.map((d) => [d.model, d.yours.in, d.yours.out, d.catalogue.in, d.catalogue.out]),
    [['models/gemini-2.5-pro', 1, 5, 1.25, 10], ['grok-3', 2, 2, 3, 15]],
    'one row per model; equal prices, catalogue-only and unknown models are left out',
  );
});
