// The report settings dialog and the mail buttons in real Chromium. The
// delivery endpoints are answered by a stand-in that keeps one settings record
// the way the service does (secrets masked, blank keeps) and records every
// request, so that each test sees exactly what the page sent and when.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { agentWorkflow } from '../page/support/agent_workflow.js';
import { saveScreenshot } from '../support/browser.mjs';

const fixture = usePage();
const UNREACHABLE_N8N = 'http://127.0.0.1:9';
const connection = (url, key) => ({ 'n8n_instances.v1': JSON.stringify([{ name: 'lab', url, key }]) });

const DELIVERY_PATHS = /\/api\/(report-settings|update\/status|reports\/test-email|reports\/n8n-email-setup|reports\/[^/]+\/email)$/;
const mask = (secret) => '••••••' + secret.slice(-4);

// What a service with nothing stored answers.
const BLANK = {
  enabled: false, frequency: 'monthly', time: '08:00', weekday: 1, dayOfMonth: 1, timezone: 'Asia/Singapore',
  recipient: '', budgetMonthly: 0, n8nUrl: '', n8nApiKey: '', hasSmtpPass: false,
  smtp: { host: '', port: 587, secure: false, user: '', from: '' },
  email: { provider: 'smtp', apiKey: '', from: '', domain: '', webhookUrl: '' },
};
const STORED = {
  ...BLANK, enabled: true, time: '21:30', dayOfMonth: 15, timezone: 'Europe/Berlin', recipient: 'boss@example.com',
  budgetMonthly: 12.5, n8nUrl: 'https://n8n.example.com', n8nApiKey: mask('stored-key-wxyz'), hasSmtpPass: true,
  smtp: { host: 'smtp.example.com', port: 465, secure: true, user: 'me@example.com', from: 'bills@example.com' },
  email: { provider: 'smtp', apiKey: mask('stored-api-1234'), from: '', domain: '', webhookUrl: '' },
  lastSent: { at: '2026-12-01T08:00:00Z', status: 'sent', error: '' },
};
const RELAY = {
  webhookUrl: 'http://n8n.lab/webhook/7f3c9a61-relay', activated: true, workflowUrl: 'http://n8n.lab/workflow/wf-relay',
  workflowId: 'wf-relay', credential: { id: 'g1', name: 'Gmail <me>' },
};

function deliveryStandIn({ settings = BLANK, update = { configured: false } } = {}) {
  const service = { settings: structuredClone(settings), calls: [], failures: new Map(), holds: new Map() };
  const store = (body) => {
    const kept = service.settings;
    service.settings = {
      ...body,
      n8nApiKey: body.n8nApiKey ? mask(body.n8nApiKey) : kept.n8nApiKey,
      hasSmtpPass: Boolean(body.smtp.pass) || kept.hasSmtpPass,
      smtp: { ...body.smtp, pass: undefined },
      email: { ...body.email, apiKey: body.email.apiKey ? mask(body.email.apiKey) : kept.email.apiKey },
      lastSent: kept.lastSent,
    };
    return service.settings;
  };
  const answers = {
    'GET /api/report-settings': () => service.settings,
    'PUT /api/report-settings': store,
    'GET /api/update/status': () => update,
    'POST /api/reports/test-email': () => ({ ok: true }),
    'POST /api/reports/n8n-email-setup': () => RELAY,
  };
  const answerFor = (name) => answers[name] ?? (name.endsWith('/email') ? () => ({ ok: true }) : null);

  service.install = (page) =>
    page.route(DELIVERY_PATHS, async (route) => {
      const request = route.request();
      const name = request.method() + ' ' + new URL(request.url()).pathname;
      const body = request.postData() ? request.postDataJSON() : null;
      service.calls.push({ name, body, headers: request.headers() });
      await service.holds.get(name);
      const failure = service.failures.get(name);
      const [status, reply] = failure ?? [200, answerFor(name)(body)];
      await route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(reply) });
    });
  // Holds the answers to `name` until the returned function is called.
  service.hold = (name) => {
    let release;
    service.holds.set(name, new Promise((resolve) => (release = resolve)));
    return () => {
      service.holds.delete(name);
      release();
    };
  };
  service.fail = (name, status, message) => service.failures.set(name, [status, { error: 'refused', message }]);
  service.callsTo = (name) => service.calls.filter((call) => call.name === name);
  service.arrived = async (name, count = 1) => {
    while (service.callsTo(name).length < count) await new Promise((resolve) => setTimeout(resolve, 20));
  };
  return service;
}

