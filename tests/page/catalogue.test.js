import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  accountKeyOf,
  applyBaseCatalogue,
  applyServerModels,
  applyStoredCustomModels,
  classifyTier,
  getModelGroups,
  getProviderMeta,
  getProviderModelsForAccount,
  normalizeModel,
  registerProvider,
} from '../../public/src/catalogue/catalogue.js';
import { PROVIDERS, setModelsInUse } from '../../public/src/state/catalogue_state.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';

const BASE_FILE = JSON.parse(readFileSync(new URL('../../public/models.json', import.meta.url)));

function inUse(byProvider, byAccount) {
  const toMap = (obj) => new Map(Object.entries(obj).map(([k, v]) => [k, new Set(v)]));
  setModelsInUse(toMap(byProvider), toMap(byAccount));
}

beforeEach(() => {
  setCurrentLang('zh');
  applyBaseCatalogue(BASE_FILE);
  inUse({}, {});
});

test('the served base catalogue fills the seven base providers with 177 names', () => {
  const counts = Object.fromEntries(Object.entries(PROVIDERS).map(([k, p]) => [k, p.models.length]));
  assert.deepEqual(counts, {
    lmChatGoogleGemini: 24,
    lmChatOpenAi: 30,
    lmChatAnthropic: 17,
    lmChatOllama: 53,
    lmChatOpenRouter: 30,
    lmChatMistralCloud: 17,
    lmChatOpenCode: 6,
  });
  // The base table decides colours, not the file.
  assert.equal(PROVIDERS.lmChatOpenRouter.color, '#e5484d');
});

test('a catalogue file without a provider leaves its base list empty', () => {
  applyBaseCatalogue({ lmChatOpenAi: { models: ['gpt-x'] } });
  assert.deepEqual(PROVIDERS.lmChatOpenAi.models, ['gpt-x']);
  assert.deepEqual(PROVIDERS.lmChatAnthropic.models, []);
});

test('registerProvider creates base copies and custom-node entries', () => {
  const cases = [
    ['lmChatAnthropic', { label: 'Anthropic', color: '#d97706', credType: 'anthropicApi', isCustomNode: undefined }],
    ['lmChatDeepSeek', { label: 'DeepSeek', color: '#8a8171', credType: null, isCustomNode: true }],
    ['lmChat', { label: 'lmChat', color: '#8a8171', credType: null, isCustomNode: true }],
  ];
  for (const [key, want] of cases) {
    const entry = registerProvider(key);
    assert.deepEqual(
      { label: entry.label, color: entry.color, credType: entry.credType, isCustomNode: entry.isCustomNode },
      want,
      key,
    );
  }
  assert.equal(registerProvider(''), null);
});

test('normalizeModel strips the Gemini models/ prefix only', () => {
  const cases = [
    ['lmChatGoogleGemini', 'models/gemini-2.5-flash', 'gemini-2.5-flash'],
    ['lmChatGoogleGemini', 'gemini-2.5-flash', 'gemini-2.5-flash'],
    ['lmChatOpenRouter', 'models/gpt-4o', 'models/gpt-4o'],
    ['lmChatGoogleGemini', null, ''],
    ['lmChatGoogleGemini', undefined, ''],
    ['lmChatGoogleGemini', '', ''],
    ['lmChatGoogleGemini', 42, 42],
  ];
  for (const [provider, model, want] of cases) assert.equal(normalizeModel(provider, model), want, String(model));
});

test('account keys and account display', () => {
  const openai = (name) => ({ id: 'c1', name, type: 'openAiApi' });
  const cases = [
    ['lmChatOpenAi', openai('My chatAnyWhere key'), { label: 'OpenAI', color: '#e8930c', accountLabel: 'ChatAnyWhere' }],
    ['lmChatOpenAi', openai('OpenRouter via OpenCode'), { label: 'OpenAI', color: '#06b6d4', accountLabel: 'OpenCode' }],
    ['lmChatOpenAi', openai('Team key'), { label: 'OpenAI', color: '#10a37f', accountLabel: 'Team key' }],
    ['lmChatAnthropic', { id: 'a', name: 'lmstudio box' }, { label: 'Anthropic', color: '#d97706', accountLabel: 'lmstudio box' }],
    ['lmChatOpenAi', null, { label: 'OpenAI', color: '#10a37f', accountLabel: 'OpenAI' }],
    ['lmChatNowhere', null, { label: 'lmChatNowhere', color: '#8a8171', accountLabel: 'lmChatNowhere' }],
  ];
  for (const [provider, cred, want] of cases) assert.deepEqual(getProviderMeta(provider, cred), want, cred?.name);
  assert.equal(accountKeyOf({ providerKey: 'lmChatOpenAi', credential: null }), 'lmChatOpenAi|');
  assert.equal(accountKeyOf({ providerKey: 'lmChatOpenAi', credential: { id: '7' } }), 'lmChatOpenAi|7');
});

