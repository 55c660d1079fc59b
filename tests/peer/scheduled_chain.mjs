// A workflow that spends on its own: a Schedule trigger every 5 seconds and an
// LLM chain on the fake provider, optionally tagging each run with one custom
// data value first (a Code node's $execution.customData.set), as the guard
// tests need it.
import { randomUUID } from 'node:crypto';

const LC = '@n8n/n8n-nodes-langchain';

const node = (name, type, typeVersion, position, parameters, extra = {}) => ({
  id: randomUUID(), name, type, typeVersion, position, parameters, ...extra,
});
const mainLink = (to) => ({ main: [[{ node: to, type: 'main', index: 0 }]] });

// credential: the seeded OpenAI credential ({ id, name }); tag: { key, value } or none.
export function scheduledChain(name, credential, { model = 'gpt-4o', tag } = {}) {
  const trigger = node('Every 5 seconds', 'n8n-nodes-base.scheduleTrigger', 1.2, [0, 0], {
    rule: { interval: [{ field: 'seconds', secondsInterval: 5 }] },
  });
  const chain = node('Chain', `${LC}.chainLlm`, 1.7, [400, 0], { promptType: 'define', text: 'Say hello' });
  const llm = node('Model', `${LC}.lmChatOpenAi`, 1.2, [400, 250], { model: { __rl: true, mode: 'id', value: model }, options: {} }, {
    credentials: { openAiApi: { id: credential.id, name: credential.name } },
  });
  const nodes = [trigger, chain, llm];
  const connections = { Model: { ai_languageModel: [[{ node: 'Chain', type: 'ai_languageModel', index: 0 }]] } };
  if (tag) {
    const code = `$execution.customData.set(${JSON.stringify(tag.key)}, ${JSON.stringify(tag.value)});\nreturn $input.all();`;
    nodes.push(node('Tag', 'n8n-nodes-base.code', 2, [200, 0], { jsCode: code }));
    Object.assign(connections, { [trigger.name]: mainLink('Tag'), Tag: mainLink('Chain') });
  } else {
    connections[trigger.name] = mainLink('Chain');
  }
  return { name, nodes, connections, settings: { executionOrder: 'v1' } };
}