// The dashboard on an n8n it cannot reach: the error panel and its toast come
// first, so every later toast is the dialog's.
async function openWith(service) {
  const page = await fixture.open(connection(UNREACHABLE_N8N, 'instance-key'), { prepare: service.install });
  await page.locator('#state-error:not(.hidden)').waitFor();
  return page;
}

async function openDialog(page) {
  await page.click('#btn-report-settings');
  await page.locator('#modal-report-settings:not(.hidden)').waitFor();
}

const ROWS = ['rs-weekday-row', 'rs-day-row', 'rs-n8n-block', 'rs-smtp-block', 'rs-apikey-row', 'rs-from-row', 'rs-domain-row', 'rs-webhook-row'];
const shownRows = (page) => page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).classList.contains('hidden')), ROWS);
const value = (page, selector) => page.locator(selector).inputValue();
const text = (page, selector) => page.locator(selector).innerText();
const placeholder = (page, selector) => page.locator(selector).getAttribute('placeholder');
const toast = (page, hasText) => page.locator('#toast.show', { hasText }).waitFor();
// Takes the toast off the screen, so that the next one is seen to come.
const clearToast = (page) => page.evaluate(() => document.getElementById('toast').replaceChildren());

function formValues(page) {
  return page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('#modal-report-settings input, #modal-report-settings select')].map((control) => [
        control.id,
        control.type === 'checkbox' ? control.checked : control.value,
      ]),
    ),
  );
}

test('a fresh service: the defaults, the active connection and the update line', async () => {
  const service = deliveryStandIn({ update: { configured: true, updateAvailable: false, currentVersion: '1.1.0', pricingVersion: 3 } });
  const page = await openWith(service);
  await page.locator('#report-auto-status', { hasText: '自动报告未开启（点右侧电邮设置开启）' }).waitFor();
  await openDialog(page);
  assert.deepEqual(await formValues(page), {
    'rs-enabled': false, 'rs-frequency': 'monthly', 'rs-time': '08:00', 'rs-weekday': '1', 'rs-day': '1',
    'rs-tz': 'Asia/Singapore', 'rs-recipient': '', 'rs-budget': '', 'rs-budget-key': '', 'rs-n8n-url': UNREACHABLE_N8N, 'rs-n8n-key': 'instance-key',
    'rs-email-provider': 'resend', 'rs-email-apikey': '', 'rs-email-from': '', 'rs-email-domain': '', 'rs-webhook-url': '',
    'rs-smtp-host': '', 'rs-smtp-port': '587', 'rs-smtp-user': '', 'rs-smtp-pass': '', 'rs-smtp-from': '', 'rs-smtp-secure': false,
  });
  assert.deepEqual(await shownRows(page), ['rs-day-row', 'rs-apikey-row', 'rs-from-row']);
  assert.match(await text(page, '#rs-provider-hint'), /onboarding@resend\.dev/);
  assert.equal(await text(page, '#rs-status'), 'n8n Key: 未保存 · SMTP 密码: 未保存');
  assert.equal(await placeholder(page, '#rs-n8n-key'), 'eyJhbGciOi…');
  assert.equal(await placeholder(page, '#rs-smtp-pass'), '密码');
  assert.equal(await placeholder(page, '#rs-email-apikey'), 'API Key');
  assert.equal(await text(page, '#rs-update-status'), '当前版本: 1.1.0 · 价格库 v3');
  await saveScreenshot(page, 'report-settings-fresh');
  await page.close();
});

