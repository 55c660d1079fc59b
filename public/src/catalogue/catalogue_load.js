// Fills the model catalogue and the price table once at start. Each step is
// best-effort: a failure leaves that source out and the next step runs.
import { safeGetItem } from '../core/storage.js';
import { setPricing } from '../state/price_table.js';
import { plainJson } from '../connection/api.js';
import { CUSTOM_MODELS_KEY, applyBaseCatalogue, applyServerModels, applyStoredCustomModels } from './catalogue.js';
import { setPriceCatalogue } from './price_catalogue.js';
import { setDefaultPricing } from './pricing.js';

// The page's own static files, never routed to the backend.
async function staticJson(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

// The table in force, whatever the status; the page's default table only when
// the backend is unreachable or answers no JSON.
export async function loadPricing() {
  let defaults = null;
  try {
    defaults = await staticJson('/pricing.json');
    setDefaultPricing(defaults);
  } catch {
    // without it the table's entries all rank above the catalogue
  }
  try {
    setPricing(await (await fetch('/api/pricing')).json());
  } catch {
    if (defaults) setPricing(defaults);
  }
}

// The maintained catalogue beneath the price table; without it only the table prices.
async function loadPriceCatalogue() {
  try {
    setPriceCatalogue(await staticJson('/price-catalogue.json'));
  } catch (error) {
    console.warn('price-catalogue.json load failed:', error);
  }
}

export async function loadCatalogs() {
  try {
    applyBaseCatalogue(await staticJson('/models.json'));
  } catch (error) {
    console.warn('models.json load failed:', error);
  }
  await loadPriceCatalogue();
  await loadPricing();
  try {
    applyServerModels(await plainJson('/api/custom-models'));
  } catch {
    // saved models of the backend are optional
  }
  try {
    applyStoredCustomModels(JSON.parse(safeGetItem(CUSTOM_MODELS_KEY)));
  } catch {
    // an unreadable stored list is ignored
  }
}
