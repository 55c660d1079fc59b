import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import {
  budgetKeyOptions,
  budgetRowsFromSettings,
  chooseTransport,
  enabledRows,
  budgetCheckText,
  formFromSettings,
  formProblem,
  frequencyRows,
  secretPlaceholders,
  senderError,
  settingsFromForm,
  transportHint,
  transportRows,
} from '../../public/src/reports/report_settings_logic.js';

afterEach(() => setCurrentLang('zh'));

const INSTANCE = { name: 'lab', url: 'http://n8n.lab:5678', key: 'eyJ.instance.key' };

const STORED = {
  enabled: true,
  frequency: 'weekly',
  time: '21:30',
  weekday: 0,
  dayOfMonth: 15,
  timezone: 'Europe/Berlin',
  recipient: 'boss@example.com',
  budgetMonthly: 12.5,
  budgetKey: 'customer',
  budgetByValue: { acme: 25, 'Globex GmbH': 7.5 },
  n8nUrl: 'https://n8n.example.com',
  n8nApiKey: '••••••••wxyz',
  smtp: { host: 'smtp.example.com', port: 465, secure: true, user: 'me@example.com', from: 'bills@example.com' },
  hasSmtpPass: true,
  email: { provider: 'mailgun', apiKey: '••••••1234', from: 'reports@mg.example.com', domain: 'mg.example.com', webhookUrl: '' },
  lastSent: { at: '2026-12-01T08:00:00Z', status: 'sent', error: '' },
};

test('a fresh service opens with the defaults and the active connection', () => {
  const expected = {
    rsEnabled: false, rsFrequency: 'monthly', rsTime: '08:00', rsWeekday: '1', rsDay: '1', rsTz: 'Asia/Singapore',
    rsRecipient: '', rsBudget: '', rsBudgetKey: '', rsN8nUrl: INSTANCE.url, rsN8nKey: INSTANCE.key, rsEmailProvider: 'resend',
    rsEmailApikey: '', rsEmailFrom: '', rsEmailDomain: '', rsWebhookUrl: '', rsSmtpHost: '', rsSmtpPort: '587',
    rsSmtpUser: '', rsSmtpPass: '', rsSmtpFrom: '', rsSmtpSecure: false,
  };
  // What a new service may answer: nothing, an empty record, or its own blank defaults.
  const blank = { enabled: false, budgetMonthly: 0, n8nApiKey: '', smtp: { host: '', port: 0 }, email: { provider: 'smtp', apiKey: '' } };
  for (const record of [null, {}, blank]) {
    assert.deepEqual(formFromSettings(record, INSTANCE, 'Asia/Singapore'), expected, JSON.stringify(record));
  }
  assert.equal(formFromSettings({ timezone: '' }, INSTANCE, 'America/Denver').rsTz, 'America/Denver', 'no zone set yet: the page\'s own');
  const alone = formFromSettings(null, null);
  assert.equal(alone.rsN8nUrl, 'http://127.0.0.1:5678');
  assert.equal(alone.rsN8nKey, '');
});

test('a stored record fills the controls; secrets stay blank', () => {
  assert.deepEqual(formFromSettings(STORED, INSTANCE), {
    rsEnabled: true, rsFrequency: 'weekly', rsTime: '21:30', rsWeekday: '0', rsDay: '15', rsTz: 'Europe/Berlin',
    rsRecipient: 'boss@example.com', rsBudget: '12.5', rsBudgetKey: 'customer', rsN8nUrl: 'https://n8n.example.com', rsN8nKey: '',
    rsEmailProvider: 'mailgun', rsEmailApikey: '', rsEmailFrom: 'reports@mg.example.com', rsEmailDomain: 'mg.example.com',
    rsWebhookUrl: '', rsSmtpHost: 'smtp.example.com', rsSmtpPort: '465', rsSmtpUser: 'me@example.com', rsSmtpPass: '',
    rsSmtpFrom: 'bills@example.com', rsSmtpSecure: true,
  });
});

test('the transport a record reopens with', () => {
  const cases = [
    [{ email: { provider: 'sendgrid' } }, 'sendgrid'],
    [{ email: { provider: 'n8n-webhook' } }, 'n8n-webhook'],
    [{ email: { provider: 'smtp' }, smtp: { host: 'smtp.example.com' } }, 'smtp'],
    [{ email: { provider: 'smtp' } }, 'resend'],
    [{ email: { apiKey: '••••1234' } }, 'smtp'],
    [{ email: { webhookUrl: 'https://n8n.example.com/webhook/x' } }, 'smtp'],
    [{ email: { provider: 'carrier-pigeon' } }, 'resend'],
    [null, 'resend'],
  ];
  for (const [record, transport] of cases) assert.equal(chooseTransport(record), transport, JSON.stringify(record));
});

