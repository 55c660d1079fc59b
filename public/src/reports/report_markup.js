// Markup of the reports list, the year strip and a report's detail; every text
// from the service is escaped.
import { coverageText } from '../core/coverage_text.js';
import { escapeHtml } from '../core/escape.js';
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { lang, t } from '../core/i18n.js';
import { isEmptyReport, reportTitle } from './report_logic.js';

const DETAIL_WORKFLOWS = 30;
const DETAIL_MODELS = 20;

const sourceWord = (source) => (source === 'scheduled' ? t('自动') : t('手动'));
const localDate = (value) => escapeHtml(new Date(value).toLocaleDateString());
const localDateTime = (value) => escapeHtml(new Date(value).toLocaleString());

function reportRowHtml(entry) {
  const totals = entry.totals ?? {};
  const id = escapeHtml(entry.id);
  const meta = [
    sourceWord(entry.source),
    '⚡ ' + fmtNum(totals.runs ?? null),
    '🪙 ' + fmtTokens(totals.tokens?.total ?? null),
    '<b>' + fmtMoney(totals.costEst ?? null) + '</b>',
    localDate(entry.savedAt),
    ...(isEmptyReport(totals) ? [t('无保留数据')] : []),
    ...(entry.pricesDiffer ? ['<span class="prices-differ">' + t('⚠️ 同期另有报告用了不同价格') + '</span>'] : []),
  ].join(' · ');
  return (
    '<div class="report-row">' +
    '<span class="rtitle">📅 ' + escapeHtml(reportTitle(entry)) + '</span>' +
    '<span class="rmeta">' + meta + '</span>' +
    '<span class="ractions">' +
    '<button type="button" class="btn ghost small" data-view-report="' + id + '">' + t('查看') + '</button>' +
    '<button type="button" class="btn ghost small" data-csv-report="' + id + '">CSV</button>' +
    '<button type="button" class="btn ghost small" data-email-report="' + id + '" title="' + t('重发邮件') + '">✉️</button>' +
    '</span></div>'
  );
}

// A run of reports without data: one line naming the first and last, the
// reports themselves unfolded on request.
function emptyRunHtml(entries) {
  const titles = entries.map((entry) => escapeHtml(reportTitle(entry)));
  const span = titles.length > 1 ? titles[titles.length - 1] + ' – ' + titles[0] : titles[0];
  const count = lang === 'en' ? entries.length + ' reports' : entries.length + ' 份报告';
  return (
    '<details class="report-fold"><summary>🗂 ' + span + ' · ' + count + ' · ' + t('无保留数据') + '</summary>' +
    entries.map(reportRowHtml).join('') + '</details>'
  );
}

function pagerHtml(page, pages) {
  if (pages < 2) return '';
  const button = (step, label, off) =>
    '<button type="button" class="btn ghost small" data-report-page="' + step + '"' + (off ? ' disabled' : '') + '>' + label + '</button>';
  return (
    '<div class="report-pager">' + button(-1, t('‹ 较新'), page === 0) +
    '<span class="report-page-no">' + (page + 1) + ' / ' + pages + '</span>' +
    button(1, t('较早 ›'), page === pages - 1) + '</div>'
  );
}

// `shown` is one page of the folded list (see reportPage).
export function reportListHtml(shown) {
  if (!shown.items.length) return '<div class="recent-empty">' + t('暂无报告 — 选择周期点「生成报告」') + '</div>';
  const rows = shown.items.map((item) => (item.empty ? emptyRunHtml(item.entries) : reportRowHtml(item.entry)));
  return rows.join('') + pagerHtml(shown.page, shown.pages);
}

function chipHtml(chip) {
  const label = '<b>' + (lang === 'en' ? 'M' + chip.month : chip.month + '月') + '</b> ';
  if (chip.kind === 'monthly') return '<span class="report-chip">' + label + fmtMoney(chip.cost) + '</span>';
  if (chip.kind === 'daily') {
    return '<span class="report-chip">' + label + fmtMoney(chip.cost) + ' <small>(' + chip.days + 'd)</small></span>';
  }
  return '<span class="report-chip empty">' + label + '—</span>';
}

export function yearStripHtml(strip, year) {
  const total =
    '<span class="report-chip total">' + year + ' ' + t('年度总计') + ' <b>' + fmtMoney(strip.total) + '</b></span>';
  return total + strip.chips.map(chipHtml).join('');
}

function statCard(label, value, line) {
  return '<div><div class="k">' + label + '</div><div class="v">' + value + '</div><div class="fine">' + line + '</div></div>';
}

function miniTable(headers, rows, width) {
  const head = '<tr>' + headers.map((h) => '<th>' + h + '</th>').join('') + '</tr>';
  const body = rows.length ? rows.join('') : '<tr><td colspan="' + width + '">—</td></tr>';
  return '<table class="exec-mini">' + head + body + '</table>';
}

function workflowRowHtml(w, linkOf) {
  const url = linkOf(w.workflowId);
  const name = url
    ? '<a href="' + escapeHtml(url) + '" target="_blank" rel="noopener">' + escapeHtml(w.name) + ' ↗</a>'
    : escapeHtml(w.name);
  return '<tr><td>' + name + '</td><td>' + fmtNum(w.runs ?? null) + '</td><td>' + fmtTokens(w.tokens?.total ?? null) + '</td><td>' + fmtMoney(w.costEst ?? null) + '</td></tr>';
}

