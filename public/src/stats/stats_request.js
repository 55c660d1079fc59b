// The statistics request of one workflow: its LM nodes' saved models go
// along, so the backend can attribute tokens to models.
import { pageZone } from '../core/local_date.js';
import { apiJson } from '../connection/api.js';
import { normalizeModel } from '../catalogue/catalogue.js';

export const STATS_QUERY = '?range=180d';
export const FRESH_STATS_QUERY = '?range=180d&fresh=1';
export const DEEP_SCAN_QUERY = '?range=180d&sample=200&fresh=1';

// The query with the page's zone, so days and months are the user's.
export function zonedQuery(query, zone = pageZone()) {
  return query + '&tz=' + encodeURIComponent(zone);
}

// Node name -> { providerKey, model }; expressions and empty models are left
// out, disabled nodes kept.
export function nodeMapOf(workflowGroup) {
  const nodeMap = {};
  for (const agent of workflowGroup.agents) {
    for (const llmNode of agent.lmNodes) {
      if (!llmNode.model || String(llmNode.model).startsWith('=')) continue;
      nodeMap[llmNode.nodeName] = { providerKey: llmNode.providerKey, model: normalizeModel(llmNode.providerKey, llmNode.model) };
    }
  }
  return nodeMap;
}

// The dataset as stored: stamped with the time of arrival when the backend
// did not say when it computed it.
export function stampCachedAt(reply, now = Date.now()) {
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) {
    throw new Error('statistics reply is not an object');
  }
  return reply.cachedAt === undefined || reply.cachedAt === null ? { ...reply, cachedAt: now } : reply;
}

export async function fetchStats(workflowGroup, query) {
  const reply = await apiJson('/api/stats/' + encodeURIComponent(workflowGroup.workflowId) + zonedQuery(query), {
    method: 'POST',
    body: JSON.stringify({ nodeMap: nodeMapOf(workflowGroup) }),
  });
  return stampCachedAt(reply);
}
