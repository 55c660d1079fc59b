// Fills the model catalogue and the price table once at start. Each step is
// best-effort: a failure leaves that source out and the next step runs.
import { safeGetItem } from '../core/storage.js';
import { setPricing } from '../state/price_table.js';
import { plainJson } from '../connection/api.js';
import { CUSTOM_MODELS_KEY, applyBaseCatalogue, applyServerModels, applyStoredCustomModels } from './catalogue.js';

// The page's own static files, never routed to the backend.
async function staticJson(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

// The table in force, whatever the status; the page's default table only when
// the backend is unreachable or answers no JSON.
export async function loadPricing() {
  try {
    setPricing(await (await fetch('/api/pricing')).json());
  } catch {
    try {
      setPricing(await staticJson('/pricing.json'));
    } catch {
      // the empty table stays in force
    }
  }
}

export async function loadCatalogs() {
  try {
    applyBaseCatalogue(await staticJson('/models.json'));
  } catch (error) {
    console.warn('models.json load failed:', error);
  }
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
