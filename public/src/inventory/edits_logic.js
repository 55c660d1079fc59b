// Pending model/credential edits and how they are written into a workflow.
import { PROVIDERS } from '../state/catalogue_state.js';
import { pending, pendingKey, pendingStore } from '../state/pending_edits.js';
import { normalizeModel } from '../catalogue/catalogue.js';

// Settings keys that n8n's public API takes on update.
export const SETTINGS_ALLOWLIST = [
  'saveExecutionProgress',
  'saveManualExecutions',
  'saveDataErrorExecution',
  'saveDataSuccessExecution',
  'executionTimeout',
  'errorWorkflow',
  'timezone',
  'executionOrder',
  'binaryMode',
  'callerPolicy',
  'callerIds',
  'timeSavedMode',
  'timeSavedPerExecution',
  'redactionPolicy',
  'availableInMCP',
  'customTelemetryTags',
  'credentialResolverId',
];

// Keys that some n8n releases return from GET yet refuse on PUT (1.123
// refuses them all); without them the settings suit every release.
const SETTINGS_RELEASE_SPECIFIC = ['binaryMode', 'timeSavedMode', 'redactionPolicy', 'customTelemetryTags', 'credentialResolverId'];
export const SETTINGS_PORTABLE_KEYS = SETTINGS_ALLOWLIST.filter((key) => !SETTINGS_RELEASE_SPECIFIC.includes(key));

const SETTINGS_REFUSAL = /settings must not have additional properties/i;
const GEMINI_NODE_TYPE = '@n8n/n8n-nodes-langchain.googleGemini';

export function sanitizeSettings(settings, keys = SETTINGS_ALLOWLIST) {
  const source = settings && typeof settings === 'object' && !Array.isArray(settings) ? settings : {};
  const out = {};
  for (const key of keys) {
    if (source[key] !== undefined) out[key] = source[key];
  }
  // The older key would be refused; keep the assignment under the new one.
  if (out.errorWorkflow === undefined && source.errorWorkflowId) out.errorWorkflow = String(source.errorWorkflowId);
  return out;
}

export function cleanWorkflowPayload(workflow) {
  return { name: workflow.name, nodes: workflow.nodes, connections: workflow.connections, settings: sanitizeSettings(workflow.settings) };
}

// When n8n refused an update for its settings keys, the body to send once
// more with only the portable keys; null when that would not help.
export function settingsRetryBody(errorMessage, body) {
  if (!SETTINGS_REFUSAL.test(String(errorMessage ?? ''))) return null;
  const settings = sanitizeSettings(body.settings, SETTINGS_PORTABLE_KEYS);
  if (Object.keys(settings).length === Object.keys(body.settings || {}).length) return null;
  return { ...body, settings };
}

function isPresent(value) {
  return value !== undefined && value !== null && value !== '';
}

// The parameter that receives a new model: the one already holding a model,
// so that a stale second field never shadows the new value.
function modelTarget(node, providerKey, paramKey) {
  const params = node.parameters;
  if (providerKey === 'lmChatGoogleGemini' && node.type === GEMINI_NODE_TYPE && isPresent(params.modelId)) {
    return 'modelId';
  }
  const names = [...new Set([paramKey, 'model', 'modelId', 'modelName'].filter(Boolean))];
  return names.find((name) => isPresent(params[name])) || paramKey || 'model';
}

function writeModel(params, target, model) {
  const current = params[target];
  params[target] =
    current && typeof current === 'object' && current.__rl === true
      ? { __rl: true, value: model, cachedResultName: model, mode: current.mode || 'list' }
      : model;
}

function applyCredential(node, edit, storedRow, provider) {
  const type = storedRow?.credential?.type || provider.credType;
  if (!type) return null;
  const name = edit.credName || String(edit.credId);
  if (!node.credentials || typeof node.credentials !== 'object') node.credentials = {};
  node.credentials[type] = { id: edit.credId, name };
  return { field: 'credential', from: storedRow?.credential?.name || '', to: name };
}

function applyModel(node, edit, storedRow, provider) {
  writeModel(node.parameters, modelTarget(node, edit.providerKey, provider.paramKey), edit.model);
  const from = storedRow ? normalizeModel(edit.providerKey, storedRow.model) : '';
  return { field: 'model', from, to: edit.model };
}

// Applies one workflow's edits to a copy of its fresh definition.
// storedRowOf(edit) gives the loaded LLM node entry of the edit, or null.
export function applyPendingToWorkflow(workflow, edits, storedRowOf = () => null) {
  const copy = structuredClone(workflow);
  const changes = [];
  for (const edit of edits) {
    const node = (copy.nodes || []).find((n) => n?.name === edit.nodeName);
    if (!node) continue;
    const provider = PROVIDERS[edit.providerKey] || { paramKey: 'model' };
    const storedRow = storedRowOf(edit);
    if (!node.parameters || typeof node.parameters !== 'object') node.parameters = {};
    const applied = [
      isPresent(edit.credId) ? applyCredential(node, edit, storedRow, provider) : null,
      typeof edit.model === 'string' && edit.model !== '' ? applyModel(node, edit, storedRow, provider) : null,
    ];
    for (const change of applied) if (change) changes.push({ nodeName: edit.nodeName, ...change });
  }
  return { payload: cleanWorkflowPayload(copy), changes };
}

function modelChanges(edit, llmNode) {
  const model = edit.model;
  return isPresent(model) && model !== llmNode.model && model !== normalizeModel(llmNode.providerKey, llmNode.model);
}

function credentialChanges(edit, llmNode) {
  return isPresent(edit.credId) && String(edit.credId) !== String(llmNode.credential?.id ?? '');
}

// Merges changes into the row's edit; a part that changes nothing is
// dropped, and an edit that changes nothing leaves the store.
export function setPending(workflowId, llmNode, changes) {
  const key = pendingKey(workflowId, llmNode.nodeName);
  const base = pending.get(key) || { workflowId: String(workflowId), nodeName: llmNode.nodeName, providerKey: llmNode.providerKey };
  const edit = { ...base, ...changes };
  if (!modelChanges(edit, llmNode)) edit.model = null;
  if (!credentialChanges(edit, llmNode)) {
    edit.credId = null;
    delete edit.credName;
  }
  pendingStore.update((edits) => {
    if (edit.model === null && edit.credId === null) edits.delete(key);
    else edits.set(key, edit);
  });
}

export function pendingOf(workflowId, llmNode) {
  return pending.get(pendingKey(workflowId, llmNode.nodeName)) || null;
}

export function effectiveModel(workflowId, llmNode) {
  return pendingOf(workflowId, llmNode)?.model || normalizeModel(llmNode.providerKey, llmNode.model);
}
