import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import {
  applyPendingToWorkflow,
  effectiveModel,
  sanitizeSettings,
  setPending,
  settingsRetryBody,
} from '../../public/src/inventory/edits_logic.js';
import { pending, pendingKeyParts, pendingStore } from '../../public/src/state/pending_edits.js';

const LC = '@n8n/n8n-nodes-langchain.';

beforeEach(() => {
  applyBaseCatalogue({});
  pending.clear();
});

test('settings keep only writable keys and carry the old error-workflow key over', () => {
  const cases = [
    [undefined, {}],
    ['text', {}],
    [{ errorWorkflowId: 42, timezone: 'Europe/Berlin', saveDataErrorExecution: 'all', foo: 1 }, { errorWorkflow: '42', timezone: 'Europe/Berlin', saveDataErrorExecution: 'all' }],
    [{ errorWorkflow: 'A', errorWorkflowId: 'B' }, { errorWorkflow: 'A' }],
    [{ errorWorkflowId: '', callerIds: null, binaryMode: undefined }, { callerIds: null }],
    [{ binaryMode: 'separate', executionOrder: 'v1' }, { executionOrder: 'v1', binaryMode: 'separate' }],
  ];
  for (const [settings, want] of cases) assert.deepEqual(sanitizeSettings(settings), want, JSON.stringify(settings));
});

test('a settings refusal is retried once with the portable keys only', () => {
  const body = {
    name: 'W',
    nodes: [],
    connections: {},
    settings: { executionOrder: 'v1', binaryMode: 'separate', timeSavedMode: 'fixed', errorWorkflow: 'E' },
  };
  const refusal = 'request/body/settings must NOT have additional properties';
  const retry = settingsRetryBody(refusal, body);
  assert.deepEqual(retry, { ...body, settings: { executionOrder: 'v1', errorWorkflow: 'E' } });
  assert.equal(settingsRetryBody('request/body must NOT have additional properties', body), null);
  assert.equal(settingsRetryBody('Workflow not found', body), null);
  assert.equal(settingsRetryBody(refusal, retry), null, 'nothing left to drop');
});

function workflowWith(nodes, settings = {}) {
  return { id: 'w1', name: 'W', active: true, nodes, connections: { a: {} }, settings, updatedAt: 'u1' };
}

const row = (providerKey, model, credential = null) => ({ providerKey, model, credential });

test('model edits land in the parameter that holds the model', () => {
  const locator = { __rl: true, value: 'models/gemini-2.0-flash', mode: 'list', cachedResultName: 'old' };
  const cases = [
    [
      'native Gemini node keeps a resource locator',
      { name: 'N', type: LC + 'googleGemini', parameters: { modelId: locator } },
      'lmChatGoogleGemini',
      { modelId: { __rl: true, value: 'gemini-2.5-pro', cachedResultName: 'gemini-2.5-pro', mode: 'list' } },
    ],
    [
      'empty model with modelName set',
      { name: 'N', type: LC + 'lmChatOpenAi', parameters: { model: '', modelName: 'old' } },
      'lmChatOpenAi',
      { model: '', modelName: 'gemini-2.5-pro' },
    ],
    [
      'Gemini chat model writes its own parameter first',
      { name: 'N', type: LC + 'lmChatGoogleGemini', parameters: { modelName: 'old', model: 'stale' } },
      'lmChatGoogleGemini',
      { modelName: 'gemini-2.5-pro', model: 'stale' },
    ],
    ['no parameters at all', { name: 'N', type: LC + 'lmChatAnthropic' }, 'lmChatAnthropic', { model: 'gemini-2.5-pro' }],
    [
      'locator without mode becomes a list locator',
      { name: 'N', type: LC + 'lmChatOpenAi', parameters: { model: { __rl: true, value: 'x' } } },
      'lmChatOpenAi',
      { model: { __rl: true, value: 'gemini-2.5-pro', cachedResultName: 'gemini-2.5-pro', mode: 'list' } },
    ],
    [
      'unregistered provider uses model',
      { name: 'N', type: 'pkg.lmChatNew', parameters: {} },
      'lmChatNew',
      { model: 'gemini-2.5-pro' },
    ],
  ];
  for (const [label, node, providerKey, wantParams] of cases) {
    const wf = workflowWith([node]);
    const edit = { workflowId: 'w1', nodeName: 'N', providerKey, model: 'gemini-2.5-pro' };
    const { payload, changes } = applyPendingToWorkflow(wf, [edit], () => row(providerKey, 'models/old-one'));
    assert.deepEqual(payload.nodes[0].parameters, wantParams, label);
    assert.deepEqual(changes, [{ nodeName: 'N', field: 'model', from: providerKey === 'lmChatGoogleGemini' ? 'old-one' : 'models/old-one', to: 'gemini-2.5-pro' }], label);
    assert.notEqual(payload.nodes[0], wf.nodes[0], 'the fetched definition is not changed');
  }
});

