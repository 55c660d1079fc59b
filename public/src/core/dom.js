// Element lookup. Every region and control is static markup with a fixed id;
// the registry `els` reaches them under the camel-case form of the id.

// `btn-gen-report` → `btnGenReport`, `rs-n8n-url` → `rsN8nUrl`, `top3-prev` → `top3Prev`.
export function camelId(id) {
  return id.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
}

export function $(id) {
  return document.getElementById(id);
}

// Ids the script reaches through the registry (the rest through `$` or selectors).
export const REGISTRY_IDS = [
  'titlebox', 'head-sub', 'bubble-sub', 'head-actions', 'conn-text', 'btn-lang', 'btn-refresh',
  'btn-history', 'btn-pricing', 'btn-export', 'btn-settings', 'range-select', 'range-custom-wrap',
  'range-custom-start', 'range-custom-end', 'sum-runs', 'sum-runs-d', 'spark-runs', 'sum-tokens',
  'sum-tokens-d', 'spark-tokens', 'sum-cost', 'sum-cost-d', 'spark-cost', 'top3-rank', 'sum-top',
  'sum-top-d', 'top3-nav', 'top3-prev', 'top3-dots', 'top3-next', 'onboarding', 'stats-progress',
  'sp-bar', 'sp-fill', 'sp-text', 'runway-head', 'runway-note', 'tl-items', 'track-left',
  'track-right', 'recent-list', 'failed-range-label', 'failed-list', 'chart-title', 'chart-rows',
  'model-chart-title', 'model-chart-rows', 'model-suggestions', 'btn-report-settings',
  'report-controls', 'report-period', 'report-month', 'btn-gen-report', 'btn-gen-year',
  'btn-test-email', 'report-auto-status', 'report-year-strip', 'reports-list', 'cred-scope-banner',
  'account-chips', 'toggle-expensive', 'toggle-hide-disabled', 'disabled-count', 'toggle-inactive',
  'pending-pill', 'pending-count', 'btn-review', 'btn-discard', 'bulk-account', 'bulk-model',
  'bulk-custom', 'btn-bulk-apply', 'bulk-count', 'search-input', 'sort-select', 'state-loading',
  'state-setup', 'state-error', 'error-detail', 'state-empty', 'empty-title', 'empty-detail',
  'state-nomatch', 'table-area', 'agent-table-body', 'table-fine', 'btn-pricing-link',
  'modal-review', 'review-list', 'review-draft', 'review-into-draft', 'btn-review-discard', 'btn-review-confirm', 'review-count',
  'modal-history', 'history-list', 'modal-pricing', 'pricing-filter', 'pricing-rows',
  'btn-pricing-preset', 'btn-pricing-add', 'btn-pricing-reset', 'btn-pricing-save', 'modal-report',
  'report-detail-title', 'report-detail-body', 'btn-report-email', 'btn-report-xlsx', 'btn-report-xls',
  'btn-report-csv', 'modal-report-settings', 'rs-status', 'rs-update-status', 'rs-enabled',
  'rs-frequency', 'rs-time', 'rs-weekday-row', 'rs-weekday', 'rs-day-row', 'rs-day', 'rs-tz',
  'rs-recipient', 'rs-budget', 'rs-budget-check', 'rs-budget-key', 'rs-budget-values', 'btn-rs-budget-add', 'rs-n8n-block', 'rs-n8n-url', 'rs-n8n-key', 'rs-email-provider',
  'rs-provider-hint', 'rs-apikey-row', 'rs-email-apikey', 'rs-from-row', 'rs-email-from',
  'rs-domain-row', 'rs-email-domain', 'rs-webhook-row', 'rs-webhook-url', 'btn-rs-create-relay',
  'rs-relay-info', 'rs-smtp-block', 'rs-smtp-host', 'rs-smtp-port', 'rs-smtp-user', 'rs-smtp-pass',
  'rs-smtp-from', 'rs-smtp-secure', 'btn-rs-test', 'btn-rs-save', 'modal-recipient', 'recipient-form',
  'recipient-input', 'modal-settings',
  'input-instance-select', 'input-instance-name', 'btn-instance-new', 'btn-instance-delete',
  'input-n8n-url', 'input-n8n-api', 'btn-toggle-key', 'n8n-version-line', 'settings-error',
  'settings-error-text', 'settings-error-detail', 'btn-save-settings', 'toast',
];

export const els = {};

export function buildRegistry() {
  for (const id of REGISTRY_IDS) els[camelId(id)] = $(id);
}
