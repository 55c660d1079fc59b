import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { freePort } from '../support/backend.mjs';

const fixture = usePage();

function stored(page) {
  return page.evaluate(() => ({
    list: JSON.parse(localStorage.getItem('n8n_instances.v1') || 'null'),
    active: localStorage.getItem('n8n_active_instance.v1'),
    url: localStorage.getItem('n8n_url'),
    key: localStorage.getItem('n8n_api'),
  }));
}

// Saves the connection dialog and returns the workflow request it caused.
async function saveAndCatchRequest(page) {
  const request = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/workflows');
  await page.click('#btn-save-settings');
  return (await request).headers();
}

async function fillDialog(page, { name, url, key }) {
  await page.fill('#input-instance-name', name);
  await page.fill('#input-n8n-url', url);
  await page.fill('#input-n8n-api', key);
}

test('instances are added, switched and deleted, and each request uses the active one', async () => {
  const page = await fixture.open();
  const [portA, portB] = [await freePort(), await freePort()];
  const urlA = `http://127.0.0.1:${portA}`;
  const urlB = `http://127.0.0.1:${portB}`;
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  assert.equal(await page.inputValue('#input-n8n-url'), 'http://127.0.0.1:5678');
  assert.deepEqual(await page.$$eval('#input-instance-select option', (o) => o.map((x) => [x.value, x.text])), [['-1', '新实例']]);
  assert.equal(await page.isHidden('#btn-instance-delete'), true);

  await fillDialog(page, { name: '', url: urlA + '///', key: ' keyA ' });
  let headers = await saveAndCatchRequest(page);
  assert.equal(headers['x-n8n-url'], urlA);
  assert.equal(headers['x-n8n-api-key'], 'keyA');
  assert.deepEqual(await stored(page), {
    list: [{ name: '127.0.0.1', url: urlA, key: 'keyA' }], active: '0', url: urlA, key: 'keyA',
  });

  await page.click('#btn-settings');
  await page.click('#btn-instance-new');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'input-instance-name');
  await fillDialog(page, { name: 'lab', url: urlB, key: 'keyB' });
  headers = await saveAndCatchRequest(page);
  assert.equal(headers['x-n8n-url'], urlB);
  assert.equal((await stored(page)).active, '1');

  await page.click('#btn-settings');
  assert.deepEqual(await page.$$eval('#input-instance-select option', (o) => o.map((x) => x.text)),
    ['127.0.0.1 — 127.0.0.1', 'lab — 127.0.0.1']);
  await page.selectOption('#input-instance-select', '0');
  assert.equal(await page.inputValue('#input-n8n-url'), urlA);
  assert.equal((await stored(page)).active, '1', 'choosing alone does not switch');
  headers = await saveAndCatchRequest(page);
  assert.equal(headers['x-n8n-url'], urlA);
  assert.equal((await stored(page)).active, '0');

  await page.click('#btn-settings');
  await page.selectOption('#input-instance-select', '1');
  page.once('dialog', (dialog) => dialog.dismiss());
  await page.click('#btn-instance-delete');
  assert.equal((await stored(page)).list.length, 2, 'declined confirmation keeps the instance');

  page.once('dialog', (dialog) => {
    assert.equal(dialog.message(), '删除这个实例连接？');
    dialog.accept();
  });
  await page.click('#btn-instance-delete');
  let after = await stored(page);
  assert.deepEqual(after.list.map((i) => i.url), [urlA]);
  assert.equal(after.active, '0');

  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#btn-instance-delete');
  after = await stored(page);
  assert.deepEqual(after, { list: [], active: '0', url: null, key: null });
  assert.deepEqual(await page.$$eval('#input-instance-select option', (o) => o.map((x) => x.text)), ['新实例']);
  assert.equal(await page.inputValue('#input-n8n-url'), 'http://127.0.0.1:5678');
  assert.equal(await page.inputValue('#input-n8n-api'), '');
  await page.close();
});

test('a failing backend call shows an error toast with the backend\'s message', async () => {
  const page = await fixture.open();
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  await fillDialog(page, { name: 'gone', url: `http://127.0.0.1:${await freePort()}`, key: 'k' });
  const reply = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/workflows');
  await page.click('#btn-save-settings');
  const response = await reply;
  assert.ok(response.status() >= 400);
  const { message, error } = await response.json();
  const toast = page.locator('#toast.show.error');
  await toast.waitFor();
  // The service's message in the page's language, its original words as the detail line.
  const [first, detail] = message.split('\n');
  assert.equal(await toast.textContent(), '连接 n8n 失败：' + first + detail);
  assert.equal(await page.textContent('#toast .toast-detail'), detail);
  assert.match(detail, /^Cannot reach n8n at /);
  assert.equal(await page.isVisible('#state-error'), true);
  assert.equal(await page.getAttribute('#conn-chip', 'class'), 'conn-chip is-bad');
  assert.equal(await page.textContent('#conn-text'), '连接失败');
  await page.close();
});

test('invalid connection input is refused with a toast and nothing is stored', async () => {
  const page = await fixture.open();
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  const cases = [
    ['ftp://n8n.example.com', 'k', 'n8n URL 协议要用 http/https'],
    ['n8n.example.com', 'k', 'n8n URL 格式不对，要带 http/https'],
    ['http://127.0.0.1:5678', '', 'URL 和 API Key 都要填哦'],
  ];
  for (const [url, key, message] of cases) {
    await fillDialog(page, { name: '', url, key });
    await page.click('#btn-save-settings');
    assert.equal(await page.textContent('#toast.show.error'), message);
  }
  assert.equal((await stored(page)).list, null);
  assert.equal(await page.isVisible('#modal-settings'), true);

  await page.click('#btn-toggle-key');
  assert.equal(await page.getAttribute('#input-n8n-api', 'type'), 'text');
  assert.equal(await page.textContent('#btn-toggle-key'), '🙈 隐藏');
  await page.click('#btn-toggle-key');
  assert.equal(await page.getAttribute('#input-n8n-api', 'type'), 'password');
  assert.equal(await page.textContent('#btn-toggle-key'), '👁 显示');
  await page.close();
});
