// The table's search and sort, and the statistics range, kept across reloads.
import { els } from '../core/dom.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { statsRangeState } from './stats_state.js';
import { tableView } from './table_state.js';

export const VIEW_STATE_KEY = 'ui-view-state.v1';

export function saveViewState() {
  const record = {
    range: statsRangeState.statsRange,
    search: tableView.searchQuery,
    sort: tableView.sortBy,
    customStart: statsRangeState.customStart,
    customEnd: statsRangeState.customEnd,
  };
  safeSetItem(VIEW_STATE_KEY, JSON.stringify(record));
}

// Applies search and sort and returns the stored record (its range part is
// the statistics range's), or null when nothing usable is stored.
export function restoreViewState() {
  let record;
  try {
    record = JSON.parse(safeGetItem(VIEW_STATE_KEY));
  } catch {
    return null;
  }
  if (!record || typeof record !== 'object') return null;
  if (typeof record.search === 'string' && record.search) {
    tableView.searchQuery = record.search;
    els.searchInput.value = record.search;
  }
  if (typeof record.sort === 'string' && record.sort) {
    tableView.sortBy = record.sort;
    els.sortSelect.value = record.sort;
  }
  return record;
}
