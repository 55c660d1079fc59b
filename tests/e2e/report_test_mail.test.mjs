// The settings dialog's test mail in real Chromium, through the real service
// to a real SMTP server on loopback: what arrives, in the page's language, the
// service's message in the page's language with the server's own words as its
// detail line, and the form tried as it stands without being saved.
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
    await toast(page, 'error', /^测试邮件发送失败：邮件没有发出去。/);
    assert.match(await page.textContent('#toast .toast-detail'), /^The mail was not sent: SMTP server replied: 550 5\.1\.1 <nobody@example\.com>: Recipient address rejected: User unknown/);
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
  await toast(page, 'error', /^测试邮件发送失败：邮件没有发出去。/);
  assert.match(await page.textContent('#toast .toast-detail'), /^The mail was not sent: SMTP: Failed to connect to 127\.0\.0\.1 port \d+/);
  assert.equal(await page.locator('#btn-rs-test').innerText(), '✉️ 发送测试邮件');
  await page.keyboard.press('Escape');
  await page.click('#btn-lang');
  await openDialog(page);
  await sendTest(page, port, 'team@example.com');
  await toast(page, 'error', /^Test email failed: The mail was not sent: SMTP: Failed to connect/);
  assert.equal(await page.locator('#toast .toast-detail').count(), 0);
  await page.close();
});

const storedSettings = (page) => page.evaluate(async () => (await fetch('/api/report-settings')).json());

// Runs `steps(page, smtp)` on the page with the settings dialog open and an
// SMTP server listening; both are closed afterwards.
async function inDialogWithSmtp(steps) {
  const smtp = await startSmtpServer({});
  try {
    const page = await fixture.open(connection);
    await page.locator('#state-error:not(.hidden)').waitFor();
    await openDialog(page);
    await steps(page, smtp);
    await page.close();
  } finally {
    await smtp.stop();
  }
}

test('the test mail sends the form as it stands and stores nothing; Cancel keeps the stored settings', () => inDialogWithSmtp(async (page, smtp) => {
  await sendTest(page, smtp.port, 'team@example.com');
  await toast(page, 'success', '✉️ 测试邮件已发送');
  assert.deepEqual(smtp.received()[0].rcptTos, ['team@example.com']);
  assert.equal((await storedSettings(page)).smtp.host, '', 'a sent test stores nothing');
  // A typed password is tried (this server offers no login, so the mail fails) and not kept.
  await page.fill('#rs-smtp-user', 'me@tokenwarden.test');
  await page.fill('#rs-smtp-pass', 'typed secret');
  await clearToast(page);
  await page.click('#btn-rs-test');
  await toast(page, 'error', /^测试邮件发送失败：邮件没有发出去。/);
  await page.click('#modal-report-settings .modal-actions [data-close-report-settings]');
  const kept = await storedSettings(page);
  assert.equal(kept.recipient, '');
  assert.equal(kept.smtp.host, '');
  assert.equal(kept.smtp.pass, '');
  assert.equal(kept.email.provider, '');
}));

test('without a recipient the page asks in its own dialog; closing it sends nothing', () => inDialogWithSmtp(async (page, smtp) => {
  page.on('dialog', () => assert.fail('no browser prompt'));
  await sendTest(page, smtp.port, '');
  await page.locator('#modal-recipient:not(.hidden)').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'recipient-input');
  await page.click('#modal-recipient .btn.ghost[data-close-recipient]');
  assert.equal(await page.isVisible('#modal-report-settings'), true);
  assert.equal(await page.isEnabled('#btn-rs-test'), true);

  await page.click('#btn-rs-test');
  await page.fill('#recipient-input', 'asked@example.com');
  await page.press('#recipient-input', 'Enter');
  await toast(page, 'success', '✉️ 测试邮件已发送');
  assert.equal(smtp.received().length, 1);
  assert.deepEqual(smtp.received()[0].rcptTos, ['asked@example.com']);
  assert.equal(await page.isHidden('#modal-recipient'), true);
}));

test('a sender left in the hidden field of another transport does not stop saving', () => inDialogWithSmtp(async (page, smtp) => {
  await page.selectOption('#rs-email-provider', 'resend');
  await page.fill('#rs-email-from', 'not-an-address');
  await page.selectOption('#rs-email-provider', 'smtp');
  assert.equal(await page.isHidden('#rs-email-from'), true);
  await page.fill('#rs-smtp-host', '127.0.0.1');
  await page.fill('#rs-smtp-port', String(smtp.port));
  await page.fill('#rs-smtp-from', 'reports@tokenwarden.test');
  await clearToast(page);
  await page.click('#btn-rs-save');
  await toast(page, 'success', '💾 设置已保存');
  const kept = await storedSettings(page);
  assert.equal(kept.email.provider, 'smtp');
  assert.equal(kept.smtp.host, '127.0.0.1');

  // The field counts again once its transport is chosen: the page says so first.
  await openDialog(page);
  await page.selectOption('#rs-email-provider', 'resend');
  await page.fill('#rs-email-from', 'not-an-address');
  await page.fill('#rs-email-apikey', 're_key');
  await clearToast(page);
  await page.click('#btn-rs-save');
  await toast(page, 'error', '发件人邮箱格式不对');
  assert.equal((await storedSettings(page)).email.provider, 'smtp');
}));
