// The pricing editor: rows of exact prices and match rules, saved whole.
import { els } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { PRICING, setPricing } from '../state/price_table.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { apiJson, plainJson } from '../connection/api.js';
import { normalizeModel } from './catalogue.js';
import { catalogueVersion } from './price_catalogue.js';
import { catalogueDifferences, collectPricingRows, keptFieldsOf } from './pricing.js';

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
  // A row keeps the fields the editor has no column for.
  const cache = keptFieldsOf(price);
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

// The models the workflows' LLM nodes name today.
function modelsInUse() {
  return workflowGroups.flatMap((wf) => wf.agents.flatMap((agent) => agent.lmNodes));
}

const pricePairText = (price) => `$${Number(price.in)} / $${Number(price.out)}`;

function differenceHtml(diff, index) {
  return (
    `<li><code>${escapeHtml(diff.model)}</code> ` +
    `${escapeHtml(t('你的'))} ${escapeHtml(pricePairText(diff.yours))} · ` +
    `${escapeHtml(t('目录'))} ${escapeHtml(pricePairText(diff.catalogue))} ` +
    `<button type="button" class="btn ghost small" data-take-catalogue="${index}">${escapeHtml(t('用目录价'))}</button></li>`
  );
}

// An exact row of the model with the catalogue's price: the row of that name
// if there is one, else a new row at the end.
function takeCataloguePrice(diff) {
  const name = String(normalizeModel(diff.providerKey, diff.model)).trim();
  const price = { in: diff.catalogue.in, out: diff.catalogue.out, ...keptFieldsOf(diff.catalogue) };
  const rows = [...els.pricingRows.rows];
  const same = rows.find(
    (row) =>
      row.querySelector('.price-kind').value === 'exact' &&
      row.querySelector('.price-name').value.trim().toLowerCase() === name.toLowerCase(),
  );
  const html = pricingRowHtml('exact', name, price);
  if (same) same.outerHTML = html;
  else els.pricingRows.insertAdjacentHTML('beforeend', html);
  showToast(t('已换成目录价（记得点保存）'));
}

// The catalogue's version, and each model in use whose price differs from it.
function renderCatalogueNotes() {
  const box = document.getElementById('pricing-catalogue');
  if (!box) return;
  const version = catalogueVersion();
  const diffs = version ? catalogueDifferences(modelsInUse()) : [];
  const head = version
    ? `<p class="muted">${escapeHtml(t('价格目录：'))}@pydantic/genai-prices ${escapeHtml(version)} (MIT, Pydantic)</p>`
    : '';
  const list = diffs.length
    ? `<p>${escapeHtml(t('这些在用的模型，你的价格和目录不同：'))}</p><ul>${diffs.map(differenceHtml).join('')}</ul>`
    : '';
  box.innerHTML = head + list;
  box.onclick = (event) => {
    const button = event.target.closest('[data-take-catalogue]');
    if (button) takeCataloguePrice(diffs[Number(button.dataset.takeCatalogue)]);
  };
}

export function openPricing() {
  renderPricingRows(PRICING);
  renderCatalogueNotes();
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
