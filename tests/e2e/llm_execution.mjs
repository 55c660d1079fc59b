// An execution of a workflow as n8n records it, with one call per chat-model
// node and the usage its provider reported, for the stand-in n8n to serve.

// calls: [{ node, model, prompt, completion }]; workflow: the workflow object.
export function llmExecution(id, workflow, startedAt, calls, status = 'success') {
  const start = Date.parse(startedAt);
  const runData = {};
  calls.forEach(({ node, model, prompt, completion }, index) => {
    const run = {
      startTime: start + 100 * (index + 1),
      executionTime: 40,
      executionIndex: index + 1,
      executionStatus: 'success',
      source: [],
      data: { ai_languageModel: [[{ json: { tokenUsage: { promptTokens: prompt, completionTokens: completion, totalTokens: prompt + completion } } }]] },
      inputOverride: { ai_languageModel: [[{ json: { messages: ['Human: hi'], options: { model } } }]] },
    };
    (runData[node] ??= []).push(run);
  });
  return {
    id: String(id),
    finished: status === 'success',
    mode: 'webhook',
    status,
    startedAt: new Date(start).toISOString(),
    stoppedAt: new Date(start + 1500).toISOString(),
    workflowId: workflow.id,
    data: { resultData: { runData } },
    workflowData: { id: workflow.id, name: workflow.name, nodes: workflow.nodes, connections: workflow.connections },
    customData: {},
  };
}
