import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installMemoryStorage } from './support/memory_storage.js';
import { ACCESS_TOKEN_KEY, tokenFetch } from '../../public/src/connection/access_token.js';

const storage = installMemoryStorage();
const TOKEN = 's3cret';

// A service that wants TOKEN on "/api/" and records what it was sent.
function service() {
  const sent = [];
  const fetch = async (path, init) => {
    const token = new Headers(init?.headers).get('x-tokenwarden-token');
    sent.push({ path, token, headers: init?.headers });
    const refused = path.startsWith('/api/') && token !== TOKEN;
    return new Response(refused ? '{"error":"unauthorized"}' : '{}', { status: refused ? 401 : 200 });
  };
  return { fetch, sent };
}

beforeEach(() => storage.clear());

test('a refusal asks once for all requests refused meanwhile, then every request carries the token', async () => {
  const { fetch, sent } = service();
  let questions = 0;
  const guarded = tokenFetch(fetch, async () => {
    questions += 1;
    return ` ${TOKEN} `;
  });
  const replies = await Promise.all(['/api/pricing', '/api/reports', '/api/update/status'].map((p) => guarded(p)));
  assert.deepEqual(replies.map((r) => r.status), [200, 200, 200]);
  assert.equal(questions, 1);
  assert.equal(storage.getItem(ACCESS_TOKEN_KEY), TOKEN);

  sent.length = 0;
  const reply = await guarded('/api/workflows', { method: 'GET', headers: { 'x-n8n-url': 'http://n8n:5678' } });
  assert.equal(reply.status, 200);
  assert.equal(questions, 1, 'a kept token needs no question');
  assert.equal(sent.length, 1);
  assert.equal(new Headers(sent[0].headers).get('x-n8n-url'), 'http://n8n:5678', 'other headers stay');
});

test('a cancelled question passes the refusal on; page files never carry the token', async () => {
  const { fetch, sent } = service();
  const guarded = tokenFetch(fetch, () => null);
  assert.equal((await guarded('/api/pricing')).status, 401);
  assert.equal(storage.getItem(ACCESS_TOKEN_KEY), null);

  storage.setItem(ACCESS_TOKEN_KEY, TOKEN);
  sent.length = 0;
  assert.equal((await guarded('/app.js')).status, 200);
  assert.equal(sent[0].token, null);
});

test('a wrong kept token is asked for again and replaced', async () => {
  storage.setItem(ACCESS_TOKEN_KEY, 'old');
  const { fetch } = service();
  const guarded = tokenFetch(fetch, () => TOKEN);
  assert.equal((await guarded('/api/pricing')).status, 200);
  assert.equal(storage.getItem(ACCESS_TOKEN_KEY), TOKEN);
});

test('a request refused after the question was answered takes the new token without asking again', async () => {
  const { fetch } = service();
  let release;
  const late = new Promise((resolve) => (release = resolve));
  // Sent with no token before the question, its refusal arrives after the answer.
  const slowService = async (path, init) => {
    const reply = await fetch(path, init);
    if (path === '/api/slow') await late;
    return reply;
  };
  let questions = 0;
  const guarded = tokenFetch(slowService, async () => {
    questions += 1;
    return TOKEN;
  });
  const slow = guarded('/api/slow');
  assert.equal((await guarded('/api/me')).status, 200);
  release();
  assert.equal((await slow).status, 200);
  assert.equal(questions, 1);
});