function modelRowHtml(m) {
  return (
    '<tr><td>' + escapeHtml(m.model) + '</td><td>' + escapeHtml(m.providerKey) + '</td><td>' + escapeHtml(m.agents) +
    '</td><td>' + fmtTokens(m.tokens?.total ?? null) + '</td><td>' + fmtMoney(m.costEst ?? null) + '</td></tr>'
  );
}

function customDataRowHtml(v) {
  return (
    '<tr><td>' + escapeHtml(v.value) + '</td><td>' + fmtNum(v.runs ?? null) + '</td><td>' + fmtTokens(v.tokens?.total ?? null) +
    '</td><td>' + fmtMoney(v.costEst ?? null) + '</td></tr>'
  );
}

// The usage per value of the key the report was grouped by; nothing without one.
function customDataTableHtml(section) {
  if (!section) return '';
  const rows = (section.values ?? []).slice(0, DETAIL_MODELS).map(customDataRowHtml);
  return (
    '<h4>' + t('按自定义数据') + ' · ' + escapeHtml(section.key) + '</h4>' +
    miniTable([escapeHtml(section.key), t('运行次数 '), 'Token', t('预计花费 ')], rows, 4)
  );
}

// Where a price came from: your table or the catalogue; a report made before
// reports kept it shows none.
const PRICE_SOURCES = { yours: '你的', catalogue: '目录' };

function priceRowHtml(p) {
  const source = Object.hasOwn(PRICE_SOURCES, p.source) ? t(PRICE_SOURCES[p.source]) : '';
  const cells = [p.model, p.providerKey, p.in, p.out, p.cachedInput, p.cacheWrite, source, p.validFrom ?? ''];
  return '<tr>' + cells.map((cell) => '<td>' + escapeHtml(cell) + '</td>').join('') + '</tr>';
}

// The prices the report was costed at, and its price table's fingerprint;
// nothing for a report made before reports kept them.
function pricesTableHtml(summary) {
  if (!Array.isArray(summary.prices)) return '';
  const fingerprint = summary.priceFingerprint ? ' · ' + t('价格表') + ' ' + escapeHtml(summary.priceFingerprint) : '';
  return (
    '<h4>' + t('本报告使用的价格') + fingerprint + '</h4>' +
    miniTable(
      ['Model', 'Provider', t('输入 $/1M'), t('输出 $/1M'), t('缓存读取 $/1M'), t('缓存写入 $/1M'), t('来源'), t('起始日')],
      summary.prices.map(priceRowHtml),
      8,
    )
  );
}

function pricesDifferHtml(record) {
  if (!record.pricesDifferFrom?.length) return '';
  return '<div class="banner prices-differ">' + t('同一周期另有报告用了不同的价格表，两者的花费不能直接比较。') + '</div>';
}

// The detail dialog's body; linkOf(workflowId) is the workflow's address in n8n or null.
export function reportDetailHtml(record, linkOf) {
  const s = record.summary;
  const totals = s.totals ?? {};
  const tokens = totals.tokens ?? {};
  const cards =
    '<div class="report-detail-cards">' +
    statCard(t('🏃 运行次数'), fmtNum(totals.runs ?? null), '') +
    statCard('🪙 Token', fmtTokens(tokens.total ?? null), t('入 ') + fmtTokens(tokens.prompt ?? null) + t(' · 出 ') + fmtTokens(tokens.completion ?? null)) +
    statCard(t('💸 预计花费'), fmtMoney(totals.costEst ?? null), t('费用估算')) +
    '</div>';
  const oldest = s.oldestExecutionAt ? ' · ' + t('数据最老') + ': ' + localDate(s.oldestExecutionAt) : '';
  const desc =
    '<p class="modal-desc">' + localDateTime(s.rangeStart) + ' ~ ' + localDateTime(s.rangeEnd) + ' · ' + t('生成时间') + ': ' +
    localDateTime(record.savedAt) + ' · ' + sourceWord(record.source) + oldest + '</p>';
  const banner = isEmptyReport(totals) ? '<div class="banner">' + t('该时段无保留数据') + '</div>' : '';
  const workflows = miniTable(
    ['Workflow', t('运行次数 '), 'Token', t('预计花费 ')],
    (s.workflows ?? []).slice(0, DETAIL_WORKFLOWS).map((w) => workflowRowHtml(w, linkOf)),
    4,
  );
  const models = miniTable(
    ['Model', 'Provider', 'Agent', 'Token', t('预计花费 ')],
    (s.byModel ?? []).slice(0, DETAIL_MODELS).map(modelRowHtml),
    5,
  );
  return (
    cards + desc + banner + pricesDifferHtml(record) +
    '<h4>' + t('按工作流') + '</h4>' + workflows +
    '<h4>' + t('按模型') + '</h4>' + models +
    customDataTableHtml(s.byCustomData) +
    (s.coverage ? '<p class="fine report-coverage">' + escapeHtml(coverageText(s.coverage)) + '</p>' : '') +
    (Number(s.runsWithoutLlmNodes) > 0
      ? '<p class="fine">' + escapeHtml(t('其中无 LLM 节点的工作流运行 ') + fmtNum(s.runsWithoutLlmNodes) + t(' 次，仪表盘不计入')) + '</p>'
      : '') +
    pricesTableHtml(s) +
    '<p class="fine">' + escapeHtml(s.note ?? '') + '</p>'
  );
}