test('the controls become the record PUT sends', () => {
  const form = {
    ...formFromSettings(STORED, INSTANCE),
    rsTz: '  America/New_York ', rsRecipient: ' boss@example.com ', rsN8nKey: ' new-key ',
    rsSmtpPass: 'abcd efgh ijkl mnop', rsEmailApikey: ' key-9 ', rsEmailFrom: ' reports@mg.example.com ',
  };
  const rows = [...budgetRowsFromSettings(STORED), { value: '  ', cap: '' }, { value: ' initech ', cap: '0.5' }];
  const expected = {
    enabled: true, frequency: 'weekly', time: '21:30', weekday: 0, dayOfMonth: 15, timezone: 'America/New_York',
    recipient: 'boss@example.com', budgetMonthly: 12.5, budgetKey: 'customer',
    budgetByValue: { acme: 25, 'Globex GmbH': 7.5, initech: 0.5 }, n8nUrl: 'https://n8n.example.com', n8nApiKey: 'new-key',
    smtp: { host: 'smtp.example.com', port: 465, secure: true, user: 'me@example.com', pass: 'abcd efgh ijkl mnop', from: 'bills@example.com' },
    email: { provider: 'mailgun', apiKey: 'key-9', from: 'reports@mg.example.com', domain: 'mg.example.com', webhookUrl: '' },
    lang: 'zh',
  };
  assert.equal(formProblem(form, rows), null);
  assert.deepEqual(settingsFromForm(form, rows), expected);
  setCurrentLang('en');
  assert.equal(settingsFromForm(form, rows).lang, 'en', 'mails are written in the page\'s language');
});

test('per-value budgets: the stored caps become rows and the key picker offers every key once', () => {
  assert.deepEqual(budgetRowsFromSettings(STORED), [{ value: 'acme', cap: '25' }, { value: 'Globex GmbH', cap: '7.5' }]);
  assert.deepEqual(budgetRowsFromSettings({}), []);
  assert.deepEqual(budgetKeyOptions(['region', 'customer'], 'customer'), ['', 'customer', 'region']);
  assert.deepEqual(budgetKeyOptions([], 'project'), ['', 'project'], 'a stored key n8n no longer reports');
  assert.deepEqual(budgetKeyOptions(null, ''), ['']);
  // No key: no caps are sent, whatever the rows held.
  const form = { ...formFromSettings(STORED, INSTANCE), rsBudgetKey: '' };
  const sent = settingsFromForm(form, []);
  assert.deepEqual([sent.budgetKey, sent.budgetByValue], ['', {}]);
});

test('what stops a save before any request', () => {
  const form = formFromSettings({ ...STORED, frequency: 'monthly' }, INSTANCE);
  const ok = [{ value: 'acme', cap: '25' }];
  const cases = [
    [{ rsDay: '' }, ok, { key: 'rsDay', message: '请填写：每月几号发送' }],
    [{ rsDay: '  ' }, ok, { key: 'rsDay', message: '请填写：每月几号发送' }],
    [{ rsBudgetKey: '' }, ok, { key: 'rsBudgetKey', message: '请先选择自定义数据键' }],
    [{}, [...ok, { value: '', cap: '3' }], { row: 1, part: 'value', message: '请填写：值' }],
    [{}, [{ value: 'acme', cap: '' }], { row: 0, part: 'cap', message: '请填写：上限（美元）' }],
    [{}, [{ value: 'acme', cap: '0' }], { row: 0, part: 'cap', message: '上限需大于 0：acme' }],
    [{}, [{ value: 'acme', cap: '-1' }], { row: 0, part: 'cap', message: '上限需大于 0：acme' }],
    [{}, [{ value: 'acme', cap: 'abc' }], { row: 0, part: 'cap', message: '上限需大于 0：acme' }],
    [{}, [...ok, { value: ' acme ', cap: '3' }], { row: 1, part: 'value', message: '重复的值：acme' }],
    [{}, ok, null],
    [{ rsBudgetKey: '' }, [{ value: '', cap: '' }], null],
  ];
  for (const [fields, rows, expected] of cases) {
    assert.deepEqual(formProblem({ ...form, ...fields }, rows), expected, JSON.stringify([fields, rows]));
  }
  setCurrentLang('en');
  assert.equal(formProblem({ ...form, rsDay: '' }, []).message, 'Please fill in: Send on day');
});

test('empty and odd numbers: budget 0, port 587, a hidden empty day left out; blank secrets are sent empty', () => {
  const cases = [
    [{ rsBudget: '', rsSmtpPort: '', rsDay: '' }, { budgetMonthly: 0, port: 587, dayOfMonth: undefined }],
    [{ rsBudget: 'abc', rsSmtpPort: '0', rsDay: '28' }, { budgetMonthly: 0, port: 587, dayOfMonth: 28 }],
    [{ rsBudget: '0.99', rsSmtpPort: '2525', rsDay: '3' }, { budgetMonthly: 0.99, port: 2525, dayOfMonth: 3 }],
  ];
  for (const [fields, expected] of cases) {
    const sent = settingsFromForm({ ...formFromSettings(STORED, INSTANCE), ...fields });
    assert.deepEqual({ budgetMonthly: sent.budgetMonthly, port: sent.smtp.port, dayOfMonth: sent.dayOfMonth }, expected, JSON.stringify(fields));
    assert.equal(sent.n8nApiKey, '');
    assert.equal(sent.smtp.pass, '');
    assert.equal(sent.email.apiKey, '');
  }
});

