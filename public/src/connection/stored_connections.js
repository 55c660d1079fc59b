// The instances as the backend stores them: every add, rename and removal in
// the connection dialog goes to /api/connections too, and a list kept only in
// this browser is carried over on start. In team mode the backend's list is
// the page's, and no key is kept in the browser.
import { plainJson, apiJson } from './api.js';
import {
  loadInstances, saveInstances, activeInstance, activeInstanceIndex, reconcileInstances, adoptStoredIds,
  connectionBody, teamInstances,
} from './instances.js';
import { callerStore } from './caller.js';

const JSON_HEADERS = { 'Content-Type': 'application/json' };

// Stores one instance (checked with its n8n by the backend); resolves to the
// instance with its `id`, or fails with the backend's reason.
export async function storeInstance(instance) {
  const path = instance.id ? '/api/connections/' + instance.id : '/api/connections';
  const stored = await apiJson(path, {
    method: instance.id ? 'PUT' : 'POST',
    headers: JSON_HEADERS,
    body: connectionBody(instance),
  });
  const key = callerStore.state.team ? '' : instance.key;
  return { ...instance, key, name: stored.name, id: stored.id };
}

export async function forgetInstance(instance) {
  if (!instance?.id) return;
  try {
    await apiJson('/api/connections/' + instance.id, { method: 'DELETE', headers: JSON_HEADERS });
  } catch {
    // already removed there
  }
}

// Brings the local list and the backend's in line; instances the backend does
// not hold yet are stored (one that n8n refuses now is tried on the next start).
export async function carryOverInstances() {
  let stored;
  try {
    stored = await plainJson('/api/connections');
  } catch {
    return;  // an older backend, or none reachable: the page works as before
  }
  if (callerStore.state.team) {
    const team = teamInstances(stored, activeInstance());
    saveInstances(team.list, team.index);
    return;
  }
  const list = reconcileInstances(loadInstances(), stored);
  for (let i = 0; i < list.length; i++) {
    if (list[i].id) continue;
    try {
      list[i] = await storeInstance(list[i]);
    } catch {
      // kept in this browser; stored once its n8n answers
    }
  }
  const current = loadInstances();
  if (current.length > 0) saveInstances(adoptStoredIds(current, list), activeInstanceIndex(current));
}
