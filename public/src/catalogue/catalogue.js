// Providers, accounts and the model names the pickers offer.
import { t } from '../core/i18n.js';
import { PROVIDERS, workflowModelsByAccount, workflowModelsCache } from '../state/catalogue_state.js';

// OpenAI-compatible resellers reached through an OpenAI credential, told apart
// by a keyword in the credential's name; the first keyword found wins.
export const OPENAI_CRED_LABELS = [
  { keyword: 'lmstudio', label: 'LMStudio', color: '#7c5cd6' },
  { keyword: 'local ai', label: 'Local AI', color: '#7c5cd6' },
  { keyword: 'opencode', label: 'OpenCode', color: '#06b6d4' },
  { keyword: 'openrouter', label: 'OpenRouter (OAI)', color: '#e5484d' },
  { keyword: 'chatanywhere', label: 'ChatAnyWhere', color: '#e8930c' },
];

export const PROVIDER_BASE = {
  lmChatGoogleGemini: { label: 'Google Gemini', color: '#4285f4', paramKey: 'modelName', credType: 'googlePalmApi' },
  lmChatOpenAi: { label: 'OpenAI', color: '#10a37f', paramKey: 'model', credType: 'openAiApi', credLabels: OPENAI_CRED_LABELS },
  lmChatAnthropic: { label: 'Anthropic', color: '#d97706', paramKey: 'model', credType: 'anthropicApi' },
  lmChatOllama: { label: 'Ollama', color: '#7c3aed', paramKey: 'model', credType: 'ollamaApi' },
  lmChatOpenRouter: { label: 'OpenRouter', color: '#e5484d', paramKey: 'model', credType: 'openRouterApi' },
  lmChatMistralCloud: { label: 'Mistral AI', color: '#f59e0b', paramKey: 'model', credType: 'mistralCloudApi' },
  lmChatOpenCode: { label: 'OpenCode', color: '#06b6d4', paramKey: 'model', credType: 'openCodeApi' },
};

export const CUSTOM_NODE_COLOR = '#8a8171';
export const CUSTOM_MODELS_KEY = 'custom_models';

function baseEntry(key) {
  return { ...PROVIDER_BASE[key], models: [] };
}

// A provider's name in exports: the built-in label, else the node type without
// its "lmChat" prefix (the service's exports name it the same way).
export function providerLabel(key) {
  const text = String(key ?? '');
  if (Object.hasOwn(PROVIDER_BASE, text)) return PROVIDER_BASE[text].label;
  return text.replace(/^lmChat/, '').replace(/^lm/, '') || text;
}

function customNodeEntry(key) {
  const label = providerLabel(key);
  return { label, color: CUSTOM_NODE_COLOR, paramKey: 'model', credType: null, models: [], isCustomNode: true };
}

export function registerProvider(key) {
  if (typeof key !== 'string' || key === '') return null;
  if (!Object.hasOwn(PROVIDERS, key)) {
    PROVIDERS[key] = Object.hasOwn(PROVIDER_BASE, key) ? baseEntry(key) : customNodeEntry(key);
  }
  return PROVIDERS[key];
}

function providerOf(key) {
  return typeof key === 'string' && Object.hasOwn(PROVIDERS, key) ? PROVIDERS[key] : null;
}

// Fields of a JSON object; anything else has none.
function fieldsOf(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? Object.entries(value) : [];
}

function listOrEmpty(value) {
  return Array.isArray(value) ? [...value] : [];
}

// The base catalogue file replaces the registry with the seven base providers.
export function applyBaseCatalogue(file) {
  for (const key of Object.keys(PROVIDERS)) delete PROVIDERS[key];
  for (const key of Object.keys(PROVIDER_BASE)) {
    PROVIDERS[key] = { ...baseEntry(key), models: listOrEmpty(file?.[key]?.models) };
  }
}

// Custom models kept by the backend service: provider key -> names, newest first.
export function applyServerModels(reply) {
  for (const [key, names] of fieldsOf(reply)) {
    const provider = registerProvider(key);
    if (provider) provider.serverModels = listOrEmpty(names);
  }
}

// Custom models kept in this webview's storage, merged after the ones known so far.
export function applyStoredCustomModels(stored) {
  for (const [key, names] of fieldsOf(stored)) {
    const provider = registerProvider(key);
    if (provider) provider.customModels = [...new Set([...(provider.customModels || []), ...listOrEmpty(names)])];
  }
}

