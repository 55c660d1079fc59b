// The sample workflows seeded into the test n8n, keyed by the role tests know
// them by. Together they cover the kinds of LLM nodes the product must handle.
import { randomUUID } from 'node:crypto';

const LC = '@n8n/n8n-nodes-langchain';

function node(name, type, typeVersion, position, parameters = {}, extra = {}) {
  return { id: randomUUID(), name, type, typeVersion, position, parameters, ...extra };
}

function webhook(path, position = [0, 0]) {
  return node('Webhook', 'n8n-nodes-base.webhook', 2, position, {
    httpMethod: 'POST',
    path,
    responseMode: 'lastNode',
    options: {},
  }, { webhookId: randomUUID() });
}

const modelLocator = (value) => ({ __rl: true, mode: 'id', value });
const credentialRef = (type, credential) => ({ [type]: { id: credential.id, name: credential.name } });
const PROMPT = '={{ $json.body.prompt }}';

function openAiChatModel(name, model, credential, position, extra = {}) {
  return node(name, `${LC}.lmChatOpenAi`, 1.2, position, { model: modelLocator(model), options: {} }, {
    credentials: credentialRef('openAiApi', credential),
    ...extra,
  });
}

function agent(name, position, parameters = {}, typeVersion = 3) {
  return node(name, `${LC}.agent`, typeVersion, position, { promptType: 'define', text: PROMPT, options: {}, ...parameters });
}

function chain(name, position, text = PROMPT) {
  return node(name, `${LC}.chainLlm`, 1.7, position, { promptType: 'define', text });
}

// Connections are listed in the order given: that order is the models' order.
function connect(...links) {
  const connections = {};
  for (const [from, to, type = 'main', index = 0] of links) {
    const byType = (connections[from] ??= {});
    (byType[type] ??= [[]])[0].push({ node: to, type, index });
  }
  return connections;
}
const modelOf = (model, target, index = 0) => [model, target, 'ai_languageModel', index];

const SETTINGS = { executionOrder: 'v1' };

function supportAgent({ openAi }) {
  return {
    name: 'Support Agent',
    nodes: [
      webhook('support'),
      agent('Support Agent', [300, 0], { needsFallback: true }),
      openAiChatModel('Primary Model', 'gpt-4o-mini', openAi, [200, 250]),
      openAiChatModel('Fallback Model', 'gpt-4.1-mini', openAi, [400, 250]),
      // A spare agent nobody calls: not reachable from the trigger.
      agent('Spare Agent', [300, 500]),
      openAiChatModel('Spare Model', 'gpt-4o', openAi, [300, 750]),
    ],
    connections: connect(
      ['Webhook', 'Support Agent'],
      modelOf('Primary Model', 'Support Agent', 0),
      modelOf('Fallback Model', 'Support Agent', 1),
      modelOf('Spare Model', 'Spare Agent'),
    ),
    settings: SETTINGS,
  };
}

function summarizeChain({ openAi }) {
  return {
    name: 'Ticket Summarizer',
    nodes: [
      webhook('summarize'),
      chain('Summarize Chain', [300, 0]),
      openAiChatModel('Summary Model', 'gpt-4o', openAi, [300, 250]),
    ],
    connections: connect(['Webhook', 'Summarize Chain'], modelOf('Summary Model', 'Summarize Chain')),
    settings: SETTINGS,
  };
}

// Three model calls in a row, each on its own model, all reading the ticket the
// webhook received.
function ticketTriage({ openAi }) {
  const ticket = "={{ $('Webhook').item.json.body.prompt }}";
  return {
    name: 'Ticket Triage',
    nodes: [
      webhook('triage'),
      chain('Classify Ticket', [300, 0], ticket),
      openAiChatModel('Classifier Model', 'gpt-4o-mini', openAi, [300, 250]),
      chain('Draft Reply', [600, 0], ticket),
      openAiChatModel('Drafting Model', 'gpt-4o', openAi, [600, 250]),
      chain('Review Reply', [900, 0], ticket),
      openAiChatModel('Reviewer Model', 'gpt-4o-mini', openAi, [900, 250]),
    ],
    connections: connect(
      ['Webhook', 'Classify Ticket'],
      ['Classify Ticket', 'Draft Reply'],
      ['Draft Reply', 'Review Reply'],
      modelOf('Classifier Model', 'Classify Ticket'),
      modelOf('Drafting Model', 'Draft Reply'),
      modelOf('Reviewer Model', 'Review Reply'),
    ),
    settings: SETTINGS,
  };
}