test('row rules follow the choices; a save sends every field, secrets blank unless typed', async () => {
  const service = deliveryStandIn({ settings: STORED });
  const page = await openWith(service);
  await page.locator('#report-auto-status', { hasText: /^自动报告已开启: 每月 21:30 → boss@example\.com · 上次: .+ \(sent\)$/ }).waitFor();
  await openDialog(page);
  assert.equal(await placeholder(page, '#rs-n8n-key'), '••••••wxyz（留空不改）');
  assert.equal(await placeholder(page, '#rs-smtp-pass'), '••••••（留空不改）');
  assert.equal(await placeholder(page, '#rs-email-apikey'), '••••••1234（留空不改）');
  assert.match(await text(page, '#rs-status'), /^n8n Key: ••••wxyz 已保存 · SMTP 密码: 已保存 · 上次: .+ · sent$/);
  assert.equal(await value(page, '#rs-n8n-key'), '');
  assert.deepEqual(await shownRows(page), ['rs-day-row', 'rs-n8n-block', 'rs-smtp-block']);

  // The time zone sits in the monthly row yet goes with every frequency.
  await page.fill('#rs-tz', 'America/New_York');
  await page.selectOption('#rs-frequency', 'weekly');
  await page.selectOption('#rs-weekday', '0');
  await page.uncheck('#rs-enabled');
  assert.deepEqual(await shownRows(page), ['rs-weekday-row', 'rs-smtp-block']);
  await page.selectOption('#rs-frequency', 'daily');
  assert.deepEqual(await shownRows(page), ['rs-smtp-block']);

  const transports = [
    ['resend', ['rs-apikey-row', 'rs-from-row'], /^Resend 发件人需已验证域名/],
    ['sendgrid', ['rs-apikey-row', 'rs-from-row'], /^SendGrid 需验证发件人或域名/],
    ['mailgun', ['rs-apikey-row', 'rs-from-row', 'rs-domain-row'], /^在 Mailgun 控制台/],
    ['brevo', ['rs-apikey-row', 'rs-from-row'], /^Brevo 在「SMTP & API」/],
    ['n8n-webhook', ['rs-webhook-row'], /^在 n8n 建 Webhook 触发/],
    ['smtp', ['rs-smtp-block'], /^$/],
  ];
  for (const [provider, rows, hint] of transports) {
    await page.selectOption('#rs-email-provider', provider);
    assert.deepEqual(await shownRows(page), rows, provider);
    assert.match(await text(page, '#rs-provider-hint'), hint, provider);
  }
  await page.fill('#rs-budget', '');
  await page.fill('#rs-smtp-port', '');
  await page.click('#btn-rs-save');
  await toast(page, '💾 设置已保存');
  assert.equal(await page.locator('#modal-report-settings').isHidden(), true);
  assert.deepEqual(service.callsTo('PUT /api/report-settings').map((call) => call.body), [
    {
      enabled: false, frequency: 'daily', time: '21:30', weekday: 0, dayOfMonth: 15, timezone: 'America/New_York',
      recipient: 'boss@example.com', budgetMonthly: 0, budgetKey: '', budgetByValue: {}, n8nUrl: 'https://n8n.example.com',
      n8nApiKey: '', smtp: { host: 'smtp.example.com', port: 587, secure: true, user: 'me@example.com', pass: '', from: 'bills@example.com' },
      email: { provider: 'smtp', apiKey: '', from: '', domain: '', webhookUrl: '' }, lang: 'zh',
    },
  ]);
  assert.equal(await text(page, '#report-auto-status'), '自动报告未开启（点右侧电邮设置开启）');

  // Reopened from the stored record; typed secrets go as typed, the password with its spaces.
  await openDialog(page);
  assert.equal(await value(page, '#rs-frequency'), 'daily');
  await page.fill('#rs-smtp-pass', 'abcd efgh ijkl mnop');
  await page.check('#rs-enabled');
  await page.fill('#rs-n8n-key', '  new-n8n-key ');
  await clearToast(page);
  await page.click('#btn-rs-save');
  await toast(page, '💾 设置已保存');
  const second = service.callsTo('PUT /api/report-settings')[1].body;
  assert.deepEqual([second.smtp.pass, second.n8nApiKey, second.email.apiKey], ['abcd efgh ijkl mnop', 'new-n8n-key', '']);
  await page.close();
});

