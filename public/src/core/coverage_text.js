// What a usage answer covers, said in one line: complete (as of the newest
// listing), or what it misses: runs not read, spans no listing reached, and
// workflows never read.
import { t } from './i18n.js';

function clock(iso) {
  const time = iso ? new Date(iso) : null;
  if (!time || Number.isNaN(time.getTime())) return '';
  const two = (n) => String(n).padStart(2, '0');
  return two(time.getHours()) + ':' + two(time.getMinutes());
}

function count(value) {
  return Array.isArray(value) ? value.length : Number(value) || 0;
}

// '' without a coverage.
export function coverageText(coverage) {
  if (!coverage || typeof coverage !== 'object') return '';
  const asOf = clock(coverage.asOf);
  const at = asOf ? t('（截至 ') + asOf + t('）') : '';
  if (coverage.complete === true) return t('数据完整') + at;
  const parts = [];
  const unread = count(coverage.unreadRuns);
  const gaps = count(coverage.gaps);
  const notRead = count(coverage.workflowsNotRead);
  if (unread) parts.push(unread + t(' 次运行未读取'));
  if (gaps) parts.push(gaps + t(' 段时间未读取（n8n 已删除或尚未列出）'));
  if (notRead) parts.push(notRead + t(' 个工作流未读取'));
  return t('数据不完整') + at + (parts.length ? t('：') + parts.join(' · ') : '');
}

// Over several answers (one per workflow): how many are incomplete and the
// runs they did not read.
export function incompleteCoverage(coverages) {
  const incomplete = (coverages ?? []).filter((c) => c && c.complete === false);
  return {
    workflows: incomplete.length,
    unreadRuns: incomplete.reduce((sum, c) => sum + count(c.unreadRuns), 0),
  };
}
