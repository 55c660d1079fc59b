// The datasets of the listed workflows kept in local storage, so that a reload
// shows the previous visit's numbers at once while fresh ones are fetched.
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { stats90Cache } from '../state/stats_state.js';
import { workflowGroups } from '../state/workflow_groups.js';

export const STATS90_STORAGE_KEY = 'stats180Cache.v1';

// Only datasets whose token scan finished are worth keeping.
export function isStorable(dataset) {
  return Boolean(dataset?.tokens);
}

export function saveStats90ToStorage() {
  const stored = {};
  for (const wf of workflowGroups) {
    const dataset = stats90Cache[wf.workflowId];
    if (!isStorable(dataset)) continue;
    const { _fromStorage, ...copy } = dataset;
    stored[wf.workflowId] = copy;
  }
  // A full or missing storage only loses the instant display next time.
  safeSetItem(STATS90_STORAGE_KEY, JSON.stringify(stored));
}

function readStored() {
  try {
    const stored = JSON.parse(safeGetItem(STATS90_STORAGE_KEY));
    return stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : null;
  } catch {
    return null;
  }
}

// Replaces the in-memory datasets by their stored copies, marked as such;
// true when at least one was restored.
export function restoreStats90FromStorage() {
  const stored = readStored();
  if (!stored) return false;
  let restored = 0;
  for (const [id, dataset] of Object.entries(stored)) {
    if (!isStorable(dataset) || !Array.isArray(dataset.series)) continue;
    stats90Cache[id] = { ...dataset, _fromStorage: true };
    restored += 1;
  }
  return restored > 0;
}