test('per-value budgets: the key picker offers the keys seen, rows are added and removed, and an empty day stops the save', async () => {
  const service = deliveryStandIn({ settings: { ...STORED, budgetKey: 'project', budgetByValue: { acme: 25, 'Globex <GmbH>': 7.5 } } });
  const page = await fixture.open(connection(UNREACHABLE_N8N, 'instance-key'), {
    prepare: async (p) => {
      await service.install(p);
      await p.route('**/api/usage/custom-data', (route) =>
        route.fulfill({ contentType: 'application/json', body: JSON.stringify({ keys: ['region', 'customer'] }) }),
      );
    },
  });
  await page.locator('#state-error:not(.hidden)').waitFor();
  await openDialog(page);
  const options = await page.locator('#rs-budget-key option').evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [['', '不按值设上限'], ['customer', 'customer'], ['project', 'project'], ['region', 'region']]);
  assert.equal(await value(page, '#rs-budget-key'), 'project');
  const rows = () => page.locator('#rs-budget-values .budget-row').evaluateAll((all) =>
    all.map((row) => [row.querySelector('.budget-value').value, row.querySelector('.budget-cap').value]));
  assert.deepEqual(await rows(), [['acme', '25'], ['Globex <GmbH>', '7.5']]);

  await page.selectOption('#rs-budget-key', 'customer');
  await page.click('#rs-budget-values .budget-row:nth-child(1) button');
  await page.click('#btn-rs-budget-add');
  await page.locator('#rs-budget-values .budget-row:nth-child(2) .budget-value').fill('initech');
  await page.locator('#rs-budget-values .budget-row:nth-child(2) .budget-cap').fill('0');
  await page.selectOption('#rs-frequency', 'monthly');
  await page.fill('#rs-day', '');
  await page.click('#btn-rs-save');
  await toast(page, '请填写：每月几号发送');
  assert.equal(await page.locator('#rs-day').evaluate((el) => el.classList.contains('invalid') && el === document.activeElement), true);
  await page.fill('#rs-day', '3');
  assert.equal(await page.locator('#rs-day.invalid').count(), 0, 'the mark goes with the edit');
  await clearToast(page);
  await page.click('#btn-rs-save');
  await toast(page, '上限需大于 0：initech');
  assert.equal(await page.locator('#rs-budget-values .budget-row:nth-child(2) .budget-cap.invalid').count(), 1);
  assert.equal(service.callsTo('PUT /api/report-settings').length, 0);

  await page.locator('#rs-budget-values .budget-row:nth-child(2) .budget-cap').fill('12');
  await page.locator('#rs-budget-key').scrollIntoViewIfNeeded();
  await saveScreenshot(page, 'report-settings-budgets');
  await clearToast(page);
  await page.click('#btn-rs-save');
  await toast(page, '💾 设置已保存');
  const [sent] = service.callsTo('PUT /api/report-settings').map((call) => call.body);
  assert.deepEqual([sent.dayOfMonth, sent.budgetKey, sent.budgetByValue], [3, 'customer', { 'Globex <GmbH>': 7.5, initech: 12 }]);
  await page.close();
});

test('a sender without "@" is refused before any request for the mail APIs only', async () => {
  const service = deliveryStandIn();
  const page = await openWith(service);
  await openDialog(page);
  await page.selectOption('#rs-email-provider', 'sendgrid');
  await page.fill('#rs-email-from', 'reports');
  for (const button of ['#btn-rs-save', '#btn-rs-test']) {
    await clearToast(page);
    await page.click(button);
    await toast(page, '发件人邮箱格式不对');
  }
  assert.equal(await page.locator('#modal-report-settings').isVisible(), true);
  assert.deepEqual(service.calls.filter((call) => call.name !== 'GET /api/report-settings' && call.name !== 'GET /api/update/status'), []);

  // The typed sender stays in its hidden field and goes with these two.
  for (const provider of ['n8n-webhook', 'smtp']) {
    await page.selectOption('#rs-email-provider', provider);
    await clearToast(page);
    await page.click('#btn-rs-save');
    await toast(page, '💾 设置已保存');
    assert.deepEqual(service.callsTo('PUT /api/report-settings').at(-1).body.email.from, 'reports', provider);
    await openDialog(page);
  }
  await page.close();
});

