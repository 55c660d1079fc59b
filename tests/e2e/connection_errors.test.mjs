// A connection n8n refuses, in real Chromium through the real backend: the
// dialog stays open with the reason in the page's language and n8n's own words
// only as a detail line, nothing is stored, and a corrected key goes through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { usePage } from './page_fixture.mjs';
import { saveScreenshot } from '../support/browser.mjs';

const fixture = usePage();
const GOOD_KEY = 'right-key';

// n8n's public API as far as a connection check goes: 401 for any other key.
let n8n;
let n8nUrl;
before(async () => {
  n8n = createServer((req, res) => {
    res.writeHead(req.headers['x-n8n-api-key'] === GOOD_KEY ? 200 : 401, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(req.headers['x-n8n-api-key'] === GOOD_KEY ? { data: [], nextCursor: null } : { message: 'unauthorized' }));
  });
  await new Promise((resolve) => n8n.listen(0, '127.0.0.1', resolve));
  n8nUrl = `http://127.0.0.1:${n8n.address().port}`;
});
after(async () => {
  await new Promise((resolve) => n8n.close(resolve));
});

const storedList = (page) => page.evaluate(() => localStorage.getItem('n8n_instances.v1'));

async function tryKey(page, key) {
  await page.fill('#input-n8n-url', n8nUrl);
  await page.fill('#input-n8n-api', key);
  await page.click('#btn-save-settings');
}

test('a refused key keeps the dialog open with the reason in the page language', async () => {
  const texts = {
    zh: 'n8n 拒绝了这个 API Key：请检查 Key 是否填对、是否过期或被删除。',
    en: 'n8n refused this API key: check that it is typed correctly and has not expired or been deleted.',
  };
  for (const [lang, width] of [['zh', 1280], ['en', 1280], ['zh', 900], ['en', 900], ['zh', 520], ['en', 520]]) {
    const text = texts[lang];
    const page = await fixture.open({ lang }, { width, height: 800 });
    await page.locator('#modal-settings:not(.hidden)').waitFor();
    await tryKey(page, 'wrong-key');
    await page.locator('#settings-error:not(.hidden)').waitFor();
    assert.equal(await page.isVisible('#modal-settings'), true);
    assert.equal(await page.textContent('#settings-error-text'), text);
    const detail = await page.textContent('#settings-error-detail');
    assert.match(detail, new RegExp(`^n8n at ${n8nUrl.replace(/\./g, '\\.')} refused the API key \\(401\\): unauthorized$`));
    assert.equal(await storedList(page), null, 'nothing is stored');
    // The reason is in view, inside the dialog, near its buttons.
    const [box, save] = await Promise.all(['#settings-error', '#btn-save-settings'].map((s) => page.$eval(s, (el) => el.getBoundingClientRect().toJSON())));
    assert.ok(box.bottom <= save.top && box.top >= 0 && save.bottom <= 800, `${lang} ${width}: error at ${box.top}-${box.bottom}, save at ${save.top}`);
    await saveScreenshot(page, `connection-refused-${lang}-${width}`);

    await tryKey(page, GOOD_KEY);
    await page.locator('#modal-settings.hidden').waitFor({ state: 'attached' });
    assert.match(await storedList(page), /right-key/);
    await page.click('#btn-settings');
    assert.equal(await page.isHidden('#settings-error'), true, 'a new opening starts clean');
    await page.close();
  }
});

test('the Chinese page shows the service\'s own message in Chinese, its English only as detail', async () => {
  const page = await fixture.open({}, { width: 1280, height: 800 });
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  await page.keyboard.press('Escape');
  // No recipient and no mail set up: the service's refusal, in the page's language.
  await page.click('#btn-test-email');
  await page.locator('#modal-recipient:not(.hidden)').waitFor();
  await page.click('#btn-recipient-send');
  await page.locator('#toast.show.error').waitFor();
  assert.equal(await page.textContent('#toast'), '测试邮件发送失败：没有收件人：请填写一个，或在报告设置里保存收件人。');
  await page.close();
});
