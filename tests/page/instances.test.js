import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory_storage.js';
import {
  INSTANCES_KEY, ACTIVE_INSTANCE_KEY, loadInstances, saveInstances, activeInstance, activeInstanceIndex,
  hasConnection, instanceNameOf, upsertInstance, removeInstance, validateConnection,
} from '../../public/src/connection/instances.js';

const storage = installMemoryStorage();
const A = { name: 'prod', url: 'https://n8n.example.com', key: 'ka' };
const B = { name: 'lab', url: 'http://10.0.0.5:5678', key: 'kb' };

beforeEach(() => {
  storage.clear();
  storage.refuse = false;
});

test('the older single-connection keys migrate into a one-instance list', () => {
  storage.setItem('n8n_url', 'http://n8n.local:5678');
  storage.setItem('n8n_api', 'secret');
  assert.deepEqual(loadInstances(), [{ name: 'n8n.local', url: 'http://n8n.local:5678', key: 'secret' }]);
  assert.deepEqual(JSON.parse(storage.getItem(INSTANCES_KEY)), loadInstances());
  assert.equal(storage.getItem(ACTIVE_INSTANCE_KEY), '0');
});

test('an empty, corrupt or url-less list falls back to the older keys, then to nothing', () => {
  for (const stored of ['[]', '{not json', '{"url":"x"}', '[{"name":"no url"},null,"x"]']) {
    storage.clear();
    storage.setItem(INSTANCES_KEY, stored);
    assert.deepEqual(loadInstances(), [], stored);
    assert.equal(hasConnection(), false);
  }
  storage.setItem('n8n_url', 'http://h:1');
  storage.setItem('n8n_api', 'k');
  assert.equal(loadInstances().length, 1);
});

test('entries without a url are dropped from a stored list', () => {
  storage.setItem(INSTANCES_KEY, JSON.stringify([{ name: 'x' }, A, { url: '' }]));
  assert.deepEqual(loadInstances(), [A]);
});

test('the active index falls back to the first instance when invalid', () => {
  saveInstances([A, B], 1);
  assert.deepEqual(activeInstance(), B);
  for (const stored of ['7', '-1', 'abc']) {
    storage.setItem(ACTIVE_INSTANCE_KEY, stored);
    assert.equal(activeInstanceIndex([A, B]), 0, stored);
  }
});

test('saving mirrors the active instance into the older keys, and removes them with no instance', () => {
  saveInstances([A, B], 1);
  assert.equal(storage.getItem('n8n_url'), B.url);
  assert.equal(storage.getItem('n8n_api'), B.key);
  saveInstances([], 0);
  assert.equal(storage.getItem('n8n_url'), null);
  assert.equal(storage.getItem('n8n_api'), null);
  assert.equal(activeInstance(), null);
});

test('an instance without a key is no usable connection', () => {
  saveInstances([{ ...A, key: '' }], 0);
  assert.equal(hasConnection(), false);
  saveInstances([A], 0);
  assert.equal(hasConnection(), true);
});

test('a refused storage reads as empty and drops writes', () => {
  storage.refuse = true;
  saveInstances([A], 0);
  assert.deepEqual(loadInstances(), []);
});

test('saving replaces the edited instance or appends a new one', () => {
  assert.deepEqual(upsertInstance([A], 0, B), { list: [B], index: 0 });
  assert.deepEqual(upsertInstance([A], -1, B), { list: [A, B], index: 1 });
});

test('deleting clamps the index into the shorter list', () => {
  assert.deepEqual(removeInstance([A, B], 1), { list: [A], index: 0 });
  assert.deepEqual(removeInstance([A, B], 0), { list: [B], index: 0 });
  assert.deepEqual(removeInstance([A], 0), { list: [], index: 0 });
});

test('the dialog input is cleaned and checked', () => {
  const cases = [
    [' http://n8n.local:5678/// ', ' key ', { url: 'http://n8n.local:5678', key: 'key' }],
    ['https://n8n.example.com/base/', 'k', { url: 'https://n8n.example.com/base', key: 'k' }],
    ['', 'k', { error: 'URL 和 API Key 都要填哦' }],
    ['http://h', '  ', { error: 'URL 和 API Key 都要填哦' }],
    ['n8n.example.com', 'k', { error: 'n8n URL 格式不对，要带 http/https' }],
    ['ftp://n8n.example.com', 'k', { error: 'n8n URL 协议要用 http/https' }],
  ];
  for (const [url, key, expected] of cases) assert.deepEqual(validateConnection(url, key), expected, url);
});

test('an instance is named after its host, or "Default" for an invalid URL', () => {
  assert.equal(instanceNameOf('https://n8n.example.com:8443/x'), 'n8n.example.com');
  assert.equal(instanceNameOf('not a url'), 'Default');
});

test('stored ids survive a reload; the backend\'s names win and unknown ids are dropped', async () => {
  const { reconcileInstances } = await import('../../public/src/connection/instances.js');
  saveInstances([{ ...A, id: 3 }, { ...B, id: 9 }, { name: 'x', url: 'http://x', key: 'kx' }], 0);
  const local = loadInstances();
  assert.deepEqual(local.map((i) => i.id), [3, 9, undefined]);
  const stored = [{ id: 3, name: 'production', url: A.url, apiKey: '••••' }];
  assert.deepEqual(reconcileInstances(local, stored), [
    { ...A, name: 'production', id: 3 },
    B,
    { name: 'x', url: 'http://x', key: 'kx' },
  ]);
  assert.deepEqual(reconcileInstances(local, null).map((i) => i.id), [undefined, undefined, undefined]);
  storage.setItem(INSTANCES_KEY, JSON.stringify([{ ...A, id: 'x' }, { ...B, id: -1 }]));
  assert.deepEqual(loadInstances(), [A, B], 'ids that are not positive whole numbers are dropped');
});

test('a carried-over list lends its ids to the list as it is now, matched by url and key', async () => {
  const { adoptStoredIds, connectionBody } = await import('../../public/src/connection/instances.js');
  const carried = [{ ...A, name: 'prod (stored)', id: 4 }, { ...B }];
  const added = { name: 'new', url: 'http://new', key: 'kn' };
  const rekeyed = { ...A, key: 'other' };
  assert.deepEqual(adoptStoredIds([{ ...B, id: 7 }, A, added, rekeyed], carried), [
    B, { ...A, name: 'prod (stored)', id: 4 }, added, rekeyed,
  ]);
  assert.deepEqual(JSON.parse(connectionBody({ ...A, id: 4 })), { name: A.name, url: A.url, apiKey: A.key });
});