test('credential and model edits of one workflow give one body and ordered changes', () => {
  const wf = workflowWith(
    [
      { name: 'A', type: LC + 'lmChatOpenAi', parameters: { model: 'gpt-4o' }, credentials: { openAiApi: { id: 'c1', name: 'Old' }, other: { id: 'z' } } },
      { name: 'B', type: LC + 'lmChatOpenAi', parameters: { model: 'gpt-4o' } },
    ],
    { timezone: 'UTC', errorWorkflowId: 'E', foo: 'bar' },
  );
  const stored = {
    A: row('lmChatOpenAi', 'gpt-4o', { id: 'c1', name: 'Old', type: 'openAiApi' }),
    B: row('lmChatOpenAi', 'gpt-4o'),
  };
  const edits = [
    { workflowId: 'w1', nodeName: 'A', providerKey: 'lmChatOpenAi', model: 'gpt-4o-mini', credId: 'c2', credName: 'New' },
    { workflowId: 'w1', nodeName: 'B', providerKey: 'lmChatOpenAi', model: 'o3', credId: 'c3' },
    { workflowId: 'w1', nodeName: 'Gone', providerKey: 'lmChatOpenAi', model: 'o1' },
  ];
  const { payload, changes } = applyPendingToWorkflow(wf, edits, (e) => stored[e.nodeName] || null);
  assert.deepEqual(Object.keys(payload), ['name', 'nodes', 'connections', 'settings']);
  assert.deepEqual(payload.settings, { timezone: 'UTC', errorWorkflow: 'E' });
  assert.deepEqual(payload.nodes[0].credentials, { openAiApi: { id: 'c2', name: 'New' }, other: { id: 'z' } });
  assert.deepEqual(payload.nodes[1].credentials, { openAiApi: { id: 'c3', name: 'c3' } });
  assert.deepEqual(changes, [
    { nodeName: 'A', field: 'credential', from: 'Old', to: 'New' },
    { nodeName: 'A', field: 'model', from: 'gpt-4o', to: 'gpt-4o-mini' },
    { nodeName: 'B', field: 'credential', from: '', to: 'c3' },
    { nodeName: 'B', field: 'model', from: 'gpt-4o', to: 'o3' },
  ]);
});

test('a credential switch without any credential type writes nothing', () => {
  const wf = workflowWith([{ name: 'N', type: 'pkg.lmChatNew', parameters: { model: 'm' } }]);
  const edit = { workflowId: 'w1', nodeName: 'N', providerKey: 'lmChatNew', credId: 'c9' };
  const { payload, changes } = applyPendingToWorkflow(wf, [edit], () => row('lmChatNew', 'm'));
  assert.equal(payload.nodes[0].credentials, undefined);
  assert.deepEqual(changes, []);
});

test('the pending store keeps only edits that change something', () => {
  const gem = { nodeName: 'G|1', providerKey: 'lmChatGoogleGemini', model: 'models/gemini-2.5-flash', credential: { id: 'k1', name: 'K' } };
  const key = 'w1|G|1';
  const steps = [
    ['same model after normalizing', { model: 'gemini-2.5-flash', custom: false }, undefined],
    ['new model', { model: 'gemini-2.5-pro', custom: false }, { model: 'gemini-2.5-pro', credId: null }],
    ['credential added', { credId: 'k2', credName: 'K2' }, { model: 'gemini-2.5-pro', credId: 'k2' }],
    ['model cancelled keeps the credential', { model: null, custom: false }, { model: null, credId: 'k2' }],
    ['stored model picked again', { model: 'models/gemini-2.5-flash' }, { model: null, credId: 'k2' }],
    ['credential switched back', { credId: 'k1', credName: 'K' }, undefined],
    ['typed model', { model: 'gemini-x', custom: true }, { model: 'gemini-x', credId: null }],
    ['model cleared', { model: null }, undefined],
  ];
  for (const [label, changes, want] of steps) {
    setPending('w1', gem, changes);
    const edit = pending.get(key);
    assert.deepEqual(edit && { model: edit.model, credId: edit.credId }, want, label);
  }
  setPending(7, gem, { model: 'gemini-2.5-pro' });
  assert.deepEqual(pending.get('7|G|1'), { workflowId: '7', nodeName: 'G|1', providerKey: 'lmChatGoogleGemini', model: 'gemini-2.5-pro', credId: null });
  assert.equal(effectiveModel(7, gem), 'gemini-2.5-pro');
  assert.equal(effectiveModel('w1', gem), 'gemini-2.5-flash');
  assert.deepEqual(pendingKeyParts('7|G|1'), { workflowId: '7', nodeName: 'G|1' });
});

test('every staging is announced, a batch of stagings once, with the edits already in place', () => {
  const node = (nodeName) => ({ nodeName, providerKey: 'lmChatOpenAi', model: 'gpt-4o', credential: null });
  const heard = [];
  const leave = pendingStore.subscribe((edits) => heard.push([...edits.keys()]));
  try {
    setPending('w1', node('A'), { model: 'gpt-4o-mini' });
    pendingStore.update(() => {
      setPending('w1', node('B'), { model: 'o3' });
      setPending('w2', node('C'), { model: 'o3' });
    });
    setPending('w1', node('A'), { model: 'gpt-4o' });
  } finally {
    leave();
  }
  assert.deepEqual(heard, [['w1|A'], ['w1|A', 'w1|B', 'w2|C'], ['w1|B', 'w2|C']]);
});