test('classifyTier applies the first matching rule', () => {
  const cases = [
    ['', 'standard', '未设模型'],
    ['gemini-2.5-flash', 'economy', '经济款'],
    ['gemini-2.5-flash-lite', 'economy', '经济款'],
    ['gemini-2.5-pro', 'economy', '经济款'],
    ['some-flash-model', 'economy', '均衡款'],
    ['gpt-4o-mini', 'economy', '经济款'],
    ['gpt-4o-2024-08-06', 'preview', '预览/旧版'],
    ['gemini-2.0-flash-exp', 'economy', '经济款'],
    ['gemini-2.5-pro-exp-03-25', 'preview', '预览/旧版'],
    ['o3-mini', 'economy', '经济款'],
    ['llama3.1:8b', 'local', '本地 · $0'],
    ['meta-llama/llama-3.3-70b-instruct', 'local', '本地 · $0'],
    ['mistral-7b:free', 'local', '本地 · $0'],
    ['claude-3-opus-20240229', 'flagship', '旗舰款'],
    ['GPT-4o', 'flagship', '旗舰款'],
    ['mistral-large-latest', 'standard', '标准款'],
    ['minimax-m2:cloud', 'economy', '经济款'],
  ];
  for (const [name, id, label] of cases) assert.deepEqual(classifyTier(name), { id, label }, name);
  setCurrentLang('en');
  assert.deepEqual(classifyTier('gpt-4o'), { id: 'flagship', label: 'Flagship' });
  assert.deepEqual(classifyTier('x-flash'), { id: 'economy', label: 'Balanced' });
});

test('model groups rank account, other accounts, saved and base names, each name once', () => {
  const node = { providerKey: 'lmChatGoogleGemini', credential: { id: 'g1', name: 'Work' } };
  inUse(
    { lmChatGoogleGemini: ['gemini-2.5-flash', 'gemini-2.0-flash', 'gemini-exotic'] },
    { 'lmChatGoogleGemini|g1': ['gemini-2.5-flash'], 'lmChatGoogleGemini|g2': ['gemini-2.0-flash', 'gemini-exotic'] },
  );
  PROVIDERS.lmChatGoogleGemini.serverModels = ['models/gemini-saved', '=expr'];
  PROVIDERS.lmChatGoogleGemini.customModels = ['gemini-saved', 'gemini-typed', ''];
  const groups = getModelGroups('lmChatGoogleGemini', node);
  assert.deepEqual(
    groups.slice(0, 3),
    [
      { label: '🔑 Work 在用', models: ['gemini-2.5-flash'] },
      { label: '其他账号在用', models: ['gemini-2.0-flash', 'gemini-exotic'] },
      { label: '我保存过的', models: ['gemini-saved', 'gemini-typed'] },
    ],
  );
  const base = groups[3];
  assert.equal(base.label, '基础清单');
  assert.equal(base.models.length, 24 - 2);
  assert.ok(!base.models.includes('gemini-2.5-flash'));

  const noNode = getModelGroups('lmChatGoogleGemini');
  assert.deepEqual(noNode[0], { label: '在用模型', models: ['gemini-2.5-flash', 'gemini-2.0-flash', 'gemini-exotic'] });
  assert.deepEqual(getModelGroups('lmChatNowhere'), []);
});

test('empty groups are left out and expressions never show', () => {
  applyBaseCatalogue({});
  inUse({ lmChatOpenAi: ['={{ $json.model }}'] }, {});
  const node = { providerKey: 'lmChatOpenAi', credential: null };
  assert.deepEqual(getModelGroups('lmChatOpenAi', node), []);
  PROVIDERS.lmChatOpenAi.customModels = ['gpt-x'];
  setCurrentLang('en');
  assert.deepEqual(getModelGroups('lmChatOpenAi', node), [{ label: 'Saved by me', models: ['gpt-x'] }]);
});

test('the flat account list follows the source order without labels', () => {
  applyBaseCatalogue({ lmChatOpenAi: { models: ['gpt-4o', 'base-only'] } });
  inUse({ lmChatOpenAi: ['gpt-4o', 'other'] }, { 'lmChatOpenAi|a': ['mine', 'gpt-4o'] });
  PROVIDERS.lmChatOpenAi.serverModels = ['server'];
  PROVIDERS.lmChatOpenAi.customModels = ['local', 'mine'];
  assert.deepEqual(getProviderModelsForAccount('lmChatOpenAi', 'lmChatOpenAi|a'), [
    'mine',
    'gpt-4o',
    'other',
    'server',
    'local',
    'base-only',
  ]);
  assert.deepEqual(getProviderModelsForAccount('lmChatNowhere', 'lmChatNowhere|'), []);
});

test('saved models from the backend and from storage register providers and merge without repeats', () => {
  applyServerModels({ lmChatOpenAi: ['srv-1'], lmChatDeepSeek: ['deepseek-chat'], lmChatAnthropic: null });
  applyStoredCustomModels({ lmChatOpenAi: ['a', 'b'] });
  applyStoredCustomModels({ lmChatOpenAi: ['b', 'c', 'a'], lmChatCohere: 'not a list' });
  assert.deepEqual(PROVIDERS.lmChatOpenAi.serverModels, ['srv-1']);
  assert.deepEqual(PROVIDERS.lmChatOpenAi.customModels, ['a', 'b', 'c']);
  assert.deepEqual(PROVIDERS.lmChatAnthropic.serverModels, []);
  assert.equal(PROVIDERS.lmChatDeepSeek.isCustomNode, true);
  assert.deepEqual(PROVIDERS.lmChatCohere.customModels, []);
});
