// The n8n connection dialog: edit, add, switch and delete connection instances.
import { elementsOf } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { openModal, closeModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import {
  DEFAULT_N8N_URL, loadInstances, saveInstances, activeInstanceIndex, instanceNameOf,
  upsertInstance, removeInstance, validateConnection,
} from './instances.js';
import { callerStore, choosesStoredConnection } from './caller.js';
import { connectionErrorText, isRefusal } from './connection_error.js';
import { showVersionLine } from './n8n_version.js';
import { forgetInstance, storeInstance } from './stored_connections.js';
import { loadWorkflows } from './workflow_load.js';

const els = elementsOf([
  'modal-settings', 'input-instance-select', 'input-instance-name', 'btn-instance-new', 'btn-instance-delete',
  'input-n8n-url', 'input-n8n-api', 'btn-toggle-key', 'settings-error', 'settings-error-text',
  'settings-error-detail', 'btn-save-settings',
]);

// The instance shown in the dialog; -1 while it edits a new, unsaved one.
let editingInstanceIndex = -1;
// Handed in at start-up: drops what belonged to the previous connection.
let onConnectionSaved = null;

export function setOnConnectionSaved(handler) {
  onConnectionSaved = handler;
}

function instanceLabel(instance) {
  const host = instanceNameOf(instance.url);
  return `${instance.name || host} — ${host}`;
}

function fillInstanceSelect(list) {
  const select = els.inputInstanceSelect;
  select.replaceChildren();
  if (list.length === 0) {
    select.add(new Option(t('新实例'), '-1'));
    return;
  }
  list.forEach((instance, index) => select.add(new Option(instanceLabel(instance), String(index))));
  select.value = String(editingInstanceIndex);
}

function fillFields(instance) {
  els.inputInstanceName.value = instance?.name ?? '';
  els.inputN8nUrl.value = instance ? instance.url : DEFAULT_N8N_URL;
  els.inputN8nApi.value = instance?.key ?? '';
}

// The select is drawn by script; after a language switch it is drawn again,
// since "New instance" translates back to two different Chinese texts.
export function relabelInstanceSelect() {
  fillInstanceSelect(loadInstances());
}

export function updateInstanceButtons() {
  els.btnInstanceDelete.classList.toggle('hidden', loadInstances().length === 0);
  els.btnInstanceNew.disabled = false;
}

export function fillSettings() {
  const list = loadInstances();
  editingInstanceIndex = list.length > 0 ? activeInstanceIndex(list) : -1;
  fillInstanceSelect(list);
  fillFields(list[editingInstanceIndex]);
  updateInstanceButtons();
}

// The refusal shown in the dialog, or none.
function showDialogError(error) {
  els.settingsError.classList.toggle('hidden', !error);
  if (!error) return;
  const { text, detail } = connectionErrorText(error);
  els.settingsErrorText.textContent = text;
  els.settingsErrorDetail.textContent = detail;
  els.settingsError.scrollIntoView({ block: 'nearest' });
}

export function showModal(show) {
  if (!show) {
    closeModal(els.modalSettings);
    return;
  }
  showDialogError(null);
  fillSettings();
  showVersionLine();
  openModal(els.modalSettings);
}

// Choosing only shows the instance; saving makes it the active one.
function chooseInstance() {
  editingInstanceIndex = Number(els.inputInstanceSelect.value);
  const instance = loadInstances()[editingInstanceIndex];
  if (instance) fillFields(instance);
  updateInstanceButtons();
}

function startNewInstance() {
  editingInstanceIndex = -1;
  els.inputInstanceSelect.selectedIndex = -1;
  fillFields(null);
  updateInstanceButtons();
  els.inputInstanceName.focus();
}

function deleteInstance() {
  const list = loadInstances();
  if (editingInstanceIndex < 0 || editingInstanceIndex >= list.length) return;
  if (!window.confirm(t('删除这个实例连接？'))) return;
  forgetInstance(list[editingInstanceIndex]);
  const remaining = removeInstance(list, editingInstanceIndex);
  saveInstances(remaining.list, remaining.index);
  fillSettings();
}

// Makes the instance at `index` the active one and connects to it.
function connectTo(list, index) {
  saveInstances(list, index);
  onConnectionSaved();
  showModal(false);
  showToast(t('🔌 正在连接 n8n…'));
  loadWorkflows();
}

export async function saveSettings() {
  const stored = loadInstances();
  if (choosesStoredConnection(callerStore.state.team, stored[editingInstanceIndex], els.inputN8nApi.value)) {
    connectTo(stored, editingInstanceIndex);
    return;
  }
  const checked = validateConnection(els.inputN8nUrl.value, els.inputN8nApi.value);
  if (checked.error) {
    showToast(t(checked.error), 'error');
    return;
  }
  const list = loadInstances();
  let instance = {
    ...(list[editingInstanceIndex] ?? {}),
    name: els.inputInstanceName.value.trim() || instanceNameOf(checked.url),
    url: checked.url,
    key: checked.key,
  };
  // The backend checks the key with n8n before it keeps the connection. A
  // refused key or address stays in the dialog with the reason; a connection
  // it cannot check now stays in this browser and is stored on a later start.
  showDialogError(null);
  els.btnSaveSettings.disabled = true;
  try {
    instance = await storeInstance(instance);
  } catch (error) {
    if (isRefusal(error)) {
      showDialogError(error);
      return;
    }
  } finally {
    els.btnSaveSettings.disabled = false;
  }
  const saved = upsertInstance(list, editingInstanceIndex, instance);
  connectTo(saved.list, saved.index);
}

function toggleKeyVisibility() {
  const input = els.inputN8nApi;
  const revealing = input.type === 'password';
  input.type = revealing ? 'text' : 'password';
  els.btnToggleKey.textContent = revealing ? t('🙈 隐藏') : t('👁 显示');
}

export function bindInstanceControls() {
  els.inputInstanceSelect.addEventListener('change', chooseInstance);
  els.btnInstanceNew.addEventListener('click', startNewInstance);
  els.btnInstanceDelete.addEventListener('click', deleteInstance);
  // The dialog's form is only a layout: Enter must not submit it.
  els.modalSettings.querySelector('form').addEventListener('submit', (event) => event.preventDefault());
}

export function bindSaveControls() {
  els.btnSaveSettings.addEventListener('click', saveSettings);
  els.btnToggleKey.addEventListener('click', toggleKeyVisibility);
}
