// The toolbar controls that drive the table view: search, switches, sort,
// account chips, the model filter and the clear and refresh buttons.
import { $, els } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { pageState } from '../state/page_state.js';
import { pending } from '../state/pending_edits.js';
import { tableView, tableViewStore } from '../state/table_state.js';
import { saveViewState } from '../state/view_state.js';
import { loadWorkflows } from '../connection/workflow_load.js';
import { renderTable } from './table_render.js';

// The search and sort a reload restored (`record`: the stored view state, or null).
export function showRestoredView(record) {
  if (!record) return;
  if (typeof record.search === 'string' && record.search) els.searchInput.value = tableView.searchQuery;
  if (typeof record.sort === 'string' && record.sort) els.sortSelect.value = tableView.sortBy;
}

export function applySearch(text) {
  tableViewStore.set({ searchQuery: String(text).toLowerCase().trim(), modelFilter: null });
  saveViewState();
}

export function setExpensiveOnly(on) {
  tableViewStore.set({ expensiveOnly: on });
}

export function setHideDisabled(on) {
  tableViewStore.set({ hideDisabled: on });
}

// A second click on the same column head turns the order around.
function sortBy(value, reversed = false) {
  tableViewStore.set({ sortBy: value, sortReversed: reversed });
  saveViewState();
}

export function onSortSelect() {
  sortBy(els.sortSelect.value);
}

export function onSortableHeadClick(event) {
  const head = event.target.closest('th.sortable');
  if (!head) return;
  const again = tableView.sortBy === head.dataset.sort && !tableView.sortReversed;
  els.sortSelect.value = head.dataset.sort;
  sortBy(head.dataset.sort, again);
  const name = head.textContent.replace(/[↕↑↓]/g, '').trim();
  showToast(t('已按「') + name + t('」排序') + (again ? t('（倒序）') : ''));
}

export function onAccountChipClick(event) {
  const chip = event.target.closest('[data-account]');
  if (!chip) return;
  tableViewStore.set({ activeAccount: chip.dataset.account || null });
}

// From the by-model chart: the exact model replaces the text search.
export function filterByModel(model) {
  els.searchInput.value = model;
  tableViewStore.set({ modelFilter: model, searchQuery: '' });
  $('list-toolbar').scrollIntoView({ behavior: 'smooth', block: 'start' });
  showToast(t('🔍 已筛选模型：') + model);
}

// expensiveSwitch: the controller of the expensive-only switch, turned off
// through it so its state and look change together (and the table redrawn).
export function clearSearchAndFilters(expensiveSwitch) {
  els.searchInput.value = '';
  tableViewStore.update(() => {
    tableViewStore.set({ searchQuery: '', modelFilter: null, activeAccount: null });
    saveViewState();
    expensiveSwitch.set(false);
  });
}

export async function refreshWorkflows() {
  if (pending.size) renderTable();
  await loadWorkflows(true);
  if (pageState.connOk) showToast(t('↻ 已按最新数据重新计算'));
}
