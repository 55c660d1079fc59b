// The billing reports centre: the list and year strip, generation, the detail
// dialog, the exports and e-mailing a report.
import { whileBusy } from '../core/busy_button.js';
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { downloadBlob, downloadText } from '../core/download.js';
import { escapeHtml } from '../core/escape.js';
import { lang, t } from '../core/i18n.js';
import { openModal } from '../core/modal.js';
import { showToast } from '../core/toast.js';
import { defaultRecipient } from '../state/delivery_state.js';
import { apiJson, plainBlob, plainJson } from '../connection/api.js';
import { workflowUrl } from '../connection/n8n_links.js';
import {
  currentMonth,
  foldedReports,
  localZone,
  reportCsv,
  reportFileName,
  reportPage,
  reportRequestBody,
  reportTitle,
  reportXls,
  yearStrip,
} from './report_logic.js';
import { shownCustomDataKey } from '../summary/custom_data_panel.js';
import { askRecipient } from './recipient_dialog.js';
import { reportDetailHtml, reportListHtml, yearStripHtml } from './report_markup.js';

const els = elementsOf([
  'report-period', 'report-month', 'btn-gen-report', 'btn-gen-year', 'report-year-strip', 'reports-list',
  'report-detail-title', 'report-detail-body', 'btn-report-email', 'btn-report-xlsx', 'btn-report-xls',
  'btn-report-csv',
], sharedEls);

// The record shown in the detail dialog; it stays after the dialog closes.
let currentReport = null;
// The listed reports and the page of them shown.
let listed = [];
let listPage = 0;

function renderList() {
  const shown = reportPage(foldedReports(listed), listPage);
  listPage = shown.page;
  els.reportsList.innerHTML = reportListHtml(shown);
}

function renderReports(entries) {
  const year = new Date().getFullYear();
  listed = entries;
  renderList();
  els.reportYearStrip.innerHTML = yearStripHtml(yearStrip(entries, year), year);
}

export async function loadReports() {
  let entries;
  try {
    const reply = await plainJson('/api/reports');
    entries = Array.isArray(reply) ? reply : [];
  } catch {
    els.reportsList.innerHTML = '<div class="recent-empty">' + escapeHtml(t('加载报表失败')) + '</div>';
    return;
  }
  renderReports(entries);
}

async function fetchReport(id) {
  return plainJson('/api/reports/' + encodeURIComponent(id));
}

export async function generateReport() {
  const { body, error } = reportRequestBody(els.reportPeriod.value, els.reportMonth.value, new Date(), localZone(), shownCustomDataKey());
  if (error) {
    showToast(error, 'error');
    return;
  }
  await whileBusy(els.btnGenReport, t('生成中…'), async () => {
    try {
      const record = await apiJson('/api/reports/generate', { method: 'POST', body: JSON.stringify(body) });
      showToast('📊 ' + t('报告已生成'));
      await loadReports();
      await openReport(record.id, record);
    } catch (e) {
      showToast(t('生成报告失败：') + e.message, 'error');
    }
  });
}

export async function generateYear() {
  await whileBusy(els.btnGenYear, t('生成中…'), async () => {
    try {
      const body = { year: new Date().getFullYear(), tz: localZone() };
      const records = await apiJson('/api/reports/generate-year', { method: 'POST', body: JSON.stringify(body) });
      const count = Array.isArray(records) ? records.length : 0;
      showToast('📅 ' + t('全年报告已生成') + (lang === 'en' ? ' (' + count + ')' : ' (' + count + ' 个月)'));
      await loadReports();
    } catch (e) {
      showToast(t('生成报告失败：') + e.message, 'error');
    }
  });
}

export async function openReport(id, preset) {
  try {
    const record = preset ?? (await fetchReport(id));
    if (!record?.summary) throw new Error('not found');
    currentReport = record;
    els.reportDetailTitle.textContent = '📅 ' + reportTitle(record.summary);
    els.reportDetailBody.innerHTML = reportDetailHtml(record, (workflowId) => workflowUrl(workflowId) || null);
    openModal(els.modalReport);
  } catch (e) {
    showToast(t('加载报表失败') + ': ' + e.message, 'error');
  }
}

export async function downloadReportCsvById(id) {
  let record = currentReport?.id === id ? currentReport : null;
  try {
    record ??= await fetchReport(id);
  } catch {
    return;
  }
  if (!record?.summary) return;
  downloadText(reportCsv(record), 'text/csv', reportFileName(record.summary.label, '.csv'));
}

export function downloadReportXls(record) {
  downloadText(reportXls(record), 'application/vnd.ms-excel', reportFileName(record.summary.label, '.xls'));
}

// The .xlsx is written by the service; its title follows the page's language.
export async function downloadReportXlsx(record) {
  try {
    const blob = await plainBlob('/api/reports/' + encodeURIComponent(record.id) + '/xlsx');
    downloadBlob(blob, reportFileName(record.summary.label, '.xlsx'));
  } catch (e) {
    showToast(t('Excel 导出失败：') + e.message, 'error');
  }
}

export async function emailReportById(id) {
  const recipient = await askRecipient(defaultRecipient());
  if (recipient === null) return;
  try {
    await apiJson('/api/reports/' + encodeURIComponent(id) + '/email', {
      method: 'POST',
      body: JSON.stringify(recipient ? { recipient } : {}),
    });
    showToast('✉️ ' + t('邮件已发送'));
  } catch (e) {
    showToast(t('电邮发送失败：') + e.message, 'error');
  }
}

function onReportsListClick(event) {
  const step = event.target.closest('[data-report-page]');
  if (step) {
    listPage += Number(step.dataset.reportPage);
    return renderList();
  }
  const view = event.target.closest('[data-view-report]');
  if (view) return openReport(view.dataset.viewReport);
  const csv = event.target.closest('[data-csv-report]');
  if (csv) return downloadReportCsvById(csv.dataset.csvReport);
  const mail = event.target.closest('[data-email-report]');
  if (mail) return emailReportById(mail.dataset.emailReport);
}

// Acts on the report in the dialog, and on nothing before one was opened.
const onCurrentReport = (action) => () => currentReport && action(currentReport);

export function bindReportControls() {
  els.reportMonth.value = currentMonth();
  els.reportPeriod.addEventListener('change', () => {
    els.reportMonth.classList.toggle('hidden', els.reportPeriod.value !== 'custom-month');
  });
  els.btnGenReport.addEventListener('click', generateReport);
  els.btnGenYear.addEventListener('click', generateYear);
  els.reportsList.addEventListener('click', onReportsListClick);
  els.btnReportCsv.addEventListener('click', onCurrentReport((r) => downloadReportCsvById(r.id)));
  els.btnReportEmail.addEventListener('click', onCurrentReport((r) => emailReportById(r.id)));
  els.btnReportXls.addEventListener('click', onCurrentReport(downloadReportXls));
  els.btnReportXlsx.addEventListener('click', onCurrentReport(downloadReportXlsx));
}
