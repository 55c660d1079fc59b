import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import { processWorkflows } from '../../public/src/catalogue/parsing.js';
import { draftModelChanges, hasUnpublishedDraft, runningDefinition } from '../../public/src/catalogue/published_version.js';

const LC = '@n8n/n8n-nodes-langchain.';
const trigger = { name: 'Trigger', type: 'n8n-nodes-base.manualTrigger' };
const agent = { name: 'Agent', type: LC + 'agent' };
const chat = (name, model) => ({ name, type: LC + 'lmChatOpenAi', parameters: { model } });
const links = (...models) =>
  Object.fromEntries([['Trigger', { main: [[{ node: 'Agent', type: 'main', index: 0 }]] }], ...models.map((m) => [m, { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] }])]);

// n8n 2.x: `nodes` are the editor's draft, `activeVersion` is what runs.
function drafted(draftNodes, publishedNodes, extra = {}) {
  return {
    id: 'w1',
    name: 'Support',
    active: true,
    versionId: 'v2',
    activeVersionId: 'v1',
    nodes: [trigger, agent, ...draftNodes],
    connections: links(...draftNodes.map((n) => n.name)),
    activeVersion: { versionId: 'v1', nodes: [trigger, agent, ...publishedNodes], connections: links(...publishedNodes.map((n) => n.name)) },
    ...extra,
  };
}

beforeEach(() => applyBaseCatalogue({}));

test('a draft is a version other than the published one, on n8n 2.x only', () => {
  const cases = [
    [{ versionId: 'v2', activeVersionId: 'v1' }, true],
    [{ versionId: 'v1', activeVersionId: 'v1' }, false],
    [{ versionId: 'v1', activeVersionId: null }, false],
    [{ versionId: 'v1' }, false],
    [null, false],
  ];
  for (const [wf, expected] of cases) assert.equal(hasUnpublishedDraft(wf), expected, JSON.stringify(wf));
});

test('what runs is the published version where n8n sent it', () => {
  const wf = drafted([chat('Chat', 'gpt-4.1')], [chat('Chat', 'gpt-4o-mini')]);
  assert.equal(runningDefinition(wf).nodes.at(-1).parameters.model, 'gpt-4o-mini');
  assert.equal(runningDefinition(wf).name, 'Support');
  for (const activeVersion of [null, { versionId: 'v1' }, 'v1']) {
    const plain = { ...wf, activeVersion };
    assert.equal(runningDefinition(plain), plain, JSON.stringify(activeVersion));
  }
});

test('the draft\'s model changes are listed per node, added and dropped nodes too', () => {
  const wf = drafted([chat('Chat', 'gpt-4.1'), chat('Same', 'gpt-4o'), chat('New', 'o3')], [chat('Chat', 'gpt-4o-mini'), chat('Same', 'gpt-4o'), chat('Old', 'gpt-4o')]);
  const changes = draftModelChanges(wf, (n) => n.parameters.model, (n) => n.type.includes('lmChat'));
  assert.deepEqual([...changes], [['Chat', 'gpt-4.1'], ['Old', ''], ['New', 'o3']]);
  assert.equal(draftModelChanges({ ...wf, versionId: 'v1' }, (n) => n.parameters.model, () => true).size, 0);
});

test('the inventory lists the running models and marks the draft beside them', () => {
  const [group] = processWorkflows([drafted([chat('Chat', 'gpt-4.1'), chat('Spare', 'gpt-4o')], [chat('Chat', 'gpt-4o-mini'), chat('Spare', 'gpt-4o')])]);
  assert.equal(group.hasDraft, true);
  assert.equal(group.versionId, 'v2');
  assert.equal(group.activeVersionId, 'v1');
  const rows = group.agents[0].lmNodes.map((ln) => [ln.nodeName, ln.model, ln.draftModel]);
  assert.deepEqual(rows, [['Chat', 'gpt-4o-mini', 'gpt-4.1'], ['Spare', 'gpt-4o', undefined]]);
  assert.deepEqual(group.draftChanges, [['Chat', 'gpt-4.1']]);
});

test('on n8n 1.x the workflow is what runs and nothing is marked', () => {
  const wf = { id: 'w1', name: 'Old', active: true, nodes: [trigger, agent, chat('Chat', 'gpt-4o')], connections: links('Chat') };
  const [group] = processWorkflows([wf]);
  assert.equal(group.hasDraft, false);
  assert.deepEqual(group.draftChanges, []);
  assert.equal(group.agents[0].lmNodes[0].model, 'gpt-4o');
  assert.equal('draftModel' in group.agents[0].lmNodes[0], false);
});