// The basic OpenAI node calls the model itself; without simplify its output
// keeps the provider's usage record.
function classicOpenAi({ openAi }) {
  return {
    name: 'Classic OpenAI Reply',
    nodes: [
      webhook('classic'),
      node('Message Model', `${LC}.openAi`, 1.8, [300, 0], {
        resource: 'text',
        operation: 'message',
        modelId: modelLocator('gpt-4o-mini'),
        messages: { values: [{ content: PROMPT, role: 'user' }] },
        simplify: false,
        options: {},
      }, { credentials: credentialRef('openAiApi', openAi) }),
    ],
    connections: connect(['Webhook', 'Message Model']),
    settings: SETTINGS,
  };
}

// The model is an n8n expression: the caller picks it per request. The older
// agent version streams its model calls, so usage arrives in the last SSE chunk.
function expressionRouter({ openAi }) {
  return {
    name: 'Model Router',
    nodes: [
      webhook('router'),
      agent('Router Agent', [300, 0], {}, 1.7),
      openAiChatModel('Routed Model', "={{ $json.body.model || 'gpt-4o-mini' }}", openAi, [300, 250]),
    ],
    connections: connect(['Webhook', 'Router Agent'], modelOf('Routed Model', 'Router Agent')),
    settings: SETTINGS,
  };
}

// Inactive (a manual trigger cannot be activated); its nodes are never run.
function providerDrafts({ openAi, gemini, anthropic, ollama }) {
  return {
    name: 'Provider Drafts',
    nodes: [
      node('Manual Trigger', 'n8n-nodes-base.manualTrigger', 1, [0, 0]),
      agent('Gemini Agent', [300, 0]),
      node('Gemini Model', `${LC}.lmChatGoogleGemini`, 1, [300, 250], {
        modelName: 'models/gemini-2.5-flash',
        options: {},
      }, { credentials: credentialRef('googlePalmApi', gemini) }),
      chain('Claude Chain', [600, 0]),
      node('Claude Model', `${LC}.lmChatAnthropic`, 1.3, [600, 250], {
        model: { __rl: true, mode: 'list', value: 'claude-sonnet-4-5-20250929', cachedResultName: 'Claude Sonnet 4.5' },
        options: {},
      }, { credentials: credentialRef('anthropicApi', anthropic) }),
      agent('Local Agent', [900, 0]),
      node('Ollama Model', `${LC}.lmChatOllama`, 1, [900, 250], { model: 'llama3.2:latest', options: {} }, {
        credentials: credentialRef('ollamaApi', ollama),
      }),
      agent('Legacy Agent', [1200, 0]),
      openAiChatModel('Legacy Model', 'gpt-3.5-turbo', openAi, [1200, 250], { disabled: true }),
    ],
    connections: connect(
      ['Manual Trigger', 'Gemini Agent'],
      ['Gemini Agent', 'Claude Chain'],
      ['Claude Chain', 'Local Agent'],
      ['Local Agent', 'Legacy Agent'],
      modelOf('Gemini Model', 'Gemini Agent'),
      modelOf('Claude Model', 'Claude Chain'),
      modelOf('Ollama Model', 'Local Agent'),
      modelOf('Legacy Model', 'Legacy Agent'),
    ),
    settings: SETTINGS,
  };
}

