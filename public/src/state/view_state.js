// The table's search and sort, and the statistics range, kept across reloads.
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { statsRangeState } from './stats_state.js';
import { tableView, tableViewStore } from './table_state.js';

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

// Applies search and sort to the table view and returns the stored record (its
// range part is the statistics range's; the toolbar shows the rest), or null
// when nothing usable is stored.
export function restoreViewState() {
  let record;
  try {
    record = JSON.parse(safeGetItem(VIEW_STATE_KEY));
  } catch {
    return null;
  }
  if (!record || typeof record !== 'object') return null;
  const restored = {};
  if (typeof record.search === 'string' && record.search) restored.searchQuery = record.search;
  if (typeof record.sort === 'string' && record.sort) restored.sortBy = record.sort;
  tableViewStore.set(restored);
  return record;
}
