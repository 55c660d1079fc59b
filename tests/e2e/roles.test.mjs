// People with roles, in real Chromium against the real service: a person added
// with `tokenwarden-server users add` opens the page with their own token, sees
// their name and role, and finds no control their role may not use; what the
// page would send anyway is refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { SERVER_BIN, startBackend } from '../support/backend.mjs';
import { startBrowser } from '../support/browser.mjs';

let backend, browser;
const tokens = {};

function addPerson(name, role) {
  const out = execFileSync(SERVER_BIN, ['users', 'add', name, '--role', role], {
    env: { ...process.env, DASHBOARD_DATA_DIR: join(backend.dataDir, 'data') },
    encoding: 'utf8',
  });
  return out.match(/tw_[A-Za-z0-9_-]{43}/)[0];
}

before(async () => {
  backend = await startBackend({ env: { TOKENWARDEN_TOKEN: 'e2e-service-token' } });
  tokens.viewer = addPerson('vi', 'viewer');
  tokens.editor = addPerson('ed', 'editor');
  browser = await startBrowser();
});
after(async () => {
  await browser?.stop();
  await backend?.stop();
});

async function openAs(token) {
  const page = await browser.context.newPage();
  await page.addInitScript((t) => localStorage.setItem('access_token.v1', t), token);
  const me = page.waitForResponse((r) => r.url().endsWith('/api/me'));
  await page.goto(backend.url + '/');
  assert.equal((await me).status(), 200);
  await page.waitForFunction(() => !document.getElementById('caller-chip').hidden);
  return page;
}

const shown = (page, selector) =>
  page.evaluate((s) => getComputedStyle(document.querySelector(s)).display !== 'none', selector);

test('a viewer sees their name and role, no write control, and a write is refused', async () => {
  const page = await openAs(tokens.viewer);
  assert.equal(await page.textContent('#caller-chip'), '👤 vi · 查看者');
  for (const control of ['#btn-pricing-save', '#btn-review-confirm', '#btn-gen-report', '#btn-rs-save', '#btn-guard-add']) {
    assert.equal(await shown(page, control), false, control);
  }
  for (const control of ['#btn-history', '#btn-pricing', '#btn-save-settings']) {
    assert.equal(await shown(page, control), true, control);
  }
  const status = await page.evaluate(async () => {
    const res = await fetch('/api/pricing', { method: 'PUT', body: '{}', headers: { 'Content-Type': 'application/json' } });
    return [res.status, (await res.json()).error];
  });
  assert.deepEqual(status, [403, 'forbidden_role']);
  await page.close();
});

test('an editor keeps the editing controls but not the admin ones', async () => {
  const page = await openAs(tokens.editor);
  assert.equal(await page.textContent('#caller-chip'), '👤 ed · 编辑者');
  assert.equal(await shown(page, '#btn-pricing-save'), true);
  assert.equal(await shown(page, '#btn-rs-save'), false);
  assert.equal(await shown(page, '#btn-instance-new'), false);
  await page.close();
});
