// The first-steps checklist above the table, until the user closes it.
import { els } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { languageStore, t } from '../core/i18n.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { pageState, pageStore } from '../state/page_state.js';
import { deliveryStore, reportsAutoEnabled } from '../state/delivery_state.js';
import { stats90Cache, statsStore } from '../state/stats_state.js';
import { plainJson } from '../connection/api.js';
import { showModal } from '../connection/settings_dialog.js';
import { openReportSettings } from '../reports/report_settings.js';

const DONE_KEY = 'onboarding-done';

async function hasSavedChange() {
  try {
    const log = await plainJson('/api/changelog');
    return Array.isArray(log) && log.length > 0;
  } catch {
    return false;
  }
}

function hasSpendData() {
  return Object.values(stats90Cache).some((dataset) => dataset?.tokens);
}

function stepHtml(id, label, done) {
  return (
    `<button type="button" class="onboard-step${done ? ' done' : ''}" data-onboard="${id}">` +
    `${done ? '✅' : '⬜'} ${escapeHtml(t(label))}</button>`
  );
}

export async function renderOnboarding() {
  if (safeGetItem(DONE_KEY) === '1' || !pageState.connOk) {
    els.onboarding.classList.add('hidden');
    return;
  }
  const steps = [
    ['connect', '连接 n8n', true],
    ['spend', '查看花费', hasSpendData()],
    ['model', '试着换一个模型', await hasSavedChange()],
    ['auto', '开启自动报告', reportsAutoEnabled()],
  ];
  els.onboarding.innerHTML =
    `🚀 <b>${escapeHtml(t('新手清单'))}</b> ` +
    steps.map(([id, label, done]) => stepHtml(id, label, done)).join(' ') +
    ` <button type="button" class="linkbtn" id="btn-onboarding-done">${escapeHtml(t('知道了'))}</button>`;
  els.onboarding.classList.remove('hidden');
}

// Drawn when the connection is confirmed, the language switches, a statistics
// load ends, and when auto reports turned on or off (the record may arrive
// after the first draw).
export function drawOnboardingOnNotice() {
  for (const store of [pageStore, languageStore]) store.subscribe(() => pageState.connOk && renderOnboarding());
  let loading = false;
  statsStore.subscribe(({ status }) => {
    const ended = loading && !status.loading;
    loading = status.loading;
    if (ended) renderOnboarding();
  });
  let autoEnabled = reportsAutoEnabled();
  deliveryStore.subscribe(() => {
    if (reportsAutoEnabled() === autoEnabled) return;
    autoEnabled = reportsAutoEnabled();
    renderOnboarding();
  });
}

const STEP_ACTIONS = {
  connect: () => showModal(true),
  spend: () => document.querySelector('.cards')?.scrollIntoView({ behavior: 'smooth', block: 'center' }),
  model: () => document.getElementById('agent-table')?.scrollIntoView({ behavior: 'smooth', block: 'start' }),
  auto: () => openReportSettings(),
};

export function onOnboardingClick(event) {
  if (event.target.closest('#btn-onboarding-done')) {
    safeSetItem(DONE_KEY, '1');
    els.onboarding.classList.add('hidden');
    return;
  }
  const step = event.target.closest('[data-onboard]');
  if (step && Object.hasOwn(STEP_ACTIONS, step.dataset.onboard)) STEP_ACTIONS[step.dataset.onboard]();
}
