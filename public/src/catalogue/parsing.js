// Reduces n8n workflows to what the dashboard manages: reachable agents and
// the LLM nodes that serve them, in primary/fallback order.
import { PROVIDERS, setModelsInUse } from '../state/catalogue_state.js';
import { setWorkflowGroups, workflowGroups } from '../state/workflow_groups.js';
import { accountKeyOf, normalizeModel, registerProvider } from './catalogue.js';
import { draftModelChanges, hasUnpublishedDraft, runningDefinition } from './published_version.js';

const LANGCHAIN_PREFIX = '@n8n/n8n-nodes-langchain.';
const OPENCODE_PREFIX = 'n8n-nodes-opencode-ai.';
const CHAIN_TYPE = '@n8n/n8n-nodes-langchain.chainLlm';
export const AGENT_TYPES = ['@n8n/n8n-nodes-langchain.agent', 'n8n-nodes-base.agent'];
export const BASIC_LLM_TYPES = [
  '@n8n/n8n-nodes-langchain.googleGemini',
  '@n8n/n8n-nodes-langchain.openAi',
  '@n8n/n8n-nodes-langchain.anthropic',
  '@n8n/n8n-nodes-langchain.ollama',
  '@n8n/n8n-nodes-langchain.mistral',
  CHAIN_TYPE,
];

// Node-type suffixes that share a base provider with the vendor's chat model.
export const PROVIDER_ALIASES = {
  googleGemini: 'lmChatGoogleGemini',
  openAi: 'lmChatOpenAi',
  anthropic: 'lmChatAnthropic',
  ollama: 'lmChatOllama',
  mistral: 'lmChatMistralCloud',
  mistralCloud: 'lmChatMistralCloud',
  lmMistral: 'lmChatMistralCloud',
  lmMistralCloud: 'lmChatMistralCloud',
};

const TRIGGER_TYPES = ['n8n-nodes-base.start', 'n8n-nodes-base.cron', 'n8n-nodes-base.webhook'];
const MODEL_PARAM_NAMES = ['model', 'modelId', 'modelName', 'name'];

export function isLLMNodeType(type) {
  return (
    typeof type === 'string' &&
    (type.startsWith(LANGCHAIN_PREFIX + 'lm') ||
      type.startsWith(OPENCODE_PREFIX + 'lm') ||
      type.includes('.lmChat') ||
      type.includes('chatModel'))
  );
}

function aliasOf(key) {
  return Object.hasOwn(PROVIDER_ALIASES, key) ? PROVIDER_ALIASES[key] : null;
}

export function providerKeyFromType(type) {
  if (type.startsWith(LANGCHAIN_PREFIX)) {
    const key = type.slice(LANGCHAIN_PREFIX.length);
    if (aliasOf(key)) return aliasOf(key);
    // A bare "lm" names no provider to rewrite.
    if (key.startsWith('lm') && !key.startsWith('lmChat') && key.length > 2) {
      const rewritten = 'lmChat' + key.charAt(2).toUpperCase() + key.slice(3);
      return aliasOf(rewritten) || rewritten;
    }
    return key;
  }
  if (type.startsWith(OPENCODE_PREFIX)) return 'lmChatOpenCode';
  const match = type.match(/lmChat[A-Za-z]+/);
  return match ? match[0] : type.split('.').pop();
}

// First usable value among the named parameters; a resource locator ends the
// search even when it holds nothing.
export function extractRawValue(parameters, names) {
  for (const name of names) {
    const value = parameters?.[name];
    if (value === undefined || value === null || value === '') continue;
    if (typeof value === 'object') {
      if (value.__rl === true) return String(value.value || value.cachedResultName || '');
      continue;
    }
    return String(value);
  }
  return '';
}

// Parameter names to read a model from, per provider parameter key.
const modelParamNames = new Map();

export function extractModel(node, providerKey) {
  const paramKey = PROVIDERS[providerKey]?.paramKey || 'model';
  if (!modelParamNames.has(paramKey)) modelParamNames.set(paramKey, [...new Set([paramKey, ...MODEL_PARAM_NAMES])]);
  return extractRawValue(node.parameters, modelParamNames.get(paramKey));
}

export function extractCredential(node, providerKey) {
  const credentials = node.credentials && typeof node.credentials === 'object' ? node.credentials : {};
  const type = PROVIDERS[providerKey]?.credType || Object.keys(credentials)[0];
  const cred = type ? credentials[type] : null;
  if (!cred || typeof cred !== 'object') return null;
  return { id: String(cred.id ?? ''), name: String(cred.name ?? ''), type };
}

// The links of a workflow, walked once in stored order: every target, each
// source's targets, and each target's sources in order of first appearance.
export function indexConnections(connections) {
  const targets = new Set();
  const outgoing = new Map();
  const incoming = new Map();
  for (const [source, byType] of Object.entries(connections)) {
    for (const slots of Object.values(byType || {})) {
      for (const slot of slots || []) {
        for (const link of slot || []) {
          if (!link) continue;
          const target = link.node;
          targets.add(target);
          if (!outgoing.has(source)) outgoing.set(source, []);
          outgoing.get(source).push(target);
          if (!incoming.has(target)) incoming.set(target, new Set());
          incoming.get(target).add(source);
        }
      }
    }
  }
  return { targets, outgoing, incoming };
}

function isTriggerType(type) {
  if (typeof type !== 'string' || type.includes('lmChat')) return false;
  const lower = type.toLowerCase();
  return lower.includes('trigger') || lower.includes('imap') || type.includes('emailRead') || TRIGGER_TYPES.includes(type);
}

