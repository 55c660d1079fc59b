// The n8n connection instances the user has entered, kept in local storage and
// read afresh on every use, so a change takes effect on the next request. Each
// is also stored by the backend (its `id` there), which follows its runs.
import { safeGetItem, safeSetItem, safeRemoveItem } from '../core/storage.js';
import { callerStore } from './caller.js';

export const INSTANCES_KEY = 'n8n_instances.v1';
export const ACTIVE_INSTANCE_KEY = 'n8n_active_instance.v1';
// The older single-connection form; still mirrored for the active instance.
const LEGACY_URL_KEY = 'n8n_url';
const LEGACY_API_KEY = 'n8n_api';

// The usual address of a local n8n installation.
export const DEFAULT_N8N_URL = 'http://127.0.0.1:5678';

export function instanceNameOf(url) {
  try {
    return new URL(url).hostname;
  } catch {
    return 'Default';
  }
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function isInstanceRecord(entry) {
  return entry !== null && typeof entry === 'object' && typeof entry.url === 'string' && entry.url !== '';
}

function instanceFrom(entry) {
  const instance = { name: String(entry.name ?? ''), url: entry.url, key: String(entry.key ?? '') };
  if (Number.isInteger(entry.id) && entry.id > 0) instance.id = entry.id;
  return instance;
}

// The local list after a look at the backend's stored connections: names as
// stored there (renamed elsewhere), and no `id` the backend no longer knows,
// so that such an instance is stored again rather than lost.
export function reconcileInstances(list, stored) {
  const byId = new Map((Array.isArray(stored) ? stored : []).map((c) => [c.id, c]));
  return list.map((instance) => {
    const match = byId.get(instance.id);
    if (match) return { ...instance, name: String(match.name ?? instance.name) };
    const { id, ...unstored } = instance;
    return unstored;
  });
}

// `list` with the ids and names of `carried` (the same list as it was stored),
// matched by URL and key: instances added meanwhile stay as they are.
export function adoptStoredIds(list, carried) {
  return list.map((instance) => {
    const match = carried.find((c) => c.url === instance.url && c.key === instance.key);
    if (!match) return instance;
    const { id, ...rest } = instance;
    return match.id ? { ...rest, name: match.name, id: match.id } : { ...rest, name: match.name };
  });
}

// What the backend is sent to store an instance (POST, or PUT when it has an id).
export function connectionBody(instance) {
  return JSON.stringify({ name: instance.name, url: instance.url, apiKey: instance.key });
}

export function loadInstances() {
  const stored = parseJson(safeGetItem(INSTANCES_KEY));
  if (Array.isArray(stored)) {
    const list = stored.filter(isInstanceRecord).map(instanceFrom);
    if (list.length > 0) return list;
  }
  const url = safeGetItem(LEGACY_URL_KEY);
  const key = safeGetItem(LEGACY_API_KEY);
  if (url && key) {
    const migrated = [{ name: instanceNameOf(url), url, key }];
    saveInstances(migrated, 0);
    return migrated;
  }
  return [];
}

export function saveInstances(list, activeIndex) {
  safeSetItem(INSTANCES_KEY, JSON.stringify(list));
  safeSetItem(ACTIVE_INSTANCE_KEY, String(activeIndex));
  const active = list[activeIndex];
  if (active) {
    safeSetItem(LEGACY_URL_KEY, active.url);
    safeSetItem(LEGACY_API_KEY, active.key);
  } else {
    safeRemoveItem(LEGACY_URL_KEY);
    safeRemoveItem(LEGACY_API_KEY);
  }
}

export function activeInstanceIndex(list) {
  const stored = safeGetItem(ACTIVE_INSTANCE_KEY);
  const index = stored === null ? 0 : parseInt(stored, 10);
  return Number.isInteger(index) && index >= 0 && index < list.length ? index : 0;
}

export function activeInstance() {
  const list = loadInstances();
  return list.length > 0 ? list[activeInstanceIndex(list)] : null;
}

// In team mode a connection the backend stores needs no key on the page.
export function hasConnection() {
  const instance = activeInstance();
  if (callerStore.state.team && instance?.id) return true;
  return Boolean(instance && instance.url && instance.key);
}

// Team mode: the backend's stored connections are the list, without keys;
// the active one stays active by its id (else the first).
export function teamInstances(stored, current) {
  const list = (Array.isArray(stored) ? stored : [])
    .filter((c) => Number.isInteger(c?.id) && c.id > 0 && typeof c.url === 'string')
    .map((c) => ({ name: String(c.name ?? ''), url: c.url, key: '', id: c.id }));
  const index = list.findIndex((c) => c.id === current?.id);
  return { list, index: Math.max(index, 0) };
}

// The list after storing `instance` at `index`, or appending it when `index`
// names no stored instance; `index` is where it now stands.
export function upsertInstance(list, index, instance) {
  const next = list.slice();
  if (index >= 0 && index < next.length) {
    next[index] = instance;
    return { list: next, index };
  }
  next.push(instance);
  return { list: next, index: next.length - 1 };
}

// The list without the instance at `index`; `index` is then clamped into the
// shorter list (never below 0) and names the instance that becomes active.
export function removeInstance(list, index) {
  const next = list.slice();
  next.splice(index, 1);
  return { list: next, index: Math.max(0, Math.min(index, next.length - 1)) };
}

// Checks what the user typed in the connection dialog. Returns the cleaned
// `url` and `key`, or `error`, the Chinese message to show.
export function validateConnection(urlText, keyText) {
  const url = String(urlText ?? '').trim().replace(/\/+$/, '');
  const key = String(keyText ?? '').trim();
  if (!url || !key) return { error: 'URL 和 API Key 都要填哦' };
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return { error: 'n8n URL 格式不对，要带 http/https' };
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') {
    return { error: 'n8n URL 协议要用 http/https' };
  }
  return { url, key };
}
