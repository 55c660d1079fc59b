// The page under the content security policy the backend serves it with (the
// shell serves the same one): it starts and draws with no violation, and the
// policy holds inline script back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';

const fixture = usePage();

test('the page runs under its policy with no violation, and inline script is refused', async () => {
  const messages = [];
  const page = await fixture.open({}, {
    prepare: (p) => p.on('console', (message) => messages.push(message.text())),
  });
  const response = await page.goto(fixture.backend.url + '/');
  assert.match(response.headers()['content-security-policy'], /^default-src 'none'; script-src 'self';/);
  await page.locator('#modal-settings:not(.hidden)').waitFor();
  await page.keyboard.press('Escape');
  await page.click('#btn-pricing');
  await page.locator('#modal-pricing:not(.hidden)').waitFor();
  assert.deepEqual(messages.filter((text) => /Content Security Policy/.test(text)), []);

  const refused = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true });
        const script = document.createElement('script');
        script.textContent = 'window.__inlineRan = true;';
        document.head.append(script);
      }),
  );
  assert.equal(refused, 'script-src-elem');
  assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
  await page.close();
});
