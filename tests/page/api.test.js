import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory_storage.js';
import { saveInstances } from '../../public/src/connection/instances.js';
import { apiJson, plainJson, getHeaders } from '../../public/src/connection/api.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { routeRequest } from '../../public/src/connection/desktop_routing.js';

const storage = installMemoryStorage();
const realFetch = globalThis.fetch;
let sent;

function answer(status, body) {
  globalThis.fetch = async (path, init) => {
    sent = { path, init };
    return new Response(body, { status });
  };
}

beforeEach(() => {
  storage.clear();
  sent = null;
});
afterEach(() => {
  globalThis.fetch = realFetch;
});

test('requests carry the active instance in the connection headers', async () => {
  assert.deepEqual(getHeaders(), { 'x-n8n-url': '', 'x-n8n-api-key': '', 'Content-Type': 'application/json' });
  saveInstances([{ name: 'a', url: 'http://a:1', key: 'ka' }, { name: 'b', url: 'http://b:2', key: 'kb' }], 1);
  answer(200, '[1,2]');
  assert.deepEqual(await apiJson('/api/workflows', { method: 'PUT', body: '{}' }), [1, 2]);
  assert.equal(sent.init.method, 'PUT');
  assert.equal(sent.init.body, '{}');
  assert.equal(sent.init.headers['x-n8n-url'], 'http://b:2');
  assert.equal(sent.init.headers['x-n8n-api-key'], 'kb');
});

test('every call names the page language, the service writes its messages in', async () => {
  for (const lang of ['zh', 'en']) {
    setCurrentLang(lang);
    answer(200, '{}');
    await apiJson('/api/connections', { method: 'POST', headers: { 'Content-Type': 'application/json' } });
    assert.equal(sent.init.headers['Accept-Language'], lang);
    answer(200, '{}');
    await plainJson('/api/report-settings');
    assert.equal(sent.init.headers['Accept-Language'], lang);
  }
  setCurrentLang('zh');
});

test('replies are judged by status; the error text is message, else error, else the status', async () => {
  const cases = [
    [404, '{"error":"not_found","message":"Workflow 7 is gone"}', 'Workflow 7 is gone'],
    [400, '{"error":"n8n URL missing"}', 'n8n URL missing'],
    [500, '', 'Request failed (500)'],
    [502, '<html>bad gateway</html>', 'Request failed (502)'],
  ];
  for (const [status, body, message] of cases) {
    answer(status, body);
    await assert.rejects(apiJson('/api/x'), { message }, body);
  }
  answer(200, '');
  assert.equal(await apiJson('/api/x'), null);
  answer(200, 'not json');
  assert.equal(await apiJson('/api/x'), null);
});

test('plain reads carry no connection headers', async () => {
  saveInstances([{ name: 'a', url: 'http://a:1', key: 'ka' }], 0);
  answer(200, '{"exact":{}}');
  assert.deepEqual(await plainJson('/api/pricing'), { exact: {} });
  assert.deepEqual(sent.init, { headers: { 'Accept-Language': 'zh' } });
});

test('inside the shell an /api/ request goes through api_proxy with its method, path, body and headers', async () => {
  const invoked = [];
  const invoke = async (request) => {
    invoked.push(request);
    return { status: 201, body: '{"ok":true}' };
  };
  const response = await routeRequest(
    '/api/stats/wf%201?range=180d',
    { method: 'post', body: '{"a":1}', headers: { 'x-n8n-url': 'http://a:1', 'x-count': 3 } },
    null,
    invoke,
  );
  assert.deepEqual(invoked, [{
    method: 'POST',
    path: '/api/stats/wf%201?range=180d',
    body: '{"a":1}',
    headers: { 'x-n8n-url': 'http://a:1', 'x-count': '3' },
  }]);
  assert.equal(response.status, 201);
  assert.equal(response.headers.get('Content-Type'), 'application/json');
  assert.deepEqual(await response.json(), { ok: true });

  await routeRequest('/api/changelog', { body: new Uint8Array(1), headers: new Headers({ a: 'b' }) }, null, invoke);
  assert.deepEqual(invoked[1], { method: 'GET', path: '/api/changelog', body: null, headers: {} });
});

test('inside the shell the page\'s own files bypass the proxy', async () => {
  const platform = async (input) => new Response(`file ${input}`);
  const invoke = () => assert.fail('no proxy call expected');
  assert.equal(await (await routeRequest('/models.json', undefined, platform, invoke)).text(), 'file /models.json');
});

test('a failing proxy command becomes a 502 whose error is the failure text', async () => {
  const cases = [
    [() => Promise.reject('connection refused'), 'connection refused'],
    [() => Promise.reject(new Error('bridge gone')), 'bridge gone'],
  ];
  for (const [invoke, text] of cases) {
    const response = await routeRequest('/api/workflows', {}, null, invoke);
    assert.equal(response.status, 502);
    assert.deepEqual(await response.json(), { error: text });
  }
  const malformed = await routeRequest('/api/workflows', {}, null, async () => ({ body: 'x' }));
  assert.equal(malformed.status, 502);
});

test('through the shell, apiJson reports the backend\'s message, the status, or the bridge failure', async () => {
  const replies = [
    [async () => ({ status: 404, body: '{"message":"no such workflow"}' }), 'no such workflow'],
    [async () => ({ status: 500, body: '' }), 'Request failed (500)'],
    [() => Promise.reject('backend not reachable'), 'backend not reachable'],
  ];
  for (const [invoke, message] of replies) {
    globalThis.fetch = (input, init) => routeRequest(input, init, realFetch, invoke);
    await assert.rejects(apiJson('/api/workflows'), { message });
  }
  globalThis.fetch = (input, init) => routeRequest(input, init, realFetch, async () => ({ status: 204, body: '' }));
  assert.equal(await apiJson('/api/changelog', { method: 'POST', body: '[]' }), null);
});
