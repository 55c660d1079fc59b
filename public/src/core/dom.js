// Element lookup. Every region and control is static markup with a fixed id;
// each feature module reaches its own elements through a registry `els`, under
// the camel-case form of the id, and the ids several modules reach sit here.

// `btn-gen-report` → `btnGenReport`, `rs-n8n-url` → `rsN8nUrl`, `top3-prev` → `top3Prev`.
export function camelId(id) {
  return id.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
}

export function $(id) {
  return document.getElementById(id);
}

// A registry of the given ids, each looked up on first use (modules are read
// before the document may exist, in tests without one at all); `shared`: a
// registry whose entries this one reaches as well.
export function elementsOf(ids, shared = null) {
  const elements = Object.create(shared);
  for (const id of ids) {
    let element = null;
    Object.defineProperty(elements, camelId(id), { enumerable: true, get: () => (element ??= $(id)) });
  }
  return elements;
}

// Ids that more than one module reaches.
export const SHARED_IDS = [
  'conn-text', 'btn-refresh', 'range-select', 'onboarding', 'tl-items', 'account-chips', 'bulk-account',
  'bulk-model', 'search-input', 'sort-select', 'agent-table-body', 'modal-review', 'btn-review-confirm',
  'modal-history', 'history-list', 'modal-pricing', 'pricing-filter', 'pricing-rows', 'modal-report',
  'modal-report-settings', 'rs-update-status', 'rs-budget-key', 'rs-budget-values', 'rs-webhook-url',
  'rs-relay-info', 'modal-recipient', 'modal-guard',
];

export const els = elementsOf(SHARED_IDS);
