import { createStore } from '../core/store.js';

// Pending model/credential edits by row key, in the order staged.
export const pending = new Map();
// Writers change `pending` inside pendingStore.update, so the views hear of it.
export const pendingStore = createStore(pending);

export function pendingKey(workflowId, nodeName) {
  return String(workflowId) + '|' + nodeName;
}

// Node names may contain "|"; workflow ids never do.
export function pendingKeyParts(key) {
  const cut = key.indexOf('|');
  return { workflowId: key.slice(0, cut), nodeName: key.slice(cut + 1) };
}
