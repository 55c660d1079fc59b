// Report settings without the page: the settings record to and from the
// dialog's controls (keyed by their registry names) and its per-value budget
// rows, the transport a record reopens with, the rows each choice shows and
// the checks made before sending.
import { lang, t } from '../core/i18n.js';
import { pageZone } from '../core/local_date.js';
import { DEFAULT_N8N_URL } from '../connection/instances.js';

const DEFAULT_SMTP_PORT = 587;
// Every n8n API key is a JWT and opens like this.
const N8N_KEY_PLACEHOLDER = 'eyJhbGciOi…';

// Per transport, in the order of the select: the rows it shows and its hint.
const TRANSPORTS = {
  smtp: { rows: ['rsSmtpBlock'], hint: '' },
  resend: {
    rows: ['rsApikeyRow', 'rsFromRow'],
    hint: 'Resend 发件人需已验证域名；未验证时可用 onboarding@resend.dev 给账号本人邮箱发测试。',
  },
  sendgrid: { rows: ['rsApikeyRow', 'rsFromRow'], hint: 'SendGrid 需验证发件人或域名；API Key 需 Mail Send 权限。' },
  mailgun: {
    rows: ['rsApikeyRow', 'rsFromRow', 'rsDomainRow'],
    hint: '在 Mailgun 控制台 Domains 里新建域名并加 DNS 记录后，API Key 在 Settings 里获取。',
  },
  brevo: { rows: ['rsApikeyRow', 'rsFromRow'], hint: 'Brevo 在「SMTP & API」里生成 API Key；发件人邮箱需先验证。' },
  'n8n-webhook': {
    rows: ['rsWebhookRow'],
    hint: '在 n8n 建 Webhook 触发 → Gmail 节点（用已授权连接）→ 把 Webhook URL 填这里，报告会以 JSON（to/subject/html/text/附件）发过去。',
  },
};
const TRANSPORT_ROWS = ['rsSmtpBlock', 'rsApikeyRow', 'rsFromRow', 'rsDomainRow', 'rsWebhookRow'];

const isKnownTransport = (name) => Object.hasOwn(TRANSPORTS, name);
const trimmed = (value) => String(value ?? '').trim();
const keepBlank = () => '（' + t('留空不改') + '）';

// A stored API transport reopens as itself; a stored SMTP choice only when
// something was ever set up, else the simplest start, Resend.
export function chooseTransport(record) {
  const stored = record?.email?.provider;
  if (stored && stored !== 'smtp' && isKnownTransport(stored)) return stored;
  if (record?.smtp?.host || record?.email?.apiKey || record?.email?.webhookUrl) return 'smtp';
  return 'resend';
}

// The controls' values for a settings record; `instance` is the active n8n
// connection, whose key is offered while the service holds none; `zone`, the
// page's own, while no zone was set.
export function formFromSettings(record, instance, zone = pageZone()) {
  const r = record ?? {};
  const smtp = r.smtp ?? {};
  const email = r.email ?? {};
  return {
    rsEnabled: Boolean(r.enabled),
    rsFrequency: r.frequency || 'monthly',
    rsTime: r.time || '08:00',
    rsWeekday: String(r.weekday ?? 1),
    rsDay: String(r.dayOfMonth ?? 1),
    rsTz: r.timezone || zone,
    rsRecipient: r.recipient || '',
    rsBudget: r.budgetMonthly ? String(r.budgetMonthly) : '',
    rsBudgetKey: r.budgetKey || '',
    rsN8nUrl: r.n8nUrl || instance?.url || DEFAULT_N8N_URL,
    rsN8nKey: r.n8nApiKey ? '' : instance?.key || '',
    rsEmailProvider: chooseTransport(r),
    rsEmailApikey: '',
    rsEmailFrom: email.from || '',
    rsEmailDomain: email.domain || '',
    rsWebhookUrl: email.webhookUrl || '',
    rsSmtpHost: smtp.host || '',
    rsSmtpPort: String(smtp.port || DEFAULT_SMTP_PORT),
    rsSmtpUser: smtp.user || '',
    rsSmtpPass: '',
    rsSmtpFrom: smtp.from || '',
    rsSmtpSecure: Boolean(smtp.secure),
  };
}

// The placeholders of the three secret fields: the masked stored secret and
// that blank keeps it, or what belongs there.
export function secretPlaceholders(record) {
  return {
    rsN8nKey: record?.n8nApiKey ? record.n8nApiKey + keepBlank() : N8N_KEY_PLACEHOLDER,
    rsSmtpPass: record?.hasSmtpPass ? '••••••' + keepBlank() : t('密码'),
    rsEmailApikey: record?.email?.apiKey ? record.email.apiKey + keepBlank() : 'API Key',
  };
}

function numberOr(text, fallback) {
  const value = Number(text);
  return Number.isFinite(value) && trimmed(text) !== '' ? value : fallback;
}

// The per-value budget rows of a record: { value, cap } as the inputs hold them.
export function budgetRowsFromSettings(record) {
  return Object.entries(record?.budgetByValue ?? {}).map(([value, cap]) => ({ value, cap: String(cap) }));
}

