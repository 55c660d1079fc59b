import { createStore } from '../core/store.js';

// Statistics shared by the table, the summary and the exports. The statistics
// load fills these; readers only look them up.

// Workflow id -> stats dataset as fetched (180 days).
export const stats90Cache = {};
// Workflow id -> range record derived for the selected range.
export const statsCache = {};
// `loading` while a statistics load runs; `failures` counts the workflows
// whose statistics request failed in the last load.
export const statsStatus = { loading: false, failures: 0 };
// The selected range ("today", "thisMonth", "lastMonth", "3m", "6m",
// "custom") and the custom span, YYYY-MM-DD dates, both inclusive.
export const statsRangeState = { statsRange: 'thisMonth', customStart: '', customEnd: '' };

// Writers change the datasets, range records and status inside
// statsStore.update; the table, the summary and the checklist follow.
export const statsStore = createStore({ datasets: stats90Cache, ranges: statsCache, status: statsStatus });
// Range changes are announced: the failed list follows the selected period.
export const statsRangeStore = createStore(statsRangeState);

export function statsOf(workflowId) {
  return Object.hasOwn(statsCache, workflowId) ? statsCache[workflowId] : undefined;
}

// Empties both caches (another connection was saved).
export function clearStatsCaches() {
  statsStore.update(() => {
    for (const cache of [stats90Cache, statsCache]) {
      for (const id of Object.keys(cache)) delete cache[id];
    }
  });
}
