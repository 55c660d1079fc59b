// What the page sends and reads about a workflow's usage, for tests that check
// the backend's statistics against n8n.
import { n8n, seed } from './peer.mjs';
import { RUNS } from '../peer/workflows.mjs';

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

// The seeded runs by the customer their call named, with the tokens the fake
// provider reported; runs of the other workflows are untagged.
export function reportedPerCustomer() {
  const out = {};
  seed.executions.forEach((execution, i) => {
    const value = (execution.role === 'customerDesk' && RUNS[i].body.customer) || '(untagged)';
    const sum = (out[value] ??= { runs: 0, tokens: { total: 0, prompt: 0, completion: 0 } });
    sum.runs += 1;
    for (const part of ['total', 'prompt', 'completion']) sum.tokens[part] += execution.tokens[part];
  });
  return out;
}
