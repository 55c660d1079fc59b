// The maintained price catalogue packed with the page (built from the
// @pydantic/genai-prices package): models per provider with their match rules
// and prices by start date. A model is found as the package finds it: the
// provider's models in order, then its fallback providers, then the same with
// a "-YYYYMMDD" date in the name written "-YYYY-MM-DD".

const EMPTY = Object.freeze({ version: null, nodes: {}, providers: new Map() });

let catalogue = EMPTY;

// Names are compared in lower case; a regex is tried on the lower-cased name.
function compileMatch(rule) {
  const [[kind, value]] = Object.entries(rule);
  if (kind === 'and' || kind === 'or') {
    const parts = value.map(compileMatch);
    return kind === 'and' ? (name) => parts.every((p) => p(name)) : (name) => parts.some((p) => p(name));
  }
  if (kind === 'regex') {
    const re = new RegExp(value);
    return (name) => re.test(name);
  }
  const text = String(value).toLowerCase();
  const tests = {
    equals: (name) => name === text,
    starts_with: (name) => name.startsWith(text),
    ends_with: (name) => name.endsWith(text),
    contains: (name) => name.includes(text),
  };
  if (!tests[kind]) throw new Error(`unknown match rule ${kind}`);
  return tests[kind];
}

function figuresOf(entry) {
  const figures = { in: entry.input ?? 0, out: entry.output ?? 0 };
  if (typeof entry.cachedInput === 'number') figures.cachedInput = entry.cachedInput;
  if (typeof entry.cacheWrite === 'number') figures.cacheWrite = entry.cacheWrite;
  return figures;
}

function priceOf(entry) {
  const tiers = (entry.tiers ?? []).map((tier) => ({ above: tier.above, ...figuresOf(tier) }));
  return { ...figuresOf(entry), tiers, validFrom: entry.from ?? null, source: 'catalogue' };
}

export function compileCatalogue(doc) {
  const providers = new Map();
  for (const [id, provider] of Object.entries(doc.providers)) {
    providers.set(id, {
      fallbacks: provider.fallbacks ?? [],
      models: provider.models.map((m) => ({ id: m.id, match: compileMatch(m.match), prices: m.prices.map(priceOf) })),
    });
  }
  return { version: doc.version, nodes: doc.nodes ?? {}, providers };
}

export function setPriceCatalogue(doc) {
  catalogue = doc ? compileCatalogue(doc) : EMPTY;
}

export const catalogueVersion = () => catalogue.version;

// The catalogue in force; a new one replaces it whole.
export const catalogueInUse = () => catalogue;

function findIn(provider, name, withFallbacks) {
  const model = provider.models.find((m) => m.match(name));
  if (model || !withFallbacks) return model ?? null;
  for (const id of provider.fallbacks) {
    const fallback = catalogue.providers.get(id);
    const found = fallback && findIn(fallback, name, false);
    if (found) return found;
  }
  return null;
}

const DATE_IN_NAME = /-(20\d{2})(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])(?=-|:|$)/g;

export function withDashedDates(name) {
  return name.replace(DATE_IN_NAME, (whole, y, m, d) => {
    const date = new Date(Date.UTC(Number(y), Number(m) - 1, Number(d)));
    return date.getUTCMonth() === Number(m) - 1 ? `-${y}-${m}-${d}` : whole;
  });
}

// The price of the latest start on or before `day`, else the first.
function inForce(prices, day) {
  for (let i = prices.length - 1; i >= 0; i--) {
    if (prices[i].validFrom === null || prices[i].validFrom <= day) return prices[i];
  }
  return prices[0];
}

// The catalogue's price on `day` ("YYYY-MM-DD") of a model of the provider
// behind `providerKey`; `lowerName` is lower-cased and stripped of what n8n
// adds to it. Null when the catalogue does not know it.
export function cataloguePrice(providerKey, lowerName, day) {
  const id = Object.hasOwn(catalogue.nodes, providerKey) ? catalogue.nodes[providerKey] : null;
  const provider = id && catalogue.providers.get(id);
  if (!provider || !lowerName) return null;
  let model = findIn(provider, lowerName, true);
  const dashed = withDashedDates(lowerName);
  if (!model && dashed !== lowerName) model = findIn(provider, dashed, true);
  return model ? inForce(model.prices, day) : null;
}
