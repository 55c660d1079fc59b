// The datasets of the counted workflows kept in local storage, so that a reload
// shows the previous visit's numbers at once while fresh ones are fetched.
// Workflow ids repeat across n8n instances, so each instance has its own set.
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { stats90Cache, statsStore } from '../state/stats_state.js';
import { statsGroups } from '../state/workflow_groups.js';
import { activeInstance } from '../connection/instances.js';

export const STATS90_STORAGE_KEY = 'stats180Cache.v2';

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The instance's address without a trailing slash; '' without a connection.
export function instanceKeyOf(instance = activeInstance()) {
  return instance ? instance.url.replace(/\/+$/, '') : '';
}

// Only datasets whose token scan finished are worth keeping.
export function isStorable(dataset) {
  return Boolean(dataset?.tokens);
}

export function saveStats90ToStorage(instanceKey = instanceKeyOf()) {
  const stored = {};
  for (const workflowGroup of statsGroups()) {
    const dataset = stats90Cache[workflowGroup.workflowId];
    if (!isStorable(dataset)) continue;
    const { _fromStorage, ...copy } = dataset;
    stored[workflowGroup.workflowId] = copy;
  }
  const byInstance = readStored() ?? {};
  byInstance[instanceKey] = stored;
  // A full or missing storage only loses the instant display next time.
  safeSetItem(STATS90_STORAGE_KEY, JSON.stringify(byInstance));
}

function readStored() {
  try {
    const stored = JSON.parse(safeGetItem(STATS90_STORAGE_KEY));
    return isRecord(stored) ? stored : null;
  } catch {
    return null;
  }
}

// Replaces the in-memory datasets by the instance's stored copies, marked as such;
// true when at least one was restored.
export function restoreStats90FromStorage(instanceKey = instanceKeyOf()) {
  const stored = readStored()?.[instanceKey];
  if (!isRecord(stored)) return false;
  let restored = 0;
  statsStore.update(({ datasets }) => {
    for (const [id, dataset] of Object.entries(stored)) {
      if (!isStorable(dataset) || !Array.isArray(dataset.series)) continue;
      datasets[id] = { ...dataset, _fromStorage: true };
      restored += 1;
    }
  });
  return restored > 0;
}
