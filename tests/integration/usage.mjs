// What the page sends and reads about a workflow's usage, for tests that check
// the backend's statistics against n8n.
import { n8n } from './peer.mjs';

const LC = '@n8n/n8n-nodes-langchain';

// The node map the page sends: each LLM node with a fixed model.
export async function nodeMapOf(workflowId) {
  const workflow = await n8n.getWorkflow(workflowId);
  const nodeMap = {};
  for (const node of workflow.nodes) {
    const isModel = node.type.startsWith(`${LC}.lmChat`) || node.type === `${LC}.openAi`;
    const raw = node.parameters?.model ?? node.parameters?.modelId;
    const model = typeof raw === 'object' ? raw?.value : raw;
    if (isModel && model && !model.startsWith('=')) nodeMap[node.name] = { providerKey: 'lmChatOpenAi', model };
  }
  return nodeMap;
}

// Tokens per model over a dataset's days.
export function modelTotals(dataset) {
  const out = {};
  for (const entry of dataset.byModelDaily) out[entry.model] = (out[entry.model] ?? 0) + entry.tokens.total;
  return out;
}
