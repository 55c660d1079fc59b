// Billing reports without the page: titles, request bodies, the year strip and
// the two export files, so that node can test them.
import { buildCsv } from '../inventory/csv.js';
import { escapeHtml } from '../core/escape.js';
import { exportMoney } from '../core/format.js';
import { spreadsheetText } from '../core/spreadsheet_cell.js';
import { lang, t } from '../core/i18n.js';
import { providerLabel } from '../catalogue/catalogue.js';

const MONTH_PATTERN = /^\d{4}-\d{2}$/;

export function reportTitle(report) {
  const label = String(report?.label ?? '');
  const type = report?.periodType;
  if (type === 'monthly') {
    const [year, month] = label.split('-');
    return lang === 'en' ? 'Monthly report ' + label : year + '年' + parseInt(month, 10) + '月月报';
  }
  if (type === 'daily') return t('日报') + ' ' + label;
  if (type === 'weekly') return t('周报') + ' ' + label;
  const days = Number(label.match(/^\d+/)?.[0] ?? 0);
  return lang === 'en' ? 'Last ' + days + ' days' : '近 ' + days + ' 天';
}

function monthText(year, monthIndex) {
  const date = new Date(year, monthIndex, 1);
  return date.getFullYear() + '-' + String(date.getMonth() + 1).padStart(2, '0');
}

export function currentMonth(now = new Date()) {
  return monthText(now.getFullYear(), now.getMonth());
}

// The body of POST /api/reports/generate for a period choice, or { error }.
// Months are local; `tz` tells the service which zone that is; `groupBy`, a
// custom-data key, adds the usage per value of that key.
export function reportRequestBody(choice, monthInput, now = new Date(), tz = localZone(), groupBy = null) {
  const zone = { ...(tz ? { tz } : {}), ...(groupBy ? { groupBy } : {}) };
  if (choice === '7d') return { body: { rangeDays: 7, ...zone } };
  if (choice === '30d') return { body: { rangeDays: 30, ...zone } };
  if (choice === 'this-month') return { body: { month: currentMonth(now), ...zone } };
  if (choice === 'custom-month') {
    if (!MONTH_PATTERN.test(String(monthInput ?? ''))) return { error: t('请选择月份') };
    return { body: { month: monthInput, ...zone } };
  }
  return { body: { month: monthText(now.getFullYear(), now.getMonth() - 1), ...zone } };
}

export function localZone() {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || '';
}

const runsOf = (entry) => Number(entry?.totals?.runs) || 0;

// Twelve chips of the year (January first) and the annual total: a month's
// monthly report, else the sum of its daily reports, else nothing.
export function yearStrip(entries, year) {
  const snapshots = new Array(12).fill(null);
  const daily = Array.from({ length: 12 }, () => ({ cost: 0, days: 0 }));
  for (const entry of entries) {
    const start = new Date(entry?.rangeStart);
    if (Number.isNaN(start.getTime()) || start.getFullYear() !== year) continue;
    const month = start.getMonth();
    if (entry.periodType === 'monthly') {
      const kept = snapshots[month];
      if (!kept || (runsOf(kept) === 0 && runsOf(entry) > 0)) snapshots[month] = entry;
    } else if (entry.periodType === 'daily') {
      daily[month].cost += Number(entry.totals?.costEst) || 0;
      daily[month].days += 1;
    }
  }
  let total = 0;
  const chips = snapshots.map((snapshot, index) => {
    const month = index + 1;
    if (snapshot && runsOf(snapshot) > 0) {
      const cost = snapshot.totals?.costEst ?? null;
      total += Number(cost) || 0;
      return { month, kind: 'monthly', cost };
    }
    if (!snapshot && daily[index].days > 0) {
      total += daily[index].cost;
      return { month, kind: 'daily', cost: daily[index].cost, days: daily[index].days };
    }
    return { month, kind: 'empty' };
  });
  return { chips, total };
}

// A report that counted nothing: no runs and no tokens.
export const isEmptyReport = (totals) => (Number(totals?.runs) || 0) === 0 && (Number(totals?.tokens?.total) || 0) === 0;

export const REPORT_PAGE_SIZE = 8;

// The list as it is shown: each report with figures on its own line, each run
// of neighbouring reports that hold no data folded into one line.
export function foldedReports(entries) {
  const items = [];
  for (const entry of entries) {
    const last = items[items.length - 1];
    if (!isEmptyReport(entry.totals)) items.push({ empty: false, entry });
    else if (last?.empty) last.entries.push(entry);
    else items.push({ empty: true, entries: [entry] });
  }
  return items;
}

// One page of the folded list; `page` is clamped to the pages there are.
export function reportPage(items, page, size = REPORT_PAGE_SIZE) {
  const pages = Math.max(1, Math.ceil(items.length / size));
  const current = Math.min(Math.max(0, Math.trunc(page) || 0), pages - 1);
  return { items: items.slice(current * size, (current + 1) * size), page: current, pages };
}

