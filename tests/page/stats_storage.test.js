// The stored statistics cache and the node map sent with each request.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory_storage.js';
import { agentWorkflow } from './support/agent_workflow.js';
import { processWorkflows } from '../../public/src/catalogue/parsing.js';
import { workflowGroups } from '../../public/src/state/workflow_groups.js';
import {
  STATS90_STORAGE_KEY, instanceKeyOf, restoreStats90FromStorage, saveStats90ToStorage,
} from '../../public/src/stats/stats_storage.js';
import { clearStatsCaches, stats90Cache } from '../../public/src/state/stats_state.js';
import { nodeMapOf, stampCachedAt } from '../../public/src/stats/stats_request.js';

const storage = installMemoryStorage();
const tk = (total) => ({ total, prompt: total, completion: 0 });
const HOME = 'http://home:5678';
const OFFICE = 'https://office.example';
const storedOf = (instance, datasets) => JSON.stringify({ [instance]: datasets });

beforeEach(() => {
  storage.refuse = false;
  storage.clear();
  clearStatsCaches();
  processWorkflows([agentWorkflow('a', [['M', 'lmChatOpenAi', 'gpt-4o']]), agentWorkflow('b', [['M', 'lmChatOpenAi', 'gpt-4o']])]);
});

test('only listed workflows with finished token scans are stored, without the storage mark', () => {
  stats90Cache.a = { tokens: tk(5), series: [], _fromStorage: true };
  stats90Cache.b = { series: [], tokenScan: 'pending' };
  stats90Cache.gone = { tokens: tk(1), series: [] };
  saveStats90ToStorage(HOME);
  assert.deepEqual(JSON.parse(storage.getItem(STATS90_STORAGE_KEY)), { [HOME]: { a: { tokens: tk(5), series: [] } } });
});

test('restore marks the stored datasets and skips unusable ones', () => {
  storage.setItem(STATS90_STORAGE_KEY, storedOf(HOME, {
    a: { tokens: tk(5), series: [{ date: '2025-03-01' }] },
    b: { tokens: tk(5) },
    c: { series: [] },
  }));
  stats90Cache.b = { tokens: tk(9), series: [] };
  assert.equal(restoreStats90FromStorage(HOME), true);
  assert.deepEqual(stats90Cache.a, { tokens: tk(5), series: [{ date: '2025-03-01' }], _fromStorage: true });
  assert.deepEqual(stats90Cache.b, { tokens: tk(9), series: [] });
  assert.equal(Object.hasOwn(stats90Cache, 'c'), false);
});

test('missing, corrupt or refused storage restores nothing and changes nothing', () => {
  for (const stored of [null, '{not json', '[1,2]', '"text"', storedOf(HOME, { a: { series: [] } }), storedOf(HOME, [1])]) {
    storage.clear();
    if (stored !== null) storage.setItem(STATS90_STORAGE_KEY, stored);
    assert.equal(restoreStats90FromStorage(HOME), false, String(stored));
  }
  storage.refuse = true;
  assert.equal(restoreStats90FromStorage(HOME), false);
  stats90Cache.a = { tokens: tk(5), series: [] };
  assert.doesNotThrow(() => saveStats90ToStorage(HOME));
  assert.deepEqual(Object.keys(stats90Cache), ['a']);
});

test('each instance keeps its own datasets under the same workflow id', () => {
  stats90Cache.a = { tokens: tk(5), series: [] };
  saveStats90ToStorage(HOME);
  stats90Cache.a = { tokens: tk(7), series: [] };
  saveStats90ToStorage(instanceKeyOf({ url: OFFICE + '/' }));
  clearStatsCaches();
  assert.equal(restoreStats90FromStorage('http://elsewhere'), false);
  assert.equal(restoreStats90FromStorage(HOME), true);
  assert.deepEqual(stats90Cache.a.tokens, tk(5));
  assert.equal(restoreStats90FromStorage(OFFICE), true);
  assert.deepEqual(stats90Cache.a.tokens, tk(7));
});

test('the node map names each LM node with its provider and saved model; expressions are left out', () => {
  processWorkflows([agentWorkflow('x', [
    ['Main', 'lmChatOpenAi', 'gpt-4o', false],
    ['Off', 'lmChatOpenAi', 'gpt-4o-mini', true],
    ['Gemini', 'lmChatGoogleGemini', 'models/gemini-2.5-flash', false],
    ['Routed', 'lmChatOpenAi', '={{ $json.model }}', false],
  ])]);
  assert.deepEqual(nodeMapOf(workflowGroups[0]), {
    Main: { providerKey: 'lmChatOpenAi', model: 'gpt-4o' },
    Off: { providerKey: 'lmChatOpenAi', model: 'gpt-4o-mini' },
    Gemini: { providerKey: 'lmChatGoogleGemini', model: 'gemini-2.5-flash' },
  });
});

test('a reply is stamped with its arrival time only when it carries none; a non-object is refused', () => {
  assert.deepEqual(stampCachedAt({ series: [] }, 42), { series: [], cachedAt: 42 });
  assert.deepEqual(stampCachedAt({ cachedAt: 7 }, 42), { cachedAt: 7 });
  for (const reply of [null, [], 'x']) assert.throws(() => stampCachedAt(reply, 42), /not an object/);
});
