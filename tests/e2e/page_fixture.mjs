// One real backend and one Chromium per test file; each test opens the page
// with the local storage it needs. options.backend: what startBackend takes
// (its environment, a models file).
import { before, after } from 'node:test';
import { startBackend } from '../support/backend.mjs';
import { startBrowser } from '../support/browser.mjs';

export function usePage(options = {}) {
  const fixture = { backend: null, browser: null };
  before(async () => {
    fixture.backend = await startBackend(options.backend);
    try {
      fixture.browser = await startBrowser();
    } catch (error) {
      await fixture.backend.stop();
      throw error;
    }
  });
  after(async () => {
    await fixture.browser?.stop();
    await fixture.backend?.stop();
  });

  // Opens the dashboard with exactly `storage` in local storage; stored
  // before any page script runs (set from a same-origin JSON document).
  // `prepare(page)` runs before the first navigation (routes, clock).
  fixture.open = async (storage = {}, { width = 1280, height = 900, prepare } = {}) => {
    const page = await fixture.browser.context.newPage();
    if (prepare) await prepare(page);
    page.setDefaultTimeout(10000);
    await page.setViewportSize({ width, height });
    await page.goto(fixture.backend.url + '/api/pricing/base');
    await page.evaluate((items) => {
      localStorage.clear();
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    }, storage);
    await page.goto(fixture.backend.url + '/');
    return page;
  };

  // Opens the dashboard without a stored connection and waits until start-up
  // has asked for one and drawn what its other requests brought (the guards
  // may answer after the dialog opened), then closes that dialog.
  fixture.openIdle = async (storage = {}, size = {}) => {
    const page = await fixture.open(storage, size);
    await page.locator('#modal-settings:not(.hidden)').waitFor();
    await page.waitForLoadState('networkidle');
    await page.keyboard.press('Escape');
    return page;
  };
  return fixture;
}

// Every static text of the document as the user sees it: collapsed text
// nodes (outside scripts), titles and placeholders, in document order.
export function staticTexts(page) {
  return page.evaluate(() => {
    const texts = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
      const node = walker.currentNode;
      if (node.parentElement.closest('script')) continue;
      const text = node.nodeValue.replace(/\s+/g, ' ').trim();
      if (text) texts.push(text);
    }
    for (const el of document.querySelectorAll('[title]')) texts.push('title:' + el.title);
    for (const el of document.querySelectorAll('[placeholder]')) texts.push('placeholder:' + el.placeholder);
    return texts;
  });
}
