import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { saveScreenshot } from '../support/browser.mjs';
import { readFileSync, readdirSync } from 'node:fs';

const fixture = usePage();

// Every id a page module reaches through a registry: the lists its modules
// hand to elementsOf, and the shared ones.
function registryIds() {
  const root = new URL('../../public/src/', import.meta.url);
  const ids = new Set();
  for (const file of readdirSync(root, { recursive: true }).filter((name) => name.endsWith('.js'))) {
    const text = readFileSync(new URL(file, root), 'utf8');
    for (const [, list] of text.matchAll(/(?:elementsOf\(|SHARED_IDS = )\[([^\]]*)\]/g)) {
      for (const [, id] of list.matchAll(/'([a-z0-9-]+)'/g)) ids.add(id);
    }
  }
  return [...ids];
}

// Every element id the dashboard's markup is built around.
const DOCUMENT_IDS = `
  section-bar section-overview titlebox head-sub mascot-bubble bubble-sub head-actions conn-chip conn-text btn-lang btn-refresh
  btn-history btn-pricing btn-export btn-settings range-select range-custom-wrap range-custom-start
  range-custom-end sum-runs sum-runs-d spark-runs sum-tokens sum-tokens-d spark-tokens sum-cost
  sum-cost-d spark-cost top3-rank sum-top sum-top-d top3-nav top3-prev top3-dots top3-next onboarding
  stats-progress sp-bar sp-fill sp-text runway runway-head runway-note runway-body timeline tl-items
  track-labels track-left track-right recent-list failed-range-label failed-list chart-panel
  chart-title chart-body chart-rows model-chart-panel model-chart-title model-chart-body
  model-chart-rows model-suggestions custom-data-panel custom-data-title custom-data-key
  custom-data-body custom-data-rows custom-data-hint reports-panel btn-report-settings reports-body report-controls
  report-period report-month btn-gen-report btn-gen-year btn-test-email report-auto-status
  report-year-strip reports-list cred-scope-banner toolbar account-chips toggle-expensive
  toggle-hide-disabled disabled-count toggle-inactive pending-pill pending-count btn-review
  btn-discard bulkbar bulk-account bulk-model bulk-custom btn-bulk-apply bulk-count list-toolbar
  search-input sort-select main-area state-loading state-setup btn-open-settings-setup state-error
  error-detail btn-retry btn-open-settings-error state-empty empty-title empty-detail state-nomatch
  btn-clear-search table-area agent-table agent-table-body table-fine btn-pricing-link modal-review
  review-list btn-review-discard btn-review-confirm review-count modal-history history-list
  modal-pricing pricing-filter pricing-rows btn-pricing-preset btn-pricing-add btn-pricing-reset
  btn-pricing-save modal-report report-detail-title report-detail-body btn-report-email
  btn-report-xlsx btn-report-xls btn-report-csv modal-report-settings rs-status rs-update-status rs-enabled
  rs-frequency rs-time rs-weekday-row rs-day-row rs-day rs-tz rs-recipient rs-budget rs-budget-key
  rs-budget-values btn-rs-budget-add rs-n8n-block rs-n8n-url rs-n8n-key rs-email-provider
  rs-provider-hint rs-apikey-row rs-from-row rs-domain-row
  rs-webhook-row rs-webhook-url btn-rs-create-relay rs-relay-info rs-smtp-block btn-rs-test
  btn-rs-save modal-settings input-instance-select input-instance-name btn-instance-new
  btn-instance-delete input-n8n-url input-n8n-api btn-toggle-key settings-error settings-error-text
  settings-error-detail btn-save-settings modal-recipient recipient-form recipient-input
  btn-recipient-send toast
`.trim().split(/\s+/);

test('every id exists exactly once and every registry entry resolves', async () => {
  const page = await fixture.open();
  const counts = await page.evaluate((ids) => {
    const all = [...document.querySelectorAll('[id]')].map((el) => el.id);
    const duplicates = all.filter((id, i) => all.indexOf(id) !== i);
    return { missing: ids.filter((id) => !document.getElementById(id)), duplicates };
  }, [...new Set([...DOCUMENT_IDS, ...registryIds()])]);
  assert.deepEqual(counts, { missing: [], duplicates: [] });
  await page.close();
});

test('the document starts in its load state, then asks for a connection when none is stored', async () => {
  const page = await fixture.open();
  const requests = [];
  page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  const state = await page.evaluate(() => {
    const shown = (id) => !document.getElementById(id).classList.contains('hidden');
    return {
      panels: ['state-loading', 'state-setup', 'state-error', 'state-empty', 'state-nomatch', 'table-area'].filter(shown),
      alwaysHidden: ['onboarding', 'stats-progress', 'cred-scope-banner', 'pending-pill', 'range-custom-wrap',
        'report-month', 'bulk-custom', 'modal-review', 'modal-history', 'modal-pricing', 'modal-report',
        'modal-report-settings', 'modal-recipient', 'settings-error', 'custom-data-panel'].filter(shown),
      chip: document.getElementById('conn-chip').className,
      connText: document.getElementById('conn-text').textContent,
      refreshDisabled: document.getElementById('btn-refresh').disabled,
      switches: ['toggle-expensive', 'toggle-hide-disabled', 'toggle-inactive'].map((id) =>
        document.getElementById(id).getAttribute('aria-checked')),
      title: document.title,
      reportMonth: document.getElementById('report-month').value,
    };
  });
  assert.deepEqual(state.panels, ['state-setup']);
  assert.deepEqual(state.alwaysHidden, []);
  assert.equal(state.chip, 'conn-chip is-off');
  assert.equal(state.connText, '未连接');
  assert.equal(state.refreshDisabled, false);
  assert.deepEqual(state.switches, ['false', 'true', 'false']);
  assert.equal(state.title, 'Tokenwarden · Cost Console');
  assert.match(state.reportMonth, /^\d{4}-\d{2}$/);
  await page.waitForTimeout(300);
  assert.deepEqual(requests.filter((path) => /^\/api\/(workflows|stats|running|recent|timeline)/.test(path)), []);
  await page.close();
});

test('screenshots at 1280, 900 and 520 px wide', async () => {
  for (const width of [1280, 900, 520]) {
    const page = await fixture.open({}, { width, height: 900 });
    await page.locator('#modal-settings:not(.hidden)').waitFor();
    await saveScreenshot(page, `dashboard-${width}-settings`);
    await page.keyboard.press('Escape');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await saveScreenshot(page, `dashboard-${width}`);
    await page.close();
  }
});
