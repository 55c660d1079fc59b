import { test, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { applyBaseCatalogue, getModelGroups } from '../../public/src/catalogue/catalogue.js';
import { extractRawValue, processWorkflows } from '../../public/src/catalogue/parsing.js';
import { PROVIDERS, workflowModelsByAccount, workflowModelsCache } from '../../public/src/state/catalogue_state.js';
import { workflowGroups } from '../../public/src/state/workflow_groups.js';

const LC = '@n8n/n8n-nodes-langchain.';
const trigger = { name: 'Trigger', type: 'n8n-nodes-base.manualTrigger' };
const agent = (name = 'Agent', extra = {}) => ({ name, type: LC + 'agent', ...extra });
const chat = (name, model, extra = {}) => ({
  name,
  type: LC + 'lmChatOpenAi',
  parameters: { model },
  credentials: { openAiApi: { id: 'c1', name: 'Main' } },
  ...extra,
});

// links: [source, target, connection type]; the object keeps the listed order.
function connect(links) {
  const out = {};
  for (const [source, target, type = 'main'] of links) {
    out[source] ??= {};
    out[source][type] ??= [[]];
    out[source][type][0].push({ node: target, type, index: 0 });
  }
  return out;
}

const workflow = (nodes, links, extra = {}) => ({ id: 'w1', name: 'Flow', active: true, nodes, connections: connect(links), ...extra });

// Agent rows as [agent name, [node name, provider, model, order]...] for compact comparison.
function rows(groups = workflowGroups) {
  return groups.map((g) =>
    g.agents.map((a) => [a.agentNode, a.lmNodes.map((l) => [l.nodeName, l.providerKey, l.model, l.connectionOrder])]),
  );
}

beforeEach(() => applyBaseCatalogue({}));

test('an agent lists its chat models in the order the connections object lists them', () => {
  processWorkflows([
    workflow(
      [trigger, agent(), chat('Primary', 'gpt-4o'), chat('Fallback', 'gpt-4o-mini')],
      [
        ['Trigger', 'Agent'],
        ['Fallback', 'Agent', 'ai_languageModel'],
        ['Primary', 'Agent', 'ai_languageModel'],
        ['Fallback', 'Agent', 'ai_languageModel'],
      ],
    ),
  ]);
  assert.deepEqual(rows(), [
    [['Agent', [['Fallback', 'lmChatOpenAi', 'gpt-4o-mini', 0], ['Primary', 'lmChatOpenAi', 'gpt-4o', 1]]]],
  ]);
  const llmNode = workflowGroups[0].agents[0].lmNodes[0];
  assert.deepEqual(llmNode.credential, { id: 'c1', name: 'Main', type: 'openAiApi' });
});

test('reachability decides which agents are listed', () => {
  const model = chat('Model', 'gpt-4o');
  const cases = [
    ['agent cut off from the main flow', [trigger, agent(), model], [['Model', 'Agent', 'ai_languageModel']], 0],
    [
      'IMAP entry point',
      [{ name: 'Mail', type: 'n8n-nodes-base.emailReadImap' }, agent(), model],
      [['Mail', 'Agent'], ['Model', 'Agent', 'ai_languageModel']],
      1,
    ],
    [
      'cron entry point',
      [{ name: 'Cron', type: 'n8n-nodes-base.cron' }, agent(), model],
      [['Cron', 'Agent'], ['Model', 'Agent', 'ai_languageModel']],
      1,
    ],
    [
      'node without inputs as entry point',
      [{ name: 'Set', type: 'n8n-nodes-base.set' }, agent(), model],
      [['Set', 'Agent'], ['Model', 'Agent', 'ai_languageModel']],
      1,
    ],
    ['only an agent and its model', [agent(), model], [['Model', 'Agent', 'ai_languageModel']], 1],
    [
      'spare agent beside a triggered one',
      [trigger, agent(), agent('Spare'), model, chat('Spare model', 'o1')],
      [['Trigger', 'Agent'], ['Model', 'Agent', 'ai_languageModel'], ['Spare model', 'Spare', 'ai_languageModel']],
      1,
    ],
  ];
  for (const [label, nodes, links, agents] of cases) {
    processWorkflows([workflow(nodes, links)]);
    assert.equal(workflowGroups[0]?.agents.length ?? 0, agents, label);
  }
});

test('basic LLM nodes and chains', () => {
  const geminiLocator = { __rl: true, value: 'models/gemini-2.5-flash', mode: 'list' };
  processWorkflows([
    workflow(
      [
        trigger,
        { name: 'Ask GPT', type: LC + 'openAi', parameters: { modelId: { __rl: true, value: 'gpt-4o' } } },
        { name: 'Ask Gemini', type: LC + 'googleGemini', parameters: { modelId: geminiLocator } },
        { name: 'Empty', type: LC + 'anthropic', parameters: {} },
        { name: 'Chain', type: LC + 'chainLlm' },
        { name: 'Mistral', type: LC + 'lmChatMistralCloud', parameters: { model: 'mistral-large-latest' } },
      ],
      [
        ['Trigger', 'Ask GPT'],
        ['Ask GPT', 'Ask Gemini'],
        ['Ask Gemini', 'Empty'],
        ['Empty', 'Chain'],
        ['Mistral', 'Chain', 'ai_languageModel'],
      ],
    ),
  ]);
  assert.deepEqual(rows(), [
    [
      ['Ask GPT', [['Ask GPT', 'lmChatOpenAi', 'gpt-4o', 0]]],
      ['Ask Gemini', [['Ask Gemini', 'lmChatGoogleGemini', 'models/gemini-2.5-flash', 0]]],
      ['Chain', [['Mistral', 'lmChatMistralCloud', 'mistral-large-latest', 0]]],
    ],
  ]);
  const offered = getModelGroups('lmChatGoogleGemini').flatMap((g) => g.models);
  assert.deepEqual(offered.filter((m) => m.includes('2.5-flash')), ['gemini-2.5-flash']);
});

test('extractRawValue reads resource locators, skips plain objects and stringifies values', () => {
  const cases = [
    [{ model: { __rl: true, value: '', cachedResultName: 'cached' } }, 'cached'],
    [{ model: { __rl: true, value: '', cachedResultName: '' }, modelId: 'later' }, ''],
    [{ model: { value: 'not a locator' }, modelId: 'next' }, 'next'],
    [{ model: '', modelId: null, modelName: 7 }, '7'],
    [{}, ''],
    [undefined, ''],
  ];
  for (const [params, want] of cases) {
    assert.equal(extractRawValue(params, ['model', 'modelId', 'modelName']), want, JSON.stringify(params));
  }
});

test('parsing registers unknown providers as custom-node providers', () => {
  processWorkflows([
    workflow([agent(), { name: 'Cohere', type: LC + 'lmCohere', parameters: { model: 'command-r' } }], [
      ['Cohere', 'Agent', 'ai_languageModel'],
    ]),
  ]);
  assert.equal(workflowGroups[0].agents[0].lmNodes[0].providerKey, 'lmChatCohere');
  assert.equal(PROVIDERS.lmChatCohere.label, 'Cohere');
  assert.equal(PROVIDERS.lmChatCohere.isCustomNode, true);
});

test('credentials are read only for the provider credential type', () => {
  const cases = [
    [chat('M', 'gpt-4o', { credentials: { anthropicApi: { id: 'x', name: 'Other' } } }), null],
    [
      { name: 'M', type: LC + 'lmChatDeepSeek', parameters: { model: 'deepseek-chat' }, credentials: { deepSeekApi: { id: 9, name: 'DS' } } },
      { id: '9', name: 'DS', type: 'deepSeekApi' },
    ],
  ];
  for (const [node, want] of cases) {
    processWorkflows([workflow([agent(), node], [['M', 'Agent', 'ai_languageModel']])]);
    assert.deepEqual(workflowGroups[0].agents[0].lmNodes[0].credential, want, node.type);
  }
});

test('disabled models, nameless and inactive workflows', () => {
  processWorkflows([
    workflow([agent('Agent', { disabled: true }), chat('M', 'gpt-4o', { disabled: true })], [['M', 'Agent', 'ai_languageModel']], {
      name: undefined,
      active: undefined,
    }),
    workflow([agent(), chat('M', 'gpt-4o')], [['M', 'Agent', 'ai_languageModel']], { id: 'w2', active: false }),
  ]);
  const [first, second] = workflowGroups;
  assert.equal(first.workflowName, '(unnamed)');
  assert.equal(first.active, true);
  assert.equal(first.agents[0].disabled, true);
  assert.equal(first.agents[0].lmNodes[0].disabled, true);
  assert.equal(second.active, false);
});

test('a model node shared by two agents is listed under both', () => {
  processWorkflows([
    workflow([agent('A'), agent('B'), chat('M', 'gpt-4o')], [
      ['M', 'A', 'ai_languageModel'],
      ['M', 'B', 'ai_languageModel'],
    ]),
  ]);
  assert.deepEqual(rows(), [
    [
      ['A', [['M', 'lmChatOpenAi', 'gpt-4o', 0]]],
      ['B', [['M', 'lmChatOpenAi', 'gpt-4o', 0]]],
    ],
  ]);
});

test('models in use hold normalized literal names per provider and account', () => {
  const gem = (name, model, credId) => ({
    name,
    type: LC + 'lmChatGoogleGemini',
    parameters: { modelName: model },
    credentials: { googlePalmApi: { id: credId, name: credId } },
  });
  processWorkflows([
    workflow(
      [agent(), gem('G1', 'models/gemini-2.5-pro', 'k1'), gem('G2', '={{ $json.m }}', 'k1'), gem('G3', 'gemini-2.0-flash', 'k2')],
      [
        ['G1', 'Agent', 'ai_languageModel'],
        ['G2', 'Agent', 'ai_languageModel'],
        ['G3', 'Agent', 'ai_languageModel'],
      ],
    ),
  ]);
  assert.deepEqual([...workflowModelsCache.get('lmChatGoogleGemini')], ['gemini-2.5-pro', 'gemini-2.0-flash']);
  assert.deepEqual([...workflowModelsByAccount.get('lmChatGoogleGemini|k1')], ['gemini-2.5-pro']);
  assert.deepEqual([...workflowModelsByAccount.get('lmChatGoogleGemini|k2')], ['gemini-2.0-flash']);
  processWorkflows('not a list');
  assert.deepEqual(workflowGroups, []);
  assert.equal(workflowModelsCache.size, 0);
});

test('one malformed workflow among ten is skipped with a warning', () => {
  const warn = mock.method(console, 'warn', () => {});
  const good = (i) => workflow([agent(), chat('M', 'gpt-4o')], [['M', 'Agent', 'ai_languageModel']], { id: 'w' + i });
  const list = Array.from({ length: 10 }, (_, i) => good(i));
  list[4] = { id: 'bad', nodes: [agent(), chat('M', 'gpt-4o')], connections: { M: { ai_languageModel: 5 } } };
  processWorkflows(list);
  warn.mock.restore();
  assert.equal(workflowGroups.length, 9);
  assert.ok(!workflowGroups.some((g) => g.workflowId === 'bad'));
  assert.equal(warn.mock.calls[0].arguments[0], 'Skipping malformed workflow');
  assert.equal(warn.mock.calls[0].arguments[1], 'bad');
});
