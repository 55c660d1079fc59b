// The schedule summary in the reports panel and the update-status line in the
// settings dialog. Both loads are plain reads that fail silently and keep
// what was shown.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { deliveryState, deliveryStore } from '../state/delivery_state.js';
import { plainJson } from '../connection/api.js';
import { autoStatusText, updateStatusHtml } from './delivery_texts.js';

const els = elementsOf([
  'report-auto-status',
], sharedEls);

export function renderAutoStatus() {
  els.reportAutoStatus.textContent = autoStatusText(deliveryState.reportSettingsCache);
}

// Keeps a newly received settings record.
export function rememberReportSettings(record) {
  deliveryStore.set({ reportSettingsCache: record });
}

export async function loadReportSettingsCache() {
  let record;
  try {
    record = await plainJson('/api/report-settings');
  } catch {
    return;
  }
  rememberReportSettings(record);
  renderAutoStatus();
}

export function renderUpdateStatus() {
  const html = updateStatusHtml(deliveryState.updateInfo);
  els.rsUpdateStatus.innerHTML = html;
  els.rsUpdateStatus.classList.toggle('hidden', !html);
}

export async function loadUpdateStatus() {
  try {
    deliveryStore.set({ updateInfo: await plainJson('/api/update/status') });
  } catch {
    // the previous record stays
  }
  renderUpdateStatus();
}