function isAgentOrLLM(type) {
  return type.endsWith('.agent') || isLLMNodeType(type) || BASIC_LLM_TYPES.includes(type);
}

export function reachableFromTriggers(nodes, links) {
  const stack = nodes
    .filter((n) => isTriggerType(n.type) || (!links.targets.has(n.name) && !isAgentOrLLM(n.type)))
    .map((n) => n.name);
  const reached = new Set();
  while (stack.length) {
    const name = stack.pop();
    if (reached.has(name)) continue;
    reached.add(name);
    stack.push(...(links.outgoing.get(name) || []));
  }
  return reached.size ? reached : new Set(nodes.map((n) => n.name));
}

function lmNodeEntry(node, connectionOrder) {
  const providerKey = providerKeyFromType(node.type);
  registerProvider(providerKey);
  return {
    nodeName: node.name,
    providerKey,
    model: extractModel(node, providerKey),
    credential: extractCredential(node, providerKey),
    disabled: node.disabled === true,
    connectionOrder,
  };
}

// The LLM nodes that feed an agent or chain, in the order their connections
// are listed; a node linked several times counts once.
export function getOrderedLMNodes(agentNode, nodesByName, links) {
  const entries = [];
  for (const source of links.incoming.get(agentNode.name) || []) {
    const node = nodesByName.get(source);
    if (node && isLLMNodeType(node.type)) entries.push(lmNodeEntry(node, entries.length));
  }
  return entries;
}

function agentEntryOf(node, nodesByName, links) {
  const disabled = node.disabled === true;
  if (AGENT_TYPES.includes(node.type) || node.type === CHAIN_TYPE) {
    const lmNodes = getOrderedLMNodes(node, nodesByName, links);
    return lmNodes.length ? { agentNode: node.name, disabled, lmNodes } : null;
  }
  const self = lmNodeEntry(node, 0);
  return self.model || self.credential ? { agentNode: node.name, disabled, lmNodes: [self] } : null;
}

function isModelNode(node) {
  return typeof node.type === 'string' && (isLLMNodeType(node.type) || BASIC_LLM_TYPES.includes(node.type));
}

// Marks the rows whose model the unpublished draft changes; returns the
// draft's changes as [nodeName, draft model] pairs.
function markDraftModels(workflow, agents) {
  const changes = draftModelChanges(workflow, (node) => extractModel(node, providerKeyFromType(node.type)), isModelNode);
  for (const agent of agents) {
    for (const llmNode of agent.lmNodes) {
      if (changes.has(llmNode.nodeName)) llmNode.draftModel = changes.get(llmNode.nodeName);
    }
  }
  return [...changes];
}

// The rows show what runs: on n8n 2.x the published version, not the draft.
function parseWorkflow(workflow) {
  const running = runningDefinition(workflow);
  const nodes = (running.nodes ?? []).filter((n) => n && typeof n.type === 'string');
  const nodesByName = new Map(nodes.map((n) => [n.name, n]));
  const links = indexConnections(running.connections ?? {});
  const reachable = reachableFromTriggers(nodes, links);
  const agents = nodes
    .filter((n) => reachable.has(n.name) && (AGENT_TYPES.includes(n.type) || BASIC_LLM_TYPES.includes(n.type)))
    .map((n) => agentEntryOf(n, nodesByName, links))
    .filter(Boolean);
  if (!agents.length) return null;
  return {
    workflowId: workflow.id,
    workflowName: workflow.name || '(unnamed)',
    active: workflow.active !== false,
    fullWorkflowData: workflow,
    agents,
    updatedAt: workflow.updatedAt ?? null,
    versionId: workflow.versionId ?? null,
    activeVersionId: workflow.activeVersionId ?? null,
    hasDraft: hasUnpublishedDraft(workflow),
    draftChanges: markDraftModels(workflow, agents),
  };
}

function addModelInUse(index, key, model) {
  if (!index.has(key)) index.set(key, new Set());
  index.get(key).add(model);
}

function recordModelsInUse(group, byProvider, byAccount) {
  for (const agent of group.agents) {
    for (const llmNode of agent.lmNodes) {
      if (!llmNode.model || llmNode.model.startsWith('=')) continue;
      const model = normalizeModel(llmNode.providerKey, llmNode.model);
      addModelInUse(byProvider, llmNode.providerKey, model);
      addModelInUse(byAccount, accountKeyOf(llmNode), model);
    }
  }
}

// The workflows that have LLM agents or chains, parsed; malformed ones skipped.
export function parseWorkflowGroups(workflows) {
  const groups = [];
  for (const workflow of Array.isArray(workflows) ? workflows : []) {
    try {
      const group = parseWorkflow(workflow);
      if (group) groups.push(group);
    } catch (err) {
      console.warn('Skipping malformed workflow', workflow?.id, err);
    }
  }
  return groups;
}

// Rebuilds workflowGroups and the models-in-use indexes; one malformed
// workflow is skipped without affecting the others.
export function processWorkflows(workflows) {
  const groups = parseWorkflowGroups(workflows);
  const byProvider = new Map();
  const byAccount = new Map();
  for (const group of groups) recordModelsInUse(group, byProvider, byAccount);
  setWorkflowGroups(groups);
  setModelsInUse(byProvider, byAccount);
  return groups;
}

// The workflow, agent and LLM node entry of a table row, or null.
export function findLn(workflowId, nodeName) {
  for (const workflowGroup of workflowGroups) {
    if (String(workflowGroup.workflowId) !== String(workflowId)) continue;
    for (const agent of workflowGroup.agents) {
      const llmNode = agent.lmNodes.find((entry) => entry.nodeName === nodeName);
      if (llmNode) return { workflowGroup, agent, llmNode };
    }
  }
  return null;
}
