// Writes the page's exports of the fixture report, the bytes the service's own
// exports must match: node tests/shared/report_exports/write-expected.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { setCurrentLang } from '../../../public/src/core/i18n.js';
import { reportCsv, reportFileName, reportTitle, reportXls } from '../../../public/src/reports/report_logic.js';

const here = (name) => new URL(name, import.meta.url);
const record = JSON.parse(readFileSync(here('record.json')));
const labels = JSON.parse(readFileSync(here('labels.json')));

writeFileSync(here('billing.csv'), reportCsv(record));
const titles = [];
for (const lang of ['zh', 'en']) {
  setCurrentLang(lang);
  writeFileSync(here(`billing.${lang}.xls`), reportXls(record));
}
for (const summary of labels) {
  setCurrentLang('zh');
  const zh = reportTitle(summary);
  setCurrentLang('en');
  const en = reportTitle(summary);
  titles.push({ summary, zh, en, csv: reportFileName(summary.label, '.csv'), xls: reportFileName(summary.label, '.xls') });
}
writeFileSync(here('titles.json'), JSON.stringify(titles, null, 2) + '\n');