test('test mail: the dialog sends its form unsaved, the panel asks in the page\'s dialog; both say how it went', async () => {
  const service = deliveryStandIn({ settings: { ...BLANK, recipient: 'boss@example.com' } });
  const page = await openWith(service);
  page.on('dialog', () => assert.fail('no browser prompt'));
  await openDialog(page);
  await page.selectOption('#rs-email-provider', 'brevo');
  await page.fill('#rs-email-apikey', 'xkeysib-1');
  await page.fill('#rs-email-from', 'bills@example.com');
  await page.fill('#rs-recipient', ' team@example.com ');
  const release = service.hold('POST /api/reports/test-email');
  await page.click('#btn-rs-test');
  await service.arrived('POST /api/reports/test-email');
  assert.equal(service.callsTo('PUT /api/report-settings').length, 0, 'nothing is saved');
  const sent = service.callsTo('POST /api/reports/test-email')[0].body;
  assert.deepEqual(Object.keys(sent), ['settings']);
  assert.equal(sent.settings.recipient, 'team@example.com');
  assert.deepEqual(sent.settings.email, { provider: 'brevo', apiKey: 'xkeysib-1', from: 'bills@example.com', domain: '', webhookUrl: '' });
  assert.equal(await page.locator('#btn-rs-test').isDisabled(), true);
  assert.equal(await text(page, '#btn-rs-test'), '发送中…');
  release();
  await toast(page, '✉️ 测试邮件已发送');
  assert.equal(await page.locator('#btn-rs-test').isEnabled(), true);
  assert.equal(await text(page, '#btn-rs-test'), '✉️ 发送测试邮件');
  assert.equal(await page.locator('#modal-report-settings').isVisible(), true);

  // A form the page refuses ends the test there.
  await page.fill('#rs-email-from', 'bills');
  await page.click('#btn-rs-test');
  await toast(page, '发件人邮箱格式不对');
  assert.equal(service.callsTo('POST /api/reports/test-email').length, 1);
  await page.click('#modal-report-settings .modal-actions [data-close-report-settings]');

  // From the panel: the page's dialog offers the stored recipient; empty sends none.
  const ask = async (reply) => {
    await page.click('#btn-test-email');
    await page.locator('#modal-recipient:not(.hidden)').waitFor();
    const offered = await page.inputValue('#recipient-input');
    if (reply === null) await page.click('#modal-recipient .modal-head [data-close-recipient]');
    else {
      await page.fill('#recipient-input', reply);
      await page.click('#btn-recipient-send');
    }
    return offered;
  };
  await clearToast(page);
  assert.equal(await ask(''), 'boss@example.com');
  await toast(page, '✉️ 测试邮件已发送');
  assert.deepEqual(service.callsTo('POST /api/reports/test-email')[1].body, {});

  await ask(null);
  assert.equal(service.callsTo('POST /api/reports/test-email').length, 2, 'a closed dialog sends nothing');
  service.fail('POST /api/reports/test-email', 502, '535 5.7.8 Authentication failed');
  await ask(' other@example.com ');
  await toast(page, '测试邮件发送失败：535 5.7.8 Authentication failed');
  assert.deepEqual(service.callsTo('POST /api/reports/test-email').slice(2).map((call) => call.body), [{ recipient: 'other@example.com' }]);
  assert.equal(await page.locator('#btn-test-email').isEnabled(), true);
  assert.equal(await text(page, '#btn-test-email'), '✉️ 发送测试邮件');
  await page.close();
});