// Tags its own execution with the customer the caller names, so usage can be
// grouped per customer; a call without one stays untagged.
function customerDesk({ openAi }) {
  const tagCustomer = [
    'const customer = $input.first().json.body.customer;',
    "if (customer) $execution.customData.set('customer', String(customer));",
    'return $input.all();',
  ].join('\n');
  return {
    name: 'Customer Desk',
    nodes: [
      webhook('customer-desk'),
      node('Tag Customer', 'n8n-nodes-base.code', 2, [200, 0], { jsCode: tagCustomer }),
      agent('Desk Agent', [400, 0]),
      openAiChatModel('Desk Model', 'gpt-4o-mini', openAi, [400, 250]),
    ],
    connections: connect(
      ['Webhook', 'Tag Customer'],
      ['Tag Customer', 'Desk Agent'],
      modelOf('Desk Model', 'Desk Agent'),
    ),
    settings: SETTINGS,
  };
}

function noLlm() {
  return {
    name: 'Nightly Cleanup',
    nodes: [
      webhook('cleanup'),
      node('Mark Done', 'n8n-nodes-base.set', 3.4, [300, 0], {
        assignments: { assignments: [{ id: randomUUID(), name: 'done', value: true, type: 'boolean' }] },
        options: {},
      }),
    ],
    connections: connect(['Webhook', 'Mark Done']),
    settings: SETTINGS,
  };
}

// role → builder, and whether the workflow is activated (webhook workflows only).
export const WORKFLOWS = {
  supportAgent: { build: supportAgent, active: true, path: 'support' },
  summarizeChain: { build: summarizeChain, active: true, path: 'summarize' },
  ticketTriage: { build: ticketTriage, active: true, path: 'triage' },
  classicOpenAi: { build: classicOpenAi, active: true, path: 'classic' },
  expressionRouter: { build: expressionRouter, active: true, path: 'router' },
  providerDrafts: { build: providerDrafts, active: false },
  noLlm: { build: noLlm, active: true, path: 'cleanup' },
  customerDesk: { build: customerDesk, active: true, path: 'customer-desk' },
};

// The webhook calls that give n8n its execution history. A "[fail:<model>]"
// marker makes the fake provider refuse that model.
export const RUNS = [
  { role: 'supportAgent', body: { prompt: 'Where is my parcel?' }, expect: 'success' },
  { role: 'supportAgent', body: { prompt: 'Reset my password please [fail:gpt-4o-mini]' }, expect: 'success' },
  { role: 'supportAgent', body: { prompt: 'Cancel everything [fail:all]' }, expect: 'error' },
  { role: 'summarizeChain', body: { prompt: 'Customer reports the invoice total is wrong twice.' }, expect: 'success' },
  { role: 'summarizeChain', body: { prompt: 'Summarize nothing [fail:gpt-4o]' }, expect: 'error' },
  {
    role: 'ticketTriage',
    body: {
      prompt:
        'Order 4417 arrived with a cracked screen and the courier left it in the rain. ' +
        'I already sent photos twice and nobody answered. I want a replacement before Friday, ' +
        'or my money back, and I want to know why support never replies to my emails.',
    },
    expect: 'success',
  },
  { role: 'classicOpenAi', body: { prompt: 'Write a two line haiku about tokens.' }, expect: 'success' },
  { role: 'expressionRouter', body: { prompt: 'Route this to the cheap model.', model: 'gpt-4.1-mini' }, expect: 'success' },
  { role: 'noLlm', body: {}, expect: 'success' },
  { role: 'customerDesk', body: { prompt: 'Acme needs a refund for order 12.', customer: 'acme' }, expect: 'success' },
  { role: 'customerDesk', body: { prompt: 'Globex asks about the delivery date of a large order.', customer: 'globex' }, expect: 'success' },
  { role: 'customerDesk', body: { prompt: 'Hello, who am I talking to?' }, expect: 'success' },
  { role: 'customerDesk', body: { prompt: 'Acme again: the refund has not arrived yet, please check.', customer: 'acme' }, expect: 'success' },
];
