// The dialog that adds or edits a guard rule: the fields of the rule, the rows
// that apply to the chosen scope, measure and action, and the backtest over
// the last 30 days, asked again as the user types.
import { debounce } from '../core/debounce.js';
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { pageZone } from '../core/local_date.js';
import { closeModal, openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { apiJson, plainJson } from '../connection/api.js';
import { activeInstance } from '../connection/instances.js';
import { backtestRange } from './guard_logic.js';
import { backtestHtml } from './guard_markup.js';
import { EMPTY_FORM, formFromRule, ruleFromForm } from './guard_rule_form.js';

const els = elementsOf([
  'guard-form-title', 'guard-form', 'g-name', 'g-connection', 'g-enabled', 'g-scope-type', 'g-workflow-id',
  'g-workflow-list', 'g-custom-key', 'g-custom-value', 'g-measure-type', 'g-window', 'g-factor', 'g-floor-usd',
  'g-threshold', 'g-action-type', 'g-model', 'g-credential-id', 'g-cooldown-minutes', 'g-backtest',
  'g-workflow-row', 'g-custom-row', 'g-window-row', 'g-spike-row', 'g-threshold-row', 'g-model-row', 'btn-guard-save',
], sharedEls);

const BACKTEST_WAIT_MS = 400;
const JSON_HEADERS = { 'Content-Type': 'application/json' };

// Form field → input, and whether the input is a checkbox.
const FIELDS = {
  name: 'gName', connectionId: 'gConnection', enabled: 'gEnabled', scopeType: 'gScopeType', workflowId: 'gWorkflowId',
  customKey: 'gCustomKey', customValue: 'gCustomValue', measureType: 'gMeasureType', window: 'gWindow',
  factor: 'gFactor', floorUsd: 'gFloorUsd', threshold: 'gThreshold', actionType: 'gActionType', model: 'gModel',
  credentialId: 'gCredentialId', cooldownMinutes: 'gCooldownMinutes',
};

let editingId = null;
let onSaved = () => {};
// Only the newest backtest's answer is shown.
let backtestTurn = 0;

function readForm() {
  const form = {};
  for (const [field, key] of Object.entries(FIELDS)) form[field] = field === 'enabled' ? els[key].checked : els[key].value;
  return form;
}

function writeForm(form) {
  for (const [field, key] of Object.entries(FIELDS)) {
    if (field === 'enabled') els[key].checked = form[field];
    else els[key].value = form[field];
  }
}

function showRows() {
  const { scopeType, measureType, actionType } = readForm();
  els.gWorkflowRow.classList.toggle('hidden', scopeType !== 'workflow');
  els.gCustomRow.classList.toggle('hidden', scopeType !== 'customData');
  els.gWindowRow.classList.toggle('hidden', measureType === 'spike');
  els.gThresholdRow.classList.toggle('hidden', measureType === 'spike');
  els.gSpikeRow.classList.toggle('hidden', measureType !== 'spike');
  els.gModelRow.classList.toggle('hidden', actionType !== 'switchModel');
}

async function runBacktest() {
  const turn = ++backtestTurn;
  const { rule, problems } = ruleFromForm(readForm());
  if (problems.length) {
    els.gBacktest.textContent = problems.join(' · ');
    return;
  }
  els.gBacktest.textContent = t('回测中…');
  try {
    const reply = await apiJson('/api/guards/backtest', {
      method: 'POST', headers: JSON_HEADERS, body: JSON.stringify({ rule, ...backtestRange() }),
    });
    if (turn === backtestTurn) els.gBacktest.innerHTML = backtestHtml(reply, pageZone());
  } catch (e) {
    if (turn === backtestTurn) els.gBacktest.textContent = t('回测失败：') + e.message;
  }
}

const backtestSoon = debounce(runBacktest, BACKTEST_WAIT_MS);

function onFormChange() {
  showRows();
  backtestSoon();
}

async function fillConnections(selected) {
  let stored = [];
  try {
    stored = await plainJson('/api/connections');
  } catch {
    // no stored connections: the select stays empty and the form says so
  }
  els.gConnection.innerHTML = (Array.isArray(stored) ? stored : [])
    .map((c) => '<option value="' + escapeHtml(c.id) + '">' + escapeHtml(c.name || c.url || c.id) + '</option>')
    .join('');
  els.gConnection.value = selected;
  // A new rule without a stored active connection starts on the first one.
  if (els.gConnection.selectedIndex < 0 && els.gConnection.options.length) els.gConnection.selectedIndex = 0;
}

function fillWorkflowList() {
  els.gWorkflowList.innerHTML = workflowGroups
    .map((group) => '<option value="' + escapeHtml(group.workflowId) + '">' + escapeHtml(group.workflowName) + '</option>')
    .join('');
}

// Opens the dialog on a stored rule, or on a new one when `rule` is null.
export async function openGuardForm(rule) {
  editingId = rule ? rule.id : null;
  const form = rule ? formFromRule(rule) : { ...EMPTY_FORM, connectionId: String(activeInstance()?.id ?? '') };
  els.guardFormTitle.textContent = rule ? t('🛡️ 编辑守卫规则') : t('🛡️ 新建守卫规则');
  fillWorkflowList();
  writeForm(form);
  await fillConnections(form.connectionId);
  showRows();
  els.gBacktest.textContent = '';
  openModal(els.modalGuard);
  if (rule) runBacktest();
}

async function saveRule() {
  const { rule, problems } = ruleFromForm(readForm());
  if (problems.length) {
    showToast(problems.join('\n'), 'error');
    return;
  }
  const path = editingId === null ? '/api/guards' : '/api/guards/' + encodeURIComponent(editingId);
  try {
    await apiJson(path, { method: editingId === null ? 'POST' : 'PUT', headers: JSON_HEADERS, body: JSON.stringify(rule) });
    showToast('🛡️ ' + t('守卫规则已保存'));
    closeModal(els.modalGuard);
    onSaved();
  } catch (e) {
    showToast(t('保存守卫规则失败：') + '\n' + e.message, 'error');
  }
}

// saved: called after a rule was stored.
export function bindGuardForm(saved) {
  onSaved = saved;
  els.guardForm.addEventListener('submit', (event) => event.preventDefault());
  els.guardForm.addEventListener('input', onFormChange);
  els.guardForm.addEventListener('change', onFormChange);
  els.btnGuardSave.addEventListener('click', saveRule);
}
