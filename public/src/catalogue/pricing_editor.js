// The pricing editor: rows of exact prices and match rules, saved whole.
import { els } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { PRICING, setPricing } from '../state/price_table.js';
import { apiJson, plainJson } from '../connection/api.js';
import { cachePricesOf, collectPricingRows } from './pricing.js';

const PLACEHOLDERS = { exact: 'gpt-4o-mini', rule: 'mini' };

function priceInputHtml(cls, value, placeholder, label) {
  return (
    `<input type="number" class="${cls}" min="0" step="0.01" placeholder="${placeholder}"` +
    ` aria-label="${escapeHtml(label)}" value="${escapeHtml(value ?? '')}">`
  );
}

export function pricingRowHtml(kind, name, price) {
  const option = (value, text) =>
    `<option value="${value}"${value === kind ? ' selected' : ''}>${escapeHtml(text)}</option>`;
  // The editor has no fields for cache prices; a row keeps those it was given.
  const cache = cachePricesOf(price);
  const cacheAttr = Object.keys(cache).length ? ` data-cache="${escapeHtml(JSON.stringify(cache))}"` : '';
  return (
    `<tr${cacheAttr}>` +
    `<td><select class="modern price-kind">${option('exact', t('精确模型'))}${option('rule', t('匹配规则'))}</select></td>` +
    `<td><input type="text" class="price-name" value="${escapeHtml(name ?? '')}" placeholder="${PLACEHOLDERS[kind]}"></td>` +
    `<td>${priceInputHtml('price-in', price?.in, '0.25', t('输入价格'))}</td>` +
    `<td>${priceInputHtml('price-out', price?.out, '2.00', t('输出价格'))}</td>` +
    `<td><button type="button" class="btn-icon price-del" title="${escapeHtml(t('删除这一行'))}">🗑</button></td>` +
    '</tr>'
  );
}

export function renderPricingRows(table) {
  const exact = table?.exact && typeof table.exact === 'object' ? Object.entries(table.exact) : [];
  const rules = Array.isArray(table?.rules) ? table.rules : [];
  const rows = [
    ...exact.map(([name, price]) => pricingRowHtml('exact', name, price)),
    ...rules.map((rule) => pricingRowHtml('rule', rule?.match, rule)),
  ];
  els.pricingRows.innerHTML = rows.length ? rows.join('') : pricingRowHtml('rule', '', null);
  filterPricingRows();
}

export function openPricing() {
  renderPricingRows(PRICING);
  openModal(els.modalPricing);
}

export function addPricingRow() {
  els.pricingRows.insertAdjacentHTML('beforeend', pricingRowHtml('rule', '', null));
}

export function onPricingRowsClick(event) {
  event.target.closest('.price-del')?.closest('tr')?.remove();
}

// Rows the filter hides stay part of the table and are saved.
export function filterPricingRows() {
  const query = els.pricingFilter.value.toLowerCase().trim();
  for (const row of els.pricingRows.rows) {
    const name = row.querySelector('.price-name').value.toLowerCase();
    row.classList.toggle('hidden', query !== '' && !name.includes(query));
  }
}

// A number field holding something that is not a number reads as empty; keep
// it unreadable so it fails instead of counting as 0.
function priceText(input) {
  return input.validity.badInput ? 'NaN' : input.value;
}

export function collectPricing() {
  const rows = [...els.pricingRows.rows].map((row) => ({
    kind: row.querySelector('.price-kind').value,
    name: row.querySelector('.price-name').value,
    inText: priceText(row.querySelector('.price-in')),
    outText: priceText(row.querySelector('.price-out')),
    cache: row.dataset.cache ? JSON.parse(row.dataset.cache) : {},
  }));
  return collectPricingRows(rows);
}

// reset: send the empty table, which returns the backend to its base table.
export async function savePricing(reset) {
  let table = { exact: {}, rules: [] };
  if (!reset) {
    const collected = collectPricing();
    if (collected.error) {
      showToast(collected.error, 'error');
      return;
    }
    table = collected.table;
  }
  try {
    setPricing(await apiJson('/api/pricing', { method: 'PUT', body: JSON.stringify(table) }));
  } catch (error) {
    showToast(t('保存价格表失败：') + error.message, 'error');
    return;
  }
  closeModal(els.modalPricing);
  showToast(reset ? t('💲 已恢复默认价格表，费用已重算') : t('💲 价格表已保存，费用已按新价格重算'));
}

export function resetPricing() {
  if (window.confirm(t('恢复默认底表？你的自定义价格会被清空。'))) savePricing(true);
}

export async function loadPricingPresets() {
  try {
    renderPricingRows(await plainJson('/api/pricing/base'));
  } catch (error) {
    showToast(error.message, 'error');
    return;
  }
  showToast(t('官方价预设已载入（记得点保存）'));
}
