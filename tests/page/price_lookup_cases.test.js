// The page's price lookup on the table of cases that the backend's report
// pricing is tested on too (tests/shared/price_lookup_cases.json).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { estimateCost, getPrice } from '../../public/src/catalogue/pricing.js';
import { PRICING, setPricing } from '../../public/src/state/price_table.js';

const read = (path) => JSON.parse(readFileSync(new URL(path, import.meta.url)));
const CASES = read('../shared/price_lookup_cases.json');
const TABLES = { default: read('../../public/pricing.json'), ...CASES.tables };
const before = PRICING;
after(() => setPricing(before));

test('prices agree with the shared cases', () => {
  for (const c of CASES.prices) {
    setPricing(TABLES[c.table]);
    const p = getPrice(c.model, c.provider);
    assert.deepEqual(p && [Number(p.in), Number(p.out)], c.price, `${c.table}: ${c.model} (${c.provider})`);
  }
});

test('costs agree with the shared cases', () => {
  for (const c of CASES.costs) {
    setPricing(TABLES[c.table]);
    const tokens = {
      prompt: c.prompt, completion: c.completion, total: c.prompt + c.completion, cachedInput: c.cachedInput, cacheWrite: c.cacheWrite,
    };
    assert.equal(estimateCost(tokens, c.model, c.provider), c.cost, `${c.table}: ${c.model}`);
  }
});
