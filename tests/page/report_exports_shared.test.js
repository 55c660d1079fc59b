// The page's report exports against the shared expected files that the service's
// own exports are compared with byte for byte (tests/shared/report_exports,
// rewritten by its write-expected.mjs when the page's exports change on purpose).
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { exportMoney } from '../../public/src/core/format.js';
import { providerLabel } from '../../public/src/catalogue/catalogue.js';
import { reportCsv, reportFileName, reportTitle, reportXls } from '../../public/src/reports/report_logic.js';

const shared = (name) => new URL('../shared/report_exports/' + name, import.meta.url);
const bytes = (name) => readFileSync(shared(name));
const record = JSON.parse(bytes('record.json'));
const encoded = (text) => Buffer.from(text, 'utf8');

afterEach(() => setCurrentLang('zh'));

test('the CSV and both workbooks are the shared expected bytes', () => {
  assert.deepEqual(encoded(reportCsv(record)), bytes('billing.csv'));
  for (const lang of ['zh', 'en']) {
    setCurrentLang(lang);
    assert.deepEqual(encoded(reportXls(record)), bytes(`billing.${lang}.xls`), lang);
  }
});

test('titles and file names are the shared expected ones', () => {
  const cases = JSON.parse(bytes('titles.json'));
  assert.equal(cases.length, JSON.parse(bytes('labels.json')).length);
  for (const c of cases) {
    setCurrentLang('zh');
    assert.equal(reportTitle(c.summary), c.zh);
    setCurrentLang('en');
    assert.equal(reportTitle(c.summary), c.en);
    assert.equal(reportFileName(c.summary.label, '.csv'), c.csv);
    assert.equal(reportFileName(c.summary.label, '.xls'), c.xls);
  }
});

test('money and provider names in exports are the shared expected ones', () => {
  const cases = JSON.parse(bytes('export_values.json'));
  for (const [value, text] of cases.money) assert.equal(exportMoney(value), text, String(value));
  for (const [key, label] of cases.providers) assert.equal(providerLabel(key), label, key);
});
