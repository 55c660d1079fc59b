// The settings dialog's test mail in real Chromium, through the real service
// to a real SMTP server on loopback: what arrives, in the page's language, and
// the service's own words when the server refuses or nothing listens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { startSmtpServer } from '../support/smtp_server.mjs';
import { freePort } from '../support/backend.mjs';

const fixture = usePage();
const UNREACHABLE_N8N = 'http://127.0.0.1:9';
const REFUSED = 'nobody@example.com';
const connection = { 'n8n_instances.v1': JSON.stringify([{ name: 'lab', url: UNREACHABLE_N8N, key: 'instance-key' }]) };

const toast = (page, kind, hasText) => page.locator(`#toast.show.${kind}`, { hasText }).waitFor();
// Takes the toast off the screen, so that the next one is seen to come.
const clearToast = (page) => page.evaluate(() => document.getElementById('toast').replaceChildren());

async function openDialog(page) {
  await page.click('#btn-report-settings');
  await page.locator('#modal-report-settings:not(.hidden)').waitFor();
}

// Fills the SMTP transport (plain, which the service allows on loopback only)
// and the recipient, then presses the test button.
async function sendTest(page, port, recipient) {
  await page.selectOption('#rs-email-provider', 'smtp');
  await page.fill('#rs-smtp-host', '127.0.0.1');
  await page.fill('#rs-smtp-port', String(port));
  await page.fill('#rs-smtp-from', 'reports@tokenwarden.test');
  await page.fill('#rs-recipient', recipient);
  await clearToast(page);
  await page.click('#btn-rs-test');
}

test('the test mail reaches the SMTP server in the page language; a refused recipient is told as the server said', async () => {
  const smtp = await startSmtpServer({ refuse: REFUSED });
  try {
    const page = await fixture.open(connection);
    await page.locator('#state-error:not(.hidden)').waitFor();
    await openDialog(page);
    await sendTest(page, smtp.port, 'team@example.com');
    await toast(page, 'success', '✉️ 测试邮件已发送');
    let received = smtp.received();
    assert.equal(received.length, 1);
    assert.deepEqual(received[0].rcptTos, ['team@example.com']);
    assert.equal(received[0].headers.Subject, 'Tokenwarden 测试邮件');
    assert.equal(received[0].tls, false);
    assert.equal(await page.locator('#modal-report-settings').isVisible(), true);

    await sendTest(page, smtp.port, REFUSED);
    await toast(page, 'error', /^测试邮件发送失败：The mail was not sent: SMTP server replied: 550 5\.1\.1 <nobody@example\.com>: Recipient address rejected: User unknown/);
    assert.equal(smtp.received().length, 1);
    assert.equal(await page.locator('#btn-rs-test').isEnabled(), true);

    // In English the saved settings carry the language, and the mail is written in it.
    await page.click('#modal-report-settings .modal-actions [data-close-report-settings]');
    await page.click('#btn-lang');
    await openDialog(page);
    await sendTest(page, smtp.port, 'team@example.com');
    await toast(page, 'success', '✉️ Test email sent');
    received = smtp.received();
    assert.equal(received.length, 2);
    assert.equal(received[1].headers.Subject, 'Tokenwarden test email');
    await page.close();
  } finally {
    await smtp.stop();
  }
});

test('with nothing listening the error toast names the failed connection', async () => {
  const port = await freePort();
  const page = await fixture.open(connection);
  await page.locator('#state-error:not(.hidden)').waitFor();
  await openDialog(page);
  await sendTest(page, port, 'team@example.com');
  await toast(page, 'error', /^测试邮件发送失败：The mail was not sent: SMTP: Failed to connect to 127\.0\.0\.1 port \d+/);
  assert.equal(await page.locator('#btn-rs-test').innerText(), '✉️ 发送测试邮件');
  await page.close();
});
