// The editing controls of each table row (model picker with free-text entry,
// credential picker), the pending indicators and the leave guard.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { PROVIDERS } from '../state/catalogue_state.js';
import { pageState } from '../state/page_state.js';
import { pending, pendingKey, pendingKeyParts, pendingStore } from '../state/pending_edits.js';
import { credentialState } from '../state/table_state.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { accountKeyOf, getModelGroups, normalizeModel } from '../catalogue/catalogue.js';
import { findLn } from '../catalogue/parsing.js';
import { setPending } from './edits_logic.js';
import { toggleExec } from './exec_list.js';
import { saveOne } from './review.js';
import { isExpression } from './table_logic.js';

const els = elementsOf([
  'bubble-sub', 'pending-pill', 'pending-count',
], sharedEls);

const CUSTOM_VALUE = '__custom__';

function optionHtml(value, text, selected) {
  return `<option value="${escapeHtml(value)}"${selected ? ' selected' : ''}>${escapeHtml(text)}</option>`;
}

function readOnlyCredentialHtml(credential) {
  if (!credential) return ' <span class="badge"><span class="dot" style="background:#c9bfa5"></span>🔑 Unknown</span>';
  const name = credential.name || 'Unknown key';
  return (
    ` <span class="badge" title="${escapeHtml(name)}"><span class="dot" style="background:#8a8171"></span>` +
    `🔑 ${escapeHtml(name)}</span>`
  );
}

// The credential control at the end of a row's account cell.
export function credHtml(llmNode, workflowGroup, key) {
  const type = llmNode.credential?.type || PROVIDERS[llmNode.providerKey]?.credType;
  const candidates = type ? credentialState.userCredentials.filter((c) => c?.type === type) : [];
  if (!candidates.length) return readOnlyCredentialHtml(llmNode.credential);
  // The stored credential stays the shown choice even when the list lacks it.
  const stored = llmNode.credential;
  if (stored && !candidates.some((c) => String(c.id) === String(stored.id))) candidates.unshift(stored);
  const chosen = String(pending.get(key)?.credId ?? stored?.id ?? '');
  const label = 'Credential account';
  return (
    ` <select class="modern cred-select" data-cred-for="${escapeHtml(key)}" aria-label="${label}" title="${label}">` +
    candidates.map((c) => optionHtml(String(c.id), c.name, String(c.id) === chosen)).join('') +
    `</select><div class="coverage">${escapeHtml(t('切换账号 = 换到另一个 API Key 付费'))}</div>`
  );
}

function modelOptionsHtml(groups, current, isCustom) {
  return (
    optionHtml('', t('— 选模型 —'), false) +
    (isCustom ? optionHtml(current, current + ' ✏️', true) : '') +
    groups
      .map(
        (g) =>
          `<optgroup label="${escapeHtml(g.label)}">` +
          g.models.map((m) => optionHtml(m, m, m === current)).join('') +
          '</optgroup>',
      )
      .join('') +
    optionHtml(CUSTOM_VALUE, t('✏️ 自定义模型…'), false)
  );
}

// Ranked model groups by account, kept for one table drawing: rows of one
// account offer the same names.
const groupsByAccount = new Map();

export function forgetModelGroups() {
  groupsByAccount.clear();
}

function modelGroupsOf(llmNode) {
  const key = accountKeyOf(llmNode);
  if (!groupsByAccount.has(key)) {
    const groups = getModelGroups(llmNode.providerKey, llmNode);
    groupsByAccount.set(key, { groups, known: new Set(groups.flatMap((g) => g.models)) });
  }
  return groupsByAccount.get(key);
}

// The picker's value: the staged model, else the stored one; custom when no
// group offers it.
function modelChoice(llmNode, key) {
  const edit = pending.get(key);
  const current = edit?.model || normalizeModel(llmNode.providerKey, llmNode.model);
  const { groups, known } = modelGroupsOf(llmNode);
  const isCustom = current !== '' && !known.has(current);
  return { edit, current, groups, isCustom };
}

// The model control of a row: a picker, a free-text box, or a locked
// display for models driven by an n8n expression. The picker holds only its
// current choice until it is opened (fillModelOptions): a table of
// thousands of rows would otherwise carry hundreds of thousands of options.
export function modelCellHtml(llmNode, workflowGroup, key) {
  if (isExpression(llmNode.model)) {
    return (
      `<div class="model-locked" title="${escapeHtml(t('表达式驱动的模型，面板里不能改'))}">` +
      `${escapeHtml(t('⚙️ 表达式：'))}<code>${escapeHtml(llmNode.model)}</code></div>`
    );
  }
  const { edit, current, isCustom } = modelChoice(llmNode, key);
  const showBox = Boolean(edit?.model) && (isCustom || edit.custom === true);
  const hidden = (on) => (on ? ' hidden' : '');
  const currentOption = current ? optionHtml(current, isCustom ? current + ' ✏️' : current, true) : '';
  return (
    '<div class="model-row">' +
    `<select class="modern model-select${hidden(showBox)}" data-for="${escapeHtml(key)}" data-lazy="1" title="${escapeHtml(current)}" aria-label="Model">` +
    optionHtml('', t('— 选模型 —'), false) +
    currentOption +
    optionHtml(CUSTOM_VALUE, t('✏️ 自定义模型…'), false) +
    '</select>' +
    `<span class="custom-wrap${hidden(!showBox)}">` +
    `<input type="text" class="custom-model" data-for="${escapeHtml(key)}" placeholder="${escapeHtml(t('输入模型名…'))}"` +
    ` aria-label="Custom model name" value="${showBox ? escapeHtml(current) : ''}">` +
    `<button type="button" class="btn ghost small" data-cancel-custom="${escapeHtml(key)}">${escapeHtml(t('取消'))}</button>` +
    '</span></div>'
  );
}

