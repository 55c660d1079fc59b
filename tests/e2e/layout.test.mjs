import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { saveScreenshot } from '../support/browser.mjs';

const fixture = usePage();

test('a folded panel stays folded after a reload and unfolds on click', async () => {
  const page = await fixture.openIdle({ 'collapse:runway': '1' });
  const button = page.locator('[data-collapse-key="runway"]');
  assert.equal(await page.isHidden('#runway-body'), true);
  assert.equal(await button.textContent(), '展开 ▸');
  assert.equal(await button.getAttribute('aria-expanded'), 'false');
  await button.click();
  assert.equal(await page.isVisible('#runway-body'), true);
  assert.equal(await button.textContent(), '收起 ▾');
  assert.equal(await page.evaluate(() => localStorage.getItem('collapse:runway')), '0');

  await page.locator('[data-collapse-key="reports"]').click();
  await page.reload();
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  assert.equal(await page.isHidden('#reports-body'), true);
  assert.equal(await page.isVisible('#runway-body'), true);
  await page.close();
});

test('Escape closes every open dialog; a backdrop click closes one, a click inside does not', async () => {
  const page = await fixture.openIdle();
  const open = (ids) => page.evaluate((list) => list.forEach((id) => document.getElementById(id).classList.remove('hidden')), ids);
  const visible = () => page.$$eval('.modal-overlay:not(.hidden)', (els) => els.map((el) => el.id));

  await open(['modal-review', 'modal-pricing']);
  assert.deepEqual(await visible(), ['modal-review', 'modal-pricing']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await visible(), []);

  await open(['modal-pricing']);
  await page.click('#modal-pricing .price-table th');
  assert.deepEqual(await visible(), ['modal-pricing']);
  await page.mouse.click(5, 5);
  assert.deepEqual(await visible(), []);

  await page.click('#btn-settings');
  await page.click('#modal-settings [data-close-settings].btn');
  await open(['modal-report-settings']);
  await page.click('#modal-report-settings .modal-head [data-close-report-settings]');
  assert.deepEqual(await visible(), []);
  await page.close();
});

test('switches start in their fixed states and flip by click, Space and Enter', async () => {
  const page = await fixture.openIdle();
  const checked = (id) => page.getAttribute(id, 'aria-checked');
  assert.equal(await checked('#toggle-expensive'), 'false');
  assert.equal(await page.getAttribute('#toggle-expensive', 'class'), 'toggle');
  await page.click('#toggle-expensive');
  assert.equal(await checked('#toggle-expensive'), 'true');
  assert.match(await page.getAttribute('#toggle-expensive', 'class'), /\bon\b/);
  await page.focus('#toggle-hide-disabled');
  await page.keyboard.press('Space');
  assert.equal(await checked('#toggle-hide-disabled'), 'false');
  await page.keyboard.press('Enter');
  assert.equal(await checked('#toggle-hide-disabled'), 'true');
  await page.close();
});

// A table row as the table renders it: cells carry their column name.
async function showOneRow(page) {
  await page.evaluate(() => {
    document.getElementById('agent-table-body').innerHTML =
      '<tr><td data-label="Workflow">Daily digest</td><td data-label="Agent">Writer</td>' +
      '<td data-label="账号 / Provider"><div class="row-context">Daily digest · Writer</div>OpenAI</td>' +
      '<td data-label="Model">gpt-4o</td><td data-label="运行" class="num">12</td>' +
      '<td data-label="Token" class="num">1.2k</td><td data-label="预计 $" class="num">$0.40</td>' +
      '<td data-label="等级">Flagship</td><td class="nolabel"></td></tr>';
    document.getElementById('state-setup').classList.add('hidden');
    document.getElementById('table-area').classList.remove('hidden');
  });
}

function tableLayout(page) {
  return page.evaluate(() => {
    const cell = document.querySelector('#agent-table-body td');
    return {
      head: getComputedStyle(document.querySelector('#agent-table thead')).display,
      cell: getComputedStyle(cell).display,
      caption: getComputedStyle(cell, '::before').content,
      context: getComputedStyle(document.querySelector('.row-context')).display,
      lastCaption: getComputedStyle(document.querySelector('td.nolabel'), '::before').content,
    };
  });
}

test('at 760 px the table shows as cards with captions, at 761 px as a table', async () => {
  const page = await fixture.openIdle({}, { width: 760, height: 800 });
  await showOneRow(page);
  assert.deepEqual(await tableLayout(page), {
    head: 'none', cell: 'block', caption: '"Workflow"', context: 'block', lastCaption: 'none',
  });
  await saveScreenshot(page, 'table-as-cards-760');
  await page.setViewportSize({ width: 761, height: 800 });
  assert.deepEqual(await tableLayout(page), {
    head: 'table-header-group', cell: 'table-cell', caption: 'none', context: 'none', lastCaption: 'none',
  });
  await page.close();
});

test('with reduced motion the mascot, state emoji and spinner stand still; the antenna still blinks', async () => {
  const page = await fixture.open();
  const animations = () => page.evaluate(() => ({
    mascot: getComputedStyle(document.querySelector('.bot')).animationName,
    antenna: getComputedStyle(document.querySelector('.bot .antenna')).animationName,
    emoji: getComputedStyle(document.querySelector('.state-emoji')).animationName,
    spinner: getComputedStyle(document.querySelector('.spinner')).animationName,
    sleeping: getComputedStyle(document.querySelector('.tl-empty-bot')).animationName,
  }));
  assert.deepEqual(await animations(), { mascot: 'bob', antenna: 'blink', emoji: 'bob', spinner: 'spin', sleeping: 'sway' });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  assert.deepEqual(await animations(), { mascot: 'none', antenna: 'blink', emoji: 'none', spinner: 'none', sleeping: 'none' });
  await page.close();
});

test('the summary cards keep their height when values arrive', async () => {
  const page = await fixture.open();
  const height = () => page.evaluate(() => document.querySelector('.cards').getBoundingClientRect().height);
  const before = await height();
  await page.evaluate(() => {
    document.getElementById('sum-runs').textContent = '12,345';
    document.getElementById('sum-runs-d').textContent = '↑ 12% vs previous period';
    document.getElementById('spark-runs').innerHTML = '<i class="sb" style="height:40%"></i><i class="sb peak" style="height:100%"></i>';
  });
  assert.equal(await height(), before);
  assert.ok(before >= 196);
  await page.close();
});
