// The per-value budget area of the settings dialog: the custom-data key picker
// and the rows "value — cap", added and removed by the user.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { budgetKeyOptions } from './report_settings_logic.js';

const els = elementsOf([
  'btn-rs-budget-add',
], sharedEls);

function input(type, className, placeholder, value) {
  const element = document.createElement('input');
  element.type = type;
  element.className = className;
  element.placeholder = placeholder;
  element.value = value;
  return element;
}

function rowElement({ value = '', cap = '' } = {}) {
  const row = document.createElement('div');
  row.className = 'keyrow budget-row';
  const valueInput = input('text', 'budget-value', t('值（如 acme）'), value);
  valueInput.maxLength = 512;
  const capInput = input('number', 'budget-cap', t('上限（美元）'), cap);
  capInput.min = '0';
  capInput.step = '0.01';
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'btn ghost small';
  remove.textContent = '✕';
  remove.title = t('删除');
  remove.addEventListener('click', () => row.remove());
  row.append(valueInput, capInput, remove);
  return row;
}

export function writeBudgetRows(rows) {
  els.rsBudgetValues.replaceChildren(...rows.map(rowElement));
}

export function readBudgetRows() {
  return [...els.rsBudgetValues.children].map((row) => ({
    value: row.querySelector('.budget-value').value,
    cap: row.querySelector('.budget-cap').value,
  }));
}

// The input of one row's part ("value" or "cap").
export function budgetRowInput(index, part) {
  return els.rsBudgetValues.children[index]?.querySelector('.budget-' + part) ?? null;
}

// Offers the keys seen and the chosen one; option texts are set as text.
export function writeBudgetKeys(keys, chosen) {
  els.rsBudgetKey.replaceChildren(
    ...budgetKeyOptions(keys, chosen).map((key) => new Option(key || t('不按值设上限'), key)),
  );
}

export function bindBudgetRows() {
  els.btnRsBudgetAdd.addEventListener('click', () => {
    const row = rowElement();
    els.rsBudgetValues.append(row);
    row.querySelector('.budget-value').focus();
  });
}