// Puts every offered model into a picker before it opens.
function fillModelOptions(select) {
  if (!select.dataset.lazy) return;
  const row = rowOf(select.dataset.for);
  if (!row) return;
  delete select.dataset.lazy;
  const { current, groups, isCustom } = modelChoice(row.llmNode, select.dataset.for);
  select.innerHTML = modelOptionsHtml(groups, current, isCustom);
}

function onRowPickerOpen(event) {
  if (event.target.matches?.('.model-select')) fillModelOptions(event.target);
}

function rowOf(key) {
  const { workflowId, nodeName } = pendingKeyParts(key);
  return findLn(workflowId, nodeName);
}

function stage(key, changes) {
  const row = rowOf(key);
  if (row) setPending(row.workflowGroup.workflowId, row.llmNode, changes);
}

function rowElement(key) {
  return els.agentTableBody.querySelector(`tr[data-rowkey="${CSS.escape(key)}"]`);
}

// Only the row's marks change, so its text box keeps the focus.
export function refreshRow(key) {
  const dirty = pending.has(key);
  const tr = rowElement(key);
  tr?.classList.toggle('dirty', dirty);
  const save = tr?.querySelector('.btn-save-row');
  if (save) {
    save.classList.toggle('active', dirty);
    save.disabled = !dirty;
  }
  updatePendingUi();
}

function openCustomBox(select, key) {
  const row = rowOf(key);
  if (!row) return;
  const wrap = select.parentElement.querySelector('.custom-wrap');
  const input = wrap.querySelector('.custom-model');
  input.value = pending.get(key)?.model || normalizeModel(row.llmNode.providerKey, row.llmNode.model) || '';
  select.classList.add('hidden');
  wrap.classList.remove('hidden');
  input.focus();
  input.select();
}

function onModelSelect(select) {
  const key = select.dataset.for;
  if (select.value === CUSTOM_VALUE) {
    openCustomBox(select, key);
    return;
  }
  stage(key, { model: select.value || null, custom: false });
}

function onCredentialSelect(select) {
  const option = select.selectedOptions[0];
  stage(select.dataset.credFor, { credId: select.value, credName: option ? option.textContent : '' });
}

function onRowChange(event) {
  const target = event.target;
  if (target.matches('.model-select')) onModelSelect(target);
  else if (target.matches('.cred-select')) onCredentialSelect(target);
}

function onRowInput(event) {
  const input = event.target;
  if (!input.matches('.custom-model')) return;
  // The table hears of it and, the box having the focus, marks only its row.
  stage(input.dataset.for, { model: input.value.trim() || null, custom: true });
}

function onRowKeydown(event) {
  if (event.key === 'Enter' && event.target.matches('.custom-model')) event.preventDefault();
}

function onRowClick(event) {
  const button = event.target.closest('button');
  if (!button) return;
  if (button.dataset.cancelCustom !== undefined) {
    stage(button.dataset.cancelCustom, { model: null, custom: false });
  } else if (button.dataset.savekey !== undefined) {
    if (rowOf(button.dataset.savekey)) saveOne(button.dataset.savekey);
  } else if (button.dataset.execFor !== undefined) {
    toggleExec(button.dataset.execFor);
  }
}

let rowEventsBound = false;

// Row controls are reached through the table body, which outlives every
// redraw of its rows, so the handlers are attached once.
export function bindRowEvents() {
  if (rowEventsBound) return;
  rowEventsBound = true;
  const body = els.agentTableBody;
  body.addEventListener('change', onRowChange);
  body.addEventListener('input', onRowInput);
  body.addEventListener('keydown', onRowKeydown);
  body.addEventListener('click', onRowClick);
  body.addEventListener('mousedown', onRowPickerOpen);
  body.addEventListener('focusin', onRowPickerOpen);
}

export function updatePendingUi() {
  const count = pending.size;
  els.pendingPill.classList.toggle('hidden', count === 0);
  els.pendingCount.textContent = String(count);
  if (count) els.bubbleSub.textContent = count + t(' 处改动等你确认保存');
  else els.bubbleSub.textContent = pageState.connOk ? t('账单我盯着呢，放心改模型') : t('连接后我会告诉你谁在跑、谁最费钱');
}

export function discardAll() {
  if (!pending.size) return;
  pendingStore.update((edits) => edits.clear());
  showToast(t('已丢弃全部未保存改动'));
}

// Stages a downgrade idea ({ from, to, providerKey }) on every row of that
// provider and model, filtered or not.
export function applyDowngradeSuggestion(suggestion) {
  if (!suggestion) return;
  const staged = new Set();
  pendingStore.update(() => {
    for (const workflowGroup of workflowGroups) {
      for (const agent of workflowGroup.agents) {
        for (const llmNode of agent.lmNodes) {
          if (llmNode.providerKey !== suggestion.providerKey || isExpression(llmNode.model)) continue;
          if (normalizeModel(llmNode.providerKey, llmNode.model) !== suggestion.from) continue;
          setPending(workflowGroup.workflowId, llmNode, { model: suggestion.to });
          staged.add(pendingKey(workflowGroup.workflowId, llmNode.nodeName));
        }
      }
    }
  });
  showToast('💡 ' + t('已加入待保存') + ': ' + staged.size);
}

// Leaving with unsaved edits asks the user first.
export function installLeaveGuard() {
  window.addEventListener('beforeunload', (event) => {
    if (!pending.size) return;
    event.preventDefault();
    event.returnValue = '';
  });
}
