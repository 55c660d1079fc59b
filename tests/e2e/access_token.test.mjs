// Web mode behind an access token, in real Chromium against the real service:
// the page asks once for the token, keeps it, and then every API call works.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startBackend } from '../support/backend.mjs';
import { startBrowser } from '../support/browser.mjs';

const TOKEN = 'e2e-access-token';
let backend, browser;

before(async () => {
  backend = await startBackend({ env: { TOKENWARDEN_TOKEN: TOKEN } });
  browser = await startBrowser();
});
after(async () => {
  await browser?.stop();
  await backend?.stop();
});

test('the page asks once for the token, keeps it, and its API calls then pass', async () => {
  const page = await browser.context.newPage();
  const questions = [];
  page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    dialog.accept(TOKEN);
  });
  const priced = page.waitForResponse((r) => r.url().endsWith('/api/pricing') && r.status() === 200);
  await page.goto(backend.url + '/');
  await priced;
  assert.deepEqual(questions, ['这个 Tokenwarden 需要访问令牌，请输入：']);
  assert.equal(await page.evaluate(() => localStorage.getItem('access_token.v1')), TOKEN);

  const refused = [];
  page.on('response', (r) => r.status() === 401 && refused.push(r.url()));
  const pricedAgain = page.waitForResponse((r) => r.url().endsWith('/api/pricing') && r.status() === 200);
  await page.reload();
  await pricedAgain;
  assert.equal(questions.length, 1, 'a kept token is not asked for again');
  assert.deepEqual(refused, []);
});