// The key picker's choices: none first, then the keys seen and the stored
// one (which n8n may no longer report), in text order.
export function budgetKeyOptions(keys, chosen) {
  const seen = new Set([...(Array.isArray(keys) ? keys : []), chosen].filter(Boolean));
  return ['', ...[...seen].sort()];
}

// Rows left wholly empty are ignored.
const filledRows = (rows) =>
  (rows ?? []).map((row, index) => ({ index, value: trimmed(row.value), cap: trimmed(row.cap) })).filter((row) => row.value || row.cap);

function budgetRowProblem(rows) {
  const seen = new Set();
  for (const { index, value, cap } of filledRows(rows)) {
    if (!value) return { row: index, part: 'value', message: t('请填写：') + t('值') };
    if (!cap) return { row: index, part: 'cap', message: t('请填写：') + t('上限（美元）') };
    if (!(Number(cap) > 0) || !Number.isFinite(Number(cap))) return { row: index, part: 'cap', message: t('上限需大于 0：') + value };
    if (seen.has(value)) return { row: index, part: 'value', message: t('重复的值：') + value };
    seen.add(value);
  }
  return null;
}

// What stops a save before any request: { key } of a control or { row, part }
// of a budget row, with the message; null when the form can be sent. The day
// is required only while it is shown (monthly).
export function formProblem(form, budgetRows) {
  if (form.rsFrequency === 'monthly' && trimmed(form.rsDay) === '') {
    return { key: 'rsDay', message: t('请填写：') + t('每月几号发送') };
  }
  if (!form.rsBudgetKey && filledRows(budgetRows).length) {
    return { key: 'rsBudgetKey', message: t('请先选择自定义数据键') };
  }
  return budgetRowProblem(budgetRows);
}

function budgetCaps(rows) {
  return Object.fromEntries(filledRows(rows).map(({ value, cap }) => [value, Number(cap)]));
}

// The record PUT sends for the controls' values and budget rows, in the
// page's language (the mails'). Empty secrets keep the stored ones; the SMTP
// password goes as typed (the service drops spaces). A hidden empty day is
// left out, so the stored one stays.
export function settingsFromForm(form, budgetRows = []) {
  const day = trimmed(form.rsDay);
  return {
    enabled: Boolean(form.rsEnabled),
    frequency: form.rsFrequency,
    time: form.rsTime,
    weekday: Number(form.rsWeekday),
    ...(day === '' ? {} : { dayOfMonth: Number(day) }),
    timezone: trimmed(form.rsTz),
    recipient: trimmed(form.rsRecipient),
    budgetMonthly: numberOr(form.rsBudget, 0),
    budgetKey: form.rsBudgetKey || '',
    budgetByValue: form.rsBudgetKey ? budgetCaps(budgetRows) : {},
    n8nUrl: trimmed(form.rsN8nUrl),
    n8nApiKey: trimmed(form.rsN8nKey),
    smtp: {
      host: trimmed(form.rsSmtpHost),
      port: numberOr(form.rsSmtpPort, 0) || DEFAULT_SMTP_PORT,
      secure: Boolean(form.rsSmtpSecure),
      user: trimmed(form.rsSmtpUser),
      pass: String(form.rsSmtpPass ?? ''),
      from: trimmed(form.rsSmtpFrom),
    },
    email: {
      provider: form.rsEmailProvider,
      apiKey: trimmed(form.rsEmailApikey),
      from: trimmed(form.rsEmailFrom),
      domain: trimmed(form.rsEmailDomain),
      webhookUrl: trimmed(form.rsWebhookUrl),
    },
    lang,
  };
}

// The error text that stops a save before any request, or null. Only the
// chosen transport's own sender field counts: one kept from another is unused.
export function senderError(settings) {
  const { provider } = settings.email;
  const from = provider === 'smtp' ? settings.smtp?.from : settings.email.from;
  if (provider === 'n8n-webhook' || !from || from.includes('@')) return null;
  return t('发件人邮箱格式不对');
}

// When a cap just set is looked at: the service checks the budgets after each
// of its collection rounds, every `seconds`; empty while it does not say.
export function budgetCheckText(seconds) {
  if (!(seconds > 0)) return '';
  const minutes = Math.max(1, Math.ceil(seconds / 60));
  return t('预算在每轮数据采集后检查：改过的上限最迟 ') + minutes + t(' 分钟内检查，超出即发提醒');
}

// Row rules, each as { registry key: shown }.
export function frequencyRows(frequency) {
  return { rsWeekdayRow: frequency === 'weekly', rsDayRow: frequency === 'monthly' };
}

// The n8n connection serves only scheduled generation.
export function enabledRows(enabled) {
  return { rsN8nBlock: Boolean(enabled) };
}

export function transportRows(provider) {
  const shown = isKnownTransport(provider) ? TRANSPORTS[provider].rows : [];
  return Object.fromEntries(TRANSPORT_ROWS.map((key) => [key, shown.includes(key)]));
}

export function transportHint(provider) {
  const hint = isKnownTransport(provider) ? TRANSPORTS[provider].hint : '';
  return hint ? t(hint) : '';
}