test('the relay button creates the workflow through the page connection and fills the webhook URL', async () => {
  const service = deliveryStandIn({ settings: { ...BLANK, email: { ...BLANK.email, provider: 'n8n-webhook' } } });
  const page = await openWith(service);
  await openDialog(page);
  assert.deepEqual(await shownRows(page), ['rs-day-row', 'rs-webhook-row']);

  page.once('dialog', (dialog) => dialog.dismiss());
  await page.click('#btn-rs-create-relay');
  const release = service.hold('POST /api/reports/n8n-email-setup');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#btn-rs-create-relay');
  await service.arrived('POST /api/reports/n8n-email-setup');
  const [call] = service.callsTo('POST /api/reports/n8n-email-setup');
  assert.deepEqual([call.body, call.headers['x-n8n-url'], call.headers['x-n8n-api-key']], [{}, UNREACHABLE_N8N, 'instance-key']);
  assert.equal(await page.locator('#btn-rs-create-relay').isDisabled(), true);
  assert.equal(await text(page, '#btn-rs-create-relay'), '正在 n8n 里创建…');
  release();
  await page.locator('#rs-relay-info a').waitFor();
  assert.equal(await value(page, '#rs-webhook-url'), RELAY.webhookUrl);
  assert.equal(await text(page, '#rs-relay-info'), '转发 workflow 已创建并启用 ✓ · #wf-relay ↗ · Gmail 授权：Gmail <me>');
  const link = page.locator('#rs-relay-info a');
  assert.deepEqual([await link.getAttribute('href'), await link.getAttribute('target')], [RELAY.workflowUrl, '_blank']);
  assert.equal(await text(page, '#btn-rs-create-relay'), '🔧 用我的 n8n Gmail 授权一键创建转发 workflow');
  assert.equal(service.callsTo('PUT /api/report-settings').length, 0, 'the URL waits for a save');
  await saveScreenshot(page, 'report-settings-relay');
  await page.click('#btn-rs-save');
  await toast(page, '💾 设置已保存');
  assert.equal(service.callsTo('PUT /api/report-settings')[0].body.email.webhookUrl, RELAY.webhookUrl);

  await openDialog(page);
  assert.equal(await text(page, '#rs-relay-info'), '', 'a new opening starts without the last creation');
  service.fail('POST /api/reports/n8n-email-setup', 400, 'No Gmail credential in n8n: add one under Credentials.');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('#btn-rs-create-relay');
  await toast(page, '创建失败：No Gmail credential in n8n: add one under Credentials.');
  assert.equal(await page.locator('#btn-rs-create-relay').isEnabled(), true);
  await page.close();
});

test('onboarding step, report e-mail recipient dialog and the summary in English', async () => {
  const n8n = await startFakeN8n({
    workflows: [{ ...agentWorkflow('wf-1', [['Model', 'lmChatOpenAi', 'gpt-4o-mini']]), active: true, settings: {} }],
    credentials: [],
  });
  const service = deliveryStandIn({ settings: { ...BLANK, recipient: 'boss@example.com' } });
  const entry = { id: 'r-1', label: '2026-11', periodType: 'monthly', source: 'manual', savedAt: '2026-12-01T00:00:00Z', rangeStart: '2026-11-01T00:00:00Z', totals: { runs: 3, tokens: { total: 900 }, costEst: 0.01 } };
  try {
    const page = await fixture.open(connection(n8n.url, 'fake-key'), {
      prepare: async (p) => {
        await service.install(p);
        await p.route('**/api/reports', (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify([entry]) }));
      },
    });
    const autoStep = page.locator('#onboarding [data-onboard="auto"]');
    await autoStep.waitFor();
    assert.equal(await autoStep.innerText(), '⬜ 开启自动报告');
    await autoStep.click();
    await page.locator('#modal-report-settings:not(.hidden)').waitFor();
    await page.check('#rs-enabled');
    assert.equal(await page.locator('#rs-n8n-block').isVisible(), true);
    assert.equal(await value(page, '#rs-n8n-url'), n8n.url);
    await page.click('#btn-rs-save');
    await page.locator('#onboarding [data-onboard="auto"].done', { hasText: '✅ 开启自动报告' }).waitFor();
    assert.equal(await text(page, '#report-auto-status'), '自动报告已开启: 每月 08:00 → boss@example.com');

    await page.click('#reports-list [data-email-report="r-1"]');
    await page.locator('#modal-recipient:not(.hidden)').waitFor();
    assert.equal(await page.inputValue('#recipient-input'), 'boss@example.com');
    await page.fill('#recipient-input', '');
    await page.click('#btn-recipient-send');
    await toast(page, '✉️ 邮件已发送');
    assert.deepEqual(service.callsTo('POST /api/reports/r-1/email').map((call) => call.body), [{}]);

    await page.click('#btn-lang');
    await page.locator('#report-auto-status', { hasText: 'Auto reports on: Monthly 08:00 → boss@example.com' }).waitFor();
    await page.close();
  } finally {
    await n8n.stop();
  }
});