test('a sender without "@" stops a save only in the chosen transport\'s own field', () => {
  const cases = [
    ['sendgrid', 'reports', '', '发件人邮箱格式不对'],
    ['resend', 'reports', 'x@y.example', '发件人邮箱格式不对'],
    ['mailgun', 'reports@mg.example.com', 'smtp-left', null],
    ['brevo', '', '', null],
    ['smtp', 'api-left', '', null],
    ['smtp', '', 'reports', '发件人邮箱格式不对'],
    ['n8n-webhook', 'reports', 'reports', null],
  ];
  for (const [provider, from, smtpFrom, expected] of cases) {
    assert.equal(senderError({ email: { provider, from }, smtp: { from: smtpFrom } }), expected, provider + ' ' + from);
  }
  setCurrentLang('en');
  assert.equal(senderError({ email: { provider: 'brevo', from: 'x' } }), 'Invalid sender email format');
});

test('row rules of the frequency, the transport and the enabled box', () => {
  assert.deepEqual(frequencyRows('daily'), { rsWeekdayRow: false, rsDayRow: false });
  assert.deepEqual(frequencyRows('weekly'), { rsWeekdayRow: true, rsDayRow: false });
  assert.deepEqual(frequencyRows('monthly'), { rsWeekdayRow: false, rsDayRow: true });
  assert.deepEqual(enabledRows(true), { rsN8nBlock: true });
  assert.deepEqual(enabledRows(false), { rsN8nBlock: false });
  const shownRows = (provider) => Object.keys(transportRows(provider)).filter((key) => transportRows(provider)[key]);
  const cases = [
    ['smtp', ['rsSmtpBlock']],
    ['resend', ['rsApikeyRow', 'rsFromRow']],
    ['sendgrid', ['rsApikeyRow', 'rsFromRow']],
    ['mailgun', ['rsApikeyRow', 'rsFromRow', 'rsDomainRow']],
    ['brevo', ['rsApikeyRow', 'rsFromRow']],
    ['n8n-webhook', ['rsWebhookRow']],
  ];
  for (const [provider, rows] of cases) {
    assert.deepEqual(shownRows(provider), rows, provider);
    assert.equal(Object.keys(transportRows(provider)).length, 5, 'every transport row is set either way');
  }
});

test('each transport hint in both languages; SMTP has none', () => {
  assert.equal(transportHint('smtp'), '');
  assert.match(transportHint('resend'), /onboarding@resend\.dev/);
  assert.match(transportHint('mailgun'), /^在 Mailgun 控制台/);
  setCurrentLang('en');
  assert.equal(transportHint('sendgrid'), 'SendGrid needs a verified sender or domain; the API key needs Mail Send permission.');
  assert.match(transportHint('n8n-webhook'), /^In n8n: Webhook trigger/);
  assert.match(transportHint('brevo'), /^Generate an API key under Brevo/);
});

test('secret placeholders show the masked secret and that blank keeps it', () => {
  assert.deepEqual(secretPlaceholders(STORED), {
    rsN8nKey: '••••••••wxyz（留空不改）',
    rsSmtpPass: '••••••（留空不改）',
    rsEmailApikey: '••••••1234（留空不改）',
  });
  assert.deepEqual(secretPlaceholders({}), { rsN8nKey: 'eyJhbGciOi…', rsSmtpPass: '密码', rsEmailApikey: 'API Key' });
  setCurrentLang('en');
  assert.equal(secretPlaceholders(STORED).rsSmtpPass, '••••••（blank = keep current）');
  assert.equal(secretPlaceholders(null).rsSmtpPass, 'Password');
});

test('the budget hint says when a changed cap is checked, from the service\'s round interval', () => {
  const cases = [
    [60, '预算在每轮数据采集后检查：改过的上限最迟 1 分钟内检查，超出即发提醒'],
    [20, '预算在每轮数据采集后检查：改过的上限最迟 1 分钟内检查，超出即发提醒'],
    [300, '预算在每轮数据采集后检查：改过的上限最迟 5 分钟内检查，超出即发提醒'],
    [90, '预算在每轮数据采集后检查：改过的上限最迟 2 分钟内检查，超出即发提醒'],
    [undefined, ''],
    [0, ''],
  ];
  for (const [seconds, text] of cases) assert.equal(budgetCheckText(seconds), text, String(seconds));
});
