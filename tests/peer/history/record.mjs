// One n8n execution record (its run data and workflow snapshot, as n8n stores
// them): which LLM calls report token usage, and a copy of it moved to another
// time with other token counts and models.
const BASIC_LLM_TYPE = '@n8n/n8n-nodes-langchain.openAi';

const firstItem = (outputs) => outputs?.[0]?.[0]?.json;

function snapshotNode(workflowData, name) {
  return workflowData.nodes.find((n) => n.name === name);
}

// Chat-model sub-nodes report tokenUsage in their ai_languageModel output and
// the model in their input's options; the basic OpenAI node keeps the
// provider's reply with its usage and model.
function callOf(node, run, workflowData) {
  if (snapshotNode(workflowData, node)?.type === BASIC_LLM_TYPE) {
    const reply = firstItem(run.data?.main);
    return reply?.usage ? { kind: 'reply', model: reply.model } : null;
  }
  const output = firstItem(run.data?.ai_languageModel);
  if (!output?.tokenUsage) return null;
  return { kind: 'chat', model: firstItem(run.inputOverride?.ai_languageModel)?.options?.model };
}

/** The calls with token usage, in a stable order: [{ node, runIndex, kind, model }]. */
export function llmCallsOf(data, workflowData) {
  const calls = [];
  for (const [node, runs] of Object.entries(data.resultData.runData ?? {})) {
    runs.forEach((run, runIndex) => {
      const call = callOf(node, run, workflowData);
      if (call) calls.push({ node, runIndex, ...call });
    });
  }
  return calls;
}

function setCallModel(run, model) {
  const options = firstItem(run.inputOverride?.ai_languageModel)?.options;
  if (options) options.model = model;
}

function writeCall(data, call, { model, prompt, completion }) {
  const run = data.resultData.runData[call.node][call.runIndex];
  if (call.kind === 'reply') {
    const reply = firstItem(run.data.main);
    reply.usage = { ...reply.usage, prompt_tokens: prompt, completion_tokens: completion, total_tokens: prompt + completion };
    reply.model = model;
    return;
  }
  firstItem(run.data.ai_languageModel).tokenUsage = { completionTokens: completion, promptTokens: prompt, totalTokens: prompt + completion };
  setCallModel(run, model);
}

function shiftTimes(data, byMs) {
  for (const runs of Object.values(data.resultData.runData ?? {})) {
    for (const run of runs) if (typeof run.startTime === 'number') run.startTime += byMs;
  }
  const runtime = data.executionData?.runtimeData;
  if (typeof runtime?.establishedAt === 'number') runtime.establishedAt += byMs;
}

function setModel(node, model) {
  const parameters = node.parameters;
  const name = ['model', 'modelId', 'modelName'].find((key) => parameters[key] !== undefined);
  if (!name) return;
  if (typeof parameters[name] === 'object') parameters[name] = { ...parameters[name], value: model };
  else parameters[name] = model;
}

/**
 * template: { data, workflowData, startedAtMs, calls } as read; copy: a planned
 * copy; workflow: { id, name } it belongs to; modelSwitch: { node, before } or null.
 */
export function copyRecord(template, copy, workflow, modelSwitch) {
  const data = structuredClone(template.data);
  const workflowData = { ...structuredClone(template.workflowData), id: workflow.id, name: workflow.name };
  shiftTimes(data, copy.startedAt - template.startedAtMs);
  template.calls.forEach((call, i) => writeCall(data, call, copy.calls[i]));
  const switched = copy.beforeSwitch && snapshotNode(workflowData, modelSwitch.node);
  if (switched) {
    // Calls that failed before reporting usage asked for the old model too.
    setModel(switched, modelSwitch.before);
    for (const run of data.resultData.runData[modelSwitch.node] ?? []) setCallModel(run, modelSwitch.before);
  }
  return { data, workflowData };
}
