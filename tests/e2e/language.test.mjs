import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, staticTexts } from './page_fixture.mjs';

const fixture = usePage();
const CONNECTED = (url) => ({
  'n8n_instances.v1': JSON.stringify([{ name: 'lab', url, key: 'k' }]),
  'n8n_active_instance.v1': '0',
});

test('with "en" stored, every static text is English before the first request', async () => {
  const page = await fixture.browser.context.newPage();
  page.setDefaultTimeout(10000);
  await page.goto(fixture.backend.url + '/api/pricing/base');
  await page.evaluate((items) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    localStorage.setItem('lang', 'en');
  }, CONNECTED('http://127.0.0.1:9'));
  // Hold the first backend request until the document has been read.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const firstRequest = new Promise((resolve) => {
    page.route('**/api/**', async (route) => {
      resolve(route.request().url());
      await held;
      await route.continue();
    });
  });
  await page.goto(fixture.backend.url + '/');
  assert.match(await firstRequest, /\/api\//);
  const seen = await page.evaluate(() => ({
    title: document.title,
    range: document.querySelector('.range-row label').textContent,
    sortTitle: document.querySelector('th[data-sort="runs"]').title,
    search: document.getElementById('search-input').placeholder,
    lang: document.getElementById('btn-lang').textContent,
    collapse: document.querySelector('.collapse-btn').textContent,
  }));
  assert.deepEqual(seen, {
    title: 'Tokenwarden · Cost Console',
    range: 'Stats range',
    sortTitle: 'Click to sort by runs',
    search: 'Search workflows, agents, models, accounts… try gpt-4o',
    lang: '🌐 中文',
    collapse: 'Collapse ▾',
  });
  const texts = await staticTexts(page);
  assert.ok(!texts.some((text) => text === '统计范围' || text === '丢弃全部'), 'no Chinese left');
  release();
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await page.close();
});

test('switching to English and back restores every static text, title and placeholder', async () => {
  const page = await fixture.openIdle({ lang: 'xx' });
  assert.equal(await page.textContent('#input-instance-select option'), '新实例');
  const chinese = await staticTexts(page);
  await page.click('#btn-lang');
  const english = await staticTexts(page);
  assert.notDeepEqual(english, chinese);
  assert.ok(english.includes('placeholder:Filter pricing rows…'));
  assert.ok(english.includes('title:Price table'));
  assert.ok(english.includes('placeholder:Password (blank = keep the saved one)'));
  // The language button names both languages on purpose.
  const chineseLeft = english.filter((text) => /^(title|placeholder):.*[\u4e00-\u9fff]/.test(text) && text !== 'title:Language / 语言');
  assert.deepEqual(chineseLeft, [], 'no Chinese title or placeholder in the English page');
  assert.equal(await page.evaluate(() => localStorage.getItem('lang')), 'en');
  await page.click('#btn-lang');
  assert.deepEqual(await staticTexts(page), chinese);
  assert.equal(await page.evaluate(() => localStorage.getItem('lang')), 'zh');
  assert.equal(await page.getAttribute('#btn-lang', 'aria-label'), 'Switch language', 'aria labels never change');
  await page.close();
});

test('a stored "EN" is not English', async () => {
  const page = await fixture.open({ lang: 'EN' });
  assert.equal(await page.textContent('#btn-lang'), '🌐 EN');
  assert.equal(await page.textContent('.range-row label'), '统计范围');
  await page.close();
});
