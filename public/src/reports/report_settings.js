// The report settings dialog: filled from the service on every opening, its
// rows following the frequency, the transport and the enabled box, checked
// and saved back with PUT. Closing without saving drops the edits.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { apiJson, plainJson } from '../connection/api.js';
import { activeInstance } from '../connection/instances.js';
import { bindBudgetRows, budgetRowInput, readBudgetRows, writeBudgetKeys, writeBudgetRows } from './budget_rows.js';
import { renderAutoStatus, rememberReportSettings } from './delivery_status.js';
import { settingsStatusText } from './delivery_texts.js';
import {
  budgetRowsFromSettings,
  enabledRows,
  formFromSettings,
  formProblem,
  budgetCheckText,
  frequencyRows,
  secretPlaceholders,
  senderError,
  settingsFromForm,
  transportHint,
  transportRows,
} from './report_settings_logic.js';

const els = elementsOf([
  'btn-report-settings', 'rs-status', 'rs-enabled', 'rs-frequency', 'rs-time', 'rs-weekday-row', 'rs-weekday',
  'rs-day-row', 'rs-day', 'rs-tz', 'rs-recipient', 'rs-budget', 'rs-budget-check', 'rs-n8n-block',
  'rs-n8n-url', 'rs-n8n-key', 'rs-email-provider', 'rs-provider-hint', 'rs-apikey-row', 'rs-email-apikey',
  'rs-from-row', 'rs-email-from', 'rs-domain-row', 'rs-email-domain', 'rs-webhook-row', 'rs-smtp-block',
  'rs-smtp-host', 'rs-smtp-port', 'rs-smtp-user', 'rs-smtp-pass', 'rs-smtp-from', 'rs-smtp-secure',
  'btn-rs-save',
], sharedEls);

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

function fillDialog(record, keys) {
  const form = formFromSettings(record, activeInstance());
  writeBudgetKeys(keys, form.rsBudgetKey);
  writeForm(form);
  writeBudgetRows(budgetRowsFromSettings(record));
  for (const [key, placeholder] of Object.entries(secretPlaceholders(record))) els[key].placeholder = placeholder;
  els.rsStatus.textContent = settingsStatusText(record);
  els.rsBudgetCheck.textContent = budgetCheckText(record?.budgetCheckEverySeconds);
  els.rsRelayInfo.replaceChildren();
}

// The custom-data keys the active n8n's executions were seen with; none
// while that cannot be asked.
async function seenKeys() {
  try {
    return (await apiJson('/api/usage/custom-data'))?.keys ?? [];
  } catch {
    return [];
  }
}

export async function openReportSettings() {
  const keys = seenKeys();
  try {
    const record = await plainJson('/api/report-settings');
    rememberReportSettings(record);
    fillDialog(record, await keys);
  } catch {
    // the controls keep what they held
  }
  syncReportFreqRows();
  syncEmailProviderRows();
  syncRsEnabledRows();
  openModal(els.modalReportSettings);
}

// Marks the control a problem names until it is edited, and says why.
function showProblem(problem) {
  const control = problem.key ? els[problem.key] : budgetRowInput(problem.row, problem.part);
  control.classList.add('invalid');
  control.addEventListener('input', () => control.classList.remove('invalid'), { once: true });
  control.focus();
  showToast(problem.message, 'error');
}

// The dialog's settings as a save would send them, or null after showing
// what stops them.
export function checkedFormSettings() {
  const form = readForm();
  const budgetRows = readBudgetRows();
  const problem = formProblem(form, budgetRows);
  if (problem) {
    showProblem(problem);
    return null;
  }
  const settings = settingsFromForm(form, budgetRows);
  const refusal = senderError(settings);
  if (refusal) {
    showToast(refusal, 'error');
    return null;
  }
  return settings;
}

async function storeReportSettings() {
  const settings = checkedFormSettings();
  if (!settings) return false;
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
  if (!(await storeReportSettings())) return;
  closeModal(els.modalReportSettings);
  showToast('💾 ' + t('设置已保存'));
}

export function bindReportSettingsControls() {
  els.btnReportSettings.addEventListener('click', openReportSettings);
  els.btnRsSave.addEventListener('click', saveReportSettings);
  els.rsFrequency.addEventListener('change', syncReportFreqRows);
  els.rsEnabled.addEventListener('change', syncRsEnabledRows);
  els.rsEmailProvider.addEventListener('change', syncEmailProviderRows);
  bindBudgetRows();
}
