// The report settings dialog: filled from the service on every opening, its
// rows following the frequency, the transport and the enabled box, and saved
// back with PUT. Closing without saving drops the edits.
import { els } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { apiJson, plainJson } from '../connection/api.js';
import { activeInstance } from '../connection/instances.js';
import { renderAutoStatus, rememberReportSettings } from './delivery_status.js';
import { settingsStatusText } from './delivery_texts.js';
import {
  enabledRows,
  formFromSettings,
  frequencyRows,
  secretPlaceholders,
  senderError,
  settingsFromForm,
  transportHint,
  transportRows,
} from './report_settings_logic.js';

// The dialog's controls by registry key, as the settings logic names them.
const FORM_KEYS = Object.keys(formFromSettings(null, null));

const isCheckbox = (element) => element.type === 'checkbox';

function readForm() {
  return Object.fromEntries(FORM_KEYS.map((key) => [key, isCheckbox(els[key]) ? els[key].checked : els[key].value]));
}

function writeForm(form) {
  for (const [key, value] of Object.entries(form)) {
    if (isCheckbox(els[key])) els[key].checked = value;
    else els[key].value = value;
  }
}

function showRows(rows) {
  for (const [key, shown] of Object.entries(rows)) els[key].classList.toggle('hidden', !shown);
}

export function syncReportFreqRows() {
  showRows(frequencyRows(els.rsFrequency.value));
}

export function syncEmailProviderRows() {
  showRows(transportRows(els.rsEmailProvider.value));
  els.rsProviderHint.textContent = transportHint(els.rsEmailProvider.value);
}

export function syncRsEnabledRows() {
  showRows(enabledRows(els.rsEnabled.checked));
}

function fillDialog(record) {
  writeForm(formFromSettings(record, activeInstance()));
  for (const [key, placeholder] of Object.entries(secretPlaceholders(record))) els[key].placeholder = placeholder;
  els.rsStatus.textContent = settingsStatusText(record);
  els.rsRelayInfo.replaceChildren();
}

export async function openReportSettings() {
  try {
    const record = await plainJson('/api/report-settings');
    rememberReportSettings(record);
    fillDialog(record);
  } catch {
    // the controls keep what they held
  }
  syncReportFreqRows();
  syncEmailProviderRows();
  syncRsEnabledRows();
  openModal(els.modalReportSettings);
}

// Checks and stores the dialog's settings without closing it; true when the
// service took them. Every stop is told in a toast.
export async function saveReportSettingsCore() {
  const settings = settingsFromForm(readForm());
  const refusal = senderError(settings);
  if (refusal) {
    showToast(refusal, 'error');
    return false;
  }
  try {
    const reply = await apiJson('/api/report-settings', { method: 'PUT', body: JSON.stringify(settings) });
    rememberReportSettings(reply);
    renderAutoStatus();
    return true;
  } catch (e) {
    showToast(t('保存设置失败：') + e.message, 'error');
    return false;
  }
}

export async function saveReportSettings() {
  if (!(await saveReportSettingsCore())) return;
  closeModal(els.modalReportSettings);
  showToast('💾 ' + t('设置已保存'));
}

export function bindReportSettingsControls() {
  els.btnReportSettings.addEventListener('click', openReportSettings);
  els.btnRsSave.addEventListener('click', saveReportSettings);
  els.rsFrequency.addEventListener('change', syncReportFreqRows);
  els.rsEnabled.addEventListener('change', syncRsEnabledRows);
  els.rsEmailProvider.addEventListener('change', syncEmailProviderRows);
}
