// The texts of report delivery without the page: the dialog's status line,
// the schedule summary, the update-status line and the relay's info line.
// Plain texts go into textContent; the two markups escape what the service sent.
import { escapeHtml } from '../core/escape.js';
import { t } from '../core/i18n.js';
import { newWindowLinkHtml } from '../connection/link_html.js';

const localDateTime = (value) => new Date(value).toLocaleString();
const savedWord = (stored) => (stored ? t('已保存') : t('未保存'));

const FREQUENCY_WORDS = { daily: '每天', weekly: '每周' };
const frequencyWord = (frequency) => t(FREQUENCY_WORDS[frequency] ?? '每月');

// What a settings record says about the stored secrets (and, when they do not
// open with the sealing key, the service's word on it) and the last sending.
export function settingsStatusText(record, dateTime = localDateTime) {
  const key = record?.n8nApiKey;
  const keyText = key ? '••••' + String(key).slice(-4) + ' ' + t('已保存') : t('未保存');
  const last = record?.lastSent;
  const lastText = last?.at
    ? ' · ' + t('上次') + ': ' + dateTime(last.at) + ' · ' + (last.status ?? '') + (last.error ? ' · ' + last.error : '')
    : '';
  const sealingText = record?.sealingProblem ? ' · ' + record.sealingProblem : '';
  return 'n8n Key: ' + keyText + ' · SMTP ' + t('密码') + ': ' + savedWord(record?.hasSmtpPass) + sealingText + lastText;
}

// The one-line schedule summary of the reports panel.
export function autoStatusText(record, dateTime = localDateTime) {
  if (!record?.enabled) return t('自动报告未开启（点右侧电邮设置开启）');
  const last = record.lastSent;
  const lastText = last?.at
    ? ' · ' + t('上次') + ': ' + dateTime(last.at) + ' (' + (last.status ?? '') + (last.error ? ' · ' + last.error : '') + ')'
    : '';
  return (
    t('自动报告已开启') + ': ' + frequencyWord(record.frequency) + ' ' + (record.time ?? '') + ' → ' +
    (record.recipient || t('未填收件人')) + lastText
  );
}

// The update-status line as markup, or '' while there is nothing to show.
export function updateStatusHtml(info) {
  if (!info?.configured) return '';
  if (info.updateAvailable) {
    return (
      '🆕 <b>' + escapeHtml(t('新版本已发布')) + ': ' + escapeHtml(info.latestVersion) + '</b>（' +
      escapeHtml(t('当前版本')) + ' ' + escapeHtml(info.currentVersion) + '）· ' + escapeHtml(t('重新部署最新版镜像即可更新'))
    );
  }
  return (
    escapeHtml(t('当前版本')) + ': ' + escapeHtml(info.currentVersion) + ' · ' + escapeHtml(t('价格库')) + ' v' +
    escapeHtml(info.pricingVersion) + (info.pricingUpdatedAt ? ' · ' + escapeHtml(t('价格库已自动更新')) : '')
  );
}

// What the relay creation made: whether it runs, a link to it and the Gmail
// authorization it mails through.
export function relayInfoHtml(reply) {
  const state = reply?.activated
    ? t('转发 workflow 已创建并启用 ✓')
    : t('转发 workflow 已创建，但未能自动启用，请在 n8n 里手动激活');
  return (
    escapeHtml(state) + ' · ' + newWindowLinkHtml(reply?.workflowUrl, '#' + escapeHtml(reply?.workflowId) + ' ↗') +
    ' · ' + escapeHtml(t('Gmail 授权：')) + escapeHtml(reply?.credential?.name)
  );
}
