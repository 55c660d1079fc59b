// Pending model/credential edits by row key, in the order staged.
export const pending = new Map();

export function pendingKey(workflowId, nodeName) {
  return String(workflowId) + '|' + nodeName;
}

// Node names may contain "|"; workflow ids never do.
export function pendingKeyParts(key) {
  const cut = key.indexOf('|');
  return { workflowId: key.slice(0, cut), nodeName: key.slice(cut + 1) };
}