export function normalizeModel(providerKey, model) {
  if (model === null || model === undefined) return '';
  if (typeof model !== 'string' || model === '') return model;
  return providerKey === 'lmChatGoogleGemini' ? model.replace(/^models\//, '') : model;
}

export function accountKeyOf(llmNode) {
  return llmNode.providerKey + '|' + (llmNode.credential ? String(llmNode.credential.id ?? '') : '');
}

export function getProviderMeta(providerKey, credential) {
  const provider = providerOf(providerKey);
  if (!provider) return { label: providerKey, color: CUSTOM_NODE_COLOR, accountLabel: providerKey };
  const name = typeof credential?.name === 'string' ? credential.name : '';
  const { label, color } = provider;
  if (name && provider.credLabels) {
    const lower = name.toLowerCase();
    const hit = provider.credLabels.find((entry) => lower.includes(entry.keyword));
    if (hit) return { label, color: hit.color, accountLabel: hit.label };
  }
  return { label, color, accountLabel: name || label };
}

export function accountLabelOf(llmNode) {
  return getProviderMeta(llmNode.providerKey, llmNode.credential).accountLabel;
}

function isOfferable(name) {
  return typeof name === 'string' && name !== '' && !name.startsWith('=');
}

// Takes each name once across all sources: `taken` is shared by the caller.
function takeNames(providerKey, names, taken) {
  const out = [];
  for (const name of names || []) {
    if (!isOfferable(name)) continue;
    const normalized = normalizeModel(providerKey, name);
    if (taken.has(normalized)) continue;
    taken.add(normalized);
    out.push(normalized);
  }
  return out;
}

function savedModelsOf(provider) {
  return [...(provider.serverModels || []), ...(provider.customModels || [])];
}

export function getModelGroups(providerKey, llmNode) {
  const provider = providerOf(providerKey);
  if (!provider) return [];
  const sources = [];
  if (llmNode) {
    sources.push({
      label: '🔑 ' + accountLabelOf(llmNode) + ' ' + t('在用'),
      names: workflowModelsByAccount.get(accountKeyOf(llmNode)),
    });
  }
  sources.push({ label: llmNode ? t('其他账号在用') : t('在用模型'), names: workflowModelsCache.get(providerKey) });
  sources.push({ label: t('我保存过的'), names: savedModelsOf(provider) });
  sources.push({ label: t('基础清单'), names: provider.models });
  const taken = new Set();
  return sources
    .map(({ label, names }) => ({ label, models: takeNames(providerKey, names, taken) }))
    .filter((group) => group.models.length > 0);
}

export function getProviderModels(providerKey, llmNode) {
  return getModelGroups(providerKey, llmNode).flatMap((group) => group.models);
}

export function getProviderModelsForAccount(providerKey, accountKey) {
  const provider = providerOf(providerKey);
  if (!provider) return [];
  const taken = new Set();
  return [
    workflowModelsByAccount.get(accountKey),
    workflowModelsCache.get(providerKey),
    provider.serverModels,
    provider.customModels,
    provider.models,
  ].flatMap((names) => takeNames(providerKey, names, taken));
}

const TIER_RULES = [
  { id: 'local', label: '本地 · $0', test: (n) => /gemma|llama|:free|:latest|:[0-9]/.test(n) },
  { id: 'preview', label: '预览/旧版', test: (n) => /preview|exp-|-\d{4}-\d{2}/.test(n) },
  { id: 'economy', label: '经济款', test: (n) => /nano|flash-lite|-lite|haiku|mini/.test(n) },
  { id: 'economy', label: '均衡款', test: (n) => n.includes('flash') },
  { id: 'flagship', label: '旗舰款', test: (n) => /opus|gpt-5|gpt-4o|gpt-4\.1|o3|o1|pro/.test(n) },
];

// Coarse price tier of a model name; labels follow the current language.
export function classifyTier(model) {
  const name = typeof model === 'string' ? model.toLowerCase() : '';
  if (name === '') return { id: 'standard', label: t('未设模型') };
  const rule = TIER_RULES.find((r) => r.test(name));
  return rule ? { id: rule.id, label: t(rule.label) } : { id: 'standard', label: t('标准款') };
}
