// Links into the active n8n instance's own web interface. Links go to the
// origin only: n8n's editor lives at the root even when the API URL has a path.
import { activeInstance } from './instances.js';

export function n8nOrigin() {
  const instance = activeInstance();
  if (!instance) return '';
  try {
    return new URL(instance.url).origin;
  } catch {
    return '';
  }
}

export function workflowUrl(workflowId) {
  const origin = n8nOrigin();
  return origin ? `${origin}/workflow/${encodeURIComponent(workflowId)}` : '';
}

export function executionUrl(workflowId, executionId) {
  const base = workflowUrl(workflowId);
  return base ? `${base}/executions/${encodeURIComponent(executionId)}` : '';
}