export function reportFileName(label, extension) {
  return 'billing-' + String(label ?? '').replace(/[^A-Za-z0-9_-]+/g, '-') + extension;
}

// What a report's figures leave out, carried into both exports.
function caveatsOf(summary) {
  return {
    exact: summary.exact,
    unreadRuns: summary.coverage?.unreadRuns ?? 0,
    unpricedTokens: summary.totals?.unpricedTokens ?? 0,
    note: summary.note,
    priceTable: summary.priceFingerprint,
  };
}

export function reportCsv(record) {
  const s = record.summary;
  const totals = s.totals ?? {};
  const caveats = caveatsOf(s);
  return buildCsv([
    ['period', s.label],
    ['range_start', s.rangeStart],
    ['range_end', s.rangeEnd],
    ['total_runs', totals.runs],
    ['total_tokens', totals.tokens?.total],
    ['total_cost_est_usd', exportMoney(totals.costEst)],
    ['exact', caveats.exact],
    ['unread_runs', caveats.unreadRuns],
    ['unpriced_tokens', caveats.unpricedTokens],
    ['note', caveats.note],
    ['price_table', caveats.priceTable],
    [],
    ['workflow', 'runs', 'tokens_total', 'tokens_prompt', 'tokens_completion', 'cost_est_usd'],
    ...(s.workflows ?? []).map((w) => [w.name, w.runs, w.tokens?.total, w.tokens?.prompt, w.tokens?.completion, exportMoney(w.costEst)]),
    [],
    ['model', 'provider', 'tokens_total', 'cost_est_usd', 'agents', 'workflows'],
    ...(s.byModel ?? []).map((m) => [m.model, providerLabel(m.providerKey), m.tokens?.total, exportMoney(m.costEst), m.agents, m.workflows]),
    ...customDataCsvRows(s.byCustomData),
  ]);
}

// The usage per custom-data value, after the models; nothing for a report made without it.
function customDataCsvRows(section) {
  if (!section) return [];
  return [
    [],
    [section.key, 'runs', 'failed_runs', 'tokens_total', 'tokens_prompt', 'tokens_completion', 'cost_est_usd', 'workflows'],
    ...(section.values ?? []).map((v) => [
      v.value, v.runs, v.failedRuns, v.tokens?.total, v.tokens?.prompt, v.tokens?.completion, exportMoney(v.costEst), v.workflows,
    ]),
  ];
}

function customDataXls(section) {
  if (!section) return '';
  return (
    '<h3>By ' + escapeHtml(section.key) + '</h3>' +
    xlsTable([escapeHtml(section.key), 'Runs', 'Tokens', 'Est. $'], (section.values ?? []).map((v) => [v.value, v.runs, v.tokens?.total, exportMoney(v.costEst)]))
  );
}

function xlsTable(headers, rows) {
  const head = '<tr>' + headers.map((h) => '<th>' + h + '</th>').join('') + '</tr>';
  const body = rows.map((row) => '<tr>' + row.map((v) => '<td>' + escapeHtml(spreadsheetText(v)) + '</td>').join('') + '</tr>').join('');
  return '<table border="1">' + head + body + '</table>';
}

function caveatsXls(caveats) {
  return (
    '<p>Exact ' + escapeHtml(caveats.exact) + ' · Unread runs ' + escapeHtml(caveats.unreadRuns) +
    ' · Unpriced tokens ' + escapeHtml(caveats.unpricedTokens) + ' · Price table ' + escapeHtml(caveats.priceTable) +
    '</p><p>' + escapeHtml(caveats.note) + '</p>'
  );
}

// An HTML workbook that spreadsheet programs open; money to four decimals.
export function reportXls(record) {
  const s = record.summary;
  const totals = s.totals ?? {};
  return (
    '\uFEFF<html xmlns:x="urn:schemas-microsoft-com:office:excel"><head><meta charset="UTF-8"></head><body>' +
    '<h2>' + escapeHtml(reportTitle(s)) + '</h2>' +
    '<p>' + escapeHtml(s.rangeStart) + ' ~ ' + escapeHtml(s.rangeEnd) + ' · Runs ' + escapeHtml(totals.runs) +
    ' · Tokens ' + escapeHtml(totals.tokens?.total) + ' · Est. $' + escapeHtml(exportMoney(totals.costEst)) + '</p>' +
    caveatsXls(caveatsOf(s)) +
    '<h3>By workflow</h3>' +
    xlsTable(['Workflow', 'Runs', 'Tokens', 'Est. $'], (s.workflows ?? []).map((w) => [w.name, w.runs, w.tokens?.total, exportMoney(w.costEst)])) +
    '<h3>By model</h3>' +
    xlsTable(['Model', 'Provider', 'Tokens', 'Est. $'], (s.byModel ?? []).map((m) => [m.model, providerLabel(m.providerKey), m.tokens?.total, exportMoney(m.costEst)])) +
    customDataXls(s.byCustomData) +
    '</body></html>'
  );
}
