// The bulk bar: one model for every visible row of one credential account.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { pendingStore } from '../state/pending_edits.js';
import { accountKeyOf, getProviderModelsForAccount } from '../catalogue/catalogue.js';
import { effectiveModel, setPending } from './edits_logic.js';
import { bulkAccountGroups, bulkAccounts, isExpression } from './table_logic.js';
import { visibleWorkflowsSafe } from './visible_workflows.js';

const els = elementsOf([
  'bulk-custom', 'bulk-count',
], sharedEls);

const CUSTOM_VALUE = '__custom__';
// Account key -> { providerKey, accountLabel, providerLabel, count } of the last render.
let accounts = new Map();

function chosenAccount() {
  const key = els.bulkAccount.value;
  return accounts.has(key) ? { key, ...accounts.get(key) } : null;
}

function optionHtml(value, text) {
  return `<option value="${escapeHtml(value)}">${escapeHtml(text)}</option>`;
}

// Keeps the previous choice when it is still offered.
function fillSelect(select, html) {
  const previous = select.value;
  select.innerHTML = html;
  if ([...select.options].some((o) => o.value === previous)) select.value = previous;
}

export function renderBulkOptions(visible) {
  accounts = bulkAccounts(visible);
  const html = bulkAccountGroups(accounts)
    .map(
      (group) =>
        `<optgroup label="${escapeHtml(group.label)}">` +
        group.accounts.map((a) => optionHtml(a.key, `${a.accountLabel} (${a.count})`)).join('') +
        '</optgroup>',
    )
    .join('');
  fillSelect(els.bulkAccount, html);
  updateBulkModels();
  updateBulkCount();
}

function syncCustomBox() {
  els.bulkCustom.classList.toggle('hidden', els.bulkModel.value !== CUSTOM_VALUE);
}

export function updateBulkModels() {
  const account = chosenAccount();
  const models = account ? getProviderModelsForAccount(account.providerKey, account.key) : [];
  fillSelect(els.bulkModel, models.map((m) => optionHtml(m, m)).join('') + optionHtml(CUSTOM_VALUE, t('✏️ 自定义…')));
  syncCustomBox();
}

export function updateBulkCount() {
  els.bulkCount.textContent = String(chosenAccount()?.count ?? 0);
}

export function onBulkAccountChange() {
  updateBulkModels();
  updateBulkCount();
}

export function onBulkModelChange() {
  syncCustomBox();
}

// Stages the model on the visible rows of the account; rows already on it
// (stored or staged) are left alone.
export function applyBulkSwitch() {
  const account = chosenAccount();
  const custom = els.bulkModel.value === CUSTOM_VALUE;
  const model = custom ? els.bulkCustom.value.trim() : els.bulkModel.value;
  if (!account || !model) {
    showToast(t('先选好账号和模型名'), 'error');
    return;
  }
  const usual = getProviderModelsForAccount(account.providerKey, account.key);
  if (!usual.includes(model) && !window.confirm(t('该模型不在此账号常用列表中，确定继续？') + ' (' + model + ')')) return;
  let count = 0;
  pendingStore.update(() => {
    for (const { workflowGroup, agents } of visibleWorkflowsSafe()) {
      for (const { rows } of agents) {
        for (const { llmNode } of rows) {
          if (accountKeyOf(llmNode) !== account.key || isExpression(llmNode.model)) continue;
          if (effectiveModel(workflowGroup.workflowId, llmNode) === model) continue;
          setPending(workflowGroup.workflowId, llmNode, { model, custom });
          count++;
        }
      }
    }
  });
  if (!count) {
    showToast(t('没有可改的行（都已经是这个模型了）'), 'error');
    return;
  }
  showToast(t('📦 已把 ') + count + t(' 行加入待保存：') + model + t('（记得点右上角确认保存）'));
}
