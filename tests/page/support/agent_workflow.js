// A minimal n8n workflow: a webhook feeding one agent with the given LM nodes
// ([name, provider type suffix, model, disabled]).
const LC = '@n8n/n8n-nodes-langchain';

export function agentWorkflow(id, models) {
  const nodes = [
    { name: 'Webhook', type: 'n8n-nodes-base.webhook', parameters: {} },
    { name: 'Agent', type: `${LC}.agent`, parameters: {} },
  ];
  const connections = { Webhook: { main: [[{ node: 'Agent', type: 'main', index: 0 }]] } };
  for (const [name, type, model, disabled] of models) {
    nodes.push({ name, type: `${LC}.${type}`, parameters: { model }, disabled });
    connections[name] = { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] };
  }
  return { id, name: 'Flow ' + id, nodes, connections };
}
