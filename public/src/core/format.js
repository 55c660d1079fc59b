// Display formatters shared by the table, live lists, cards and reports.
import { escapeHtml } from './escape.js';
import { t } from './i18n.js';

export function fmtMoney(amount) {
  if (amount === null || amount === undefined) return '—';
  return '$' + Number(amount).toFixed(2);
}

export function fmtTokens(count) {
  if (count === null || count === undefined) return '…';
  if (count >= 1e6) return (count / 1e6).toFixed(1) + 'M';
  if (count >= 1e3) return (count / 1e3).toFixed(1) + 'k';
  return String(Math.round(count));
}

// The display locale's digit grouping; one formatter serves every number.
const numberFormat = new Intl.NumberFormat();

export function fmtNum(count) {
  if (count === null || count === undefined) return '…';
  return numberFormat.format(Number(count));
}

const STATUS_TEXTS = {
  success: { text: '✅ 成功', cls: 'st-success' },
  error: { text: '❌ 失败', cls: 'st-error' },
  running: { text: '🏃 运行中', cls: 'st-running' },
  waiting: { text: '⏳ 等待' },
  canceled: { text: '🛑 已取消' },
  cancelled: { text: '🛑 已取消' },
};

// Markup for an execution status.
export function statusIcon(status) {
  if (status === null || status === undefined || status === '') return '—';
  const known = Object.hasOwn(STATUS_TEXTS, status) ? STATUS_TEXTS[status] : null;
  if (!known) return escapeHtml(status);
  const text = escapeHtml(t(known.text));
  return known.cls ? `<span class="${known.cls}">${text}</span>` : text;
}

function fmtLocalDateTime(time) {
  return new Date(time).toLocaleString(undefined, {
    month: 'numeric',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

// Relative time of a past moment; a future or unreadable one shows as a date.
export function fmtAgo(time, now = Date.now()) {
  if (time === null || time === undefined || time === '') return '—';
  const seconds = (now - new Date(time).getTime()) / 1000;
  if (!Number.isFinite(seconds) || seconds < 0) return fmtLocalDateTime(time);
  if (seconds < 60) return t('刚刚');
  if (seconds < 3600) return Math.floor(seconds / 60) + t(' 分钟前');
  if (seconds < 86400) return Math.floor(seconds / 3600) + t(' 小时前');
  return Math.floor(seconds / 86400) + t(' 天前');
}

export function fmtDur(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '—';
  if (ms < 1000) return Math.round(ms) + 'ms';
  if (ms < 60000) {
    const seconds = ms / 1000;
    return (seconds < 10 ? seconds.toFixed(1) : String(Math.round(seconds))) + 's';
  }
  // Round once, so 119.7 s reads 2m 0s rather than 1m 60s.
  const total = Math.round(ms / 1000);
  return Math.floor(total / 60) + 'm ' + (total % 60) + 's';
}

// Money in exports: four decimals, as the service writes it (rounded from the
// scaled value so both sides give the same digits); anything else as it is.
export const MONEY_DECIMALS = 4;
export function exportMoney(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return value;
  const scaled = Math.round(Math.abs(value) * 10 ** MONEY_DECIMALS);
  const whole = String(Math.floor(scaled / 10 ** MONEY_DECIMALS));
  const fraction = String(scaled % 10 ** MONEY_DECIMALS).padStart(MONEY_DECIMALS, '0');
  return (value < 0 && scaled ? '-' : '') + whole + '.' + fraction;
}

// A stored time stamp in the user's own zone ("2026-12-14 09:05"); text that
// is no time stays as it is.
export function fmtLocalTime(stamp, zone) {
  const time = new Date(stamp ?? '');
  if (stamp === null || stamp === undefined || stamp === '' || Number.isNaN(time.getTime())) return String(stamp ?? '');
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat('en-CA', {
      timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
    }).formatToParts(time).map((p) => [p.type, p.value]),
  );
  return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}`;
}
