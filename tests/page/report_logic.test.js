import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import {
  reportCsv,
  reportFileName,
  reportRequestBody,
  reportTitle,
  reportXls,
  yearStrip,
} from '../../public/src/reports/report_logic.js';

afterEach(() => setCurrentLang('zh'));

test('reportTitle by period type and language', () => {
  const cases = [
    [{ periodType: 'monthly', label: '2025-03' }, '2025年3月月报', 'Monthly report 2025-03'],
    [{ periodType: 'daily', label: '2025-03-04' }, '日报 2025-03-04', 'Daily report 2025-03-04'],
    [{ periodType: 'weekly', label: '2025-W10' }, '周报 2025-W10', 'Weekly report 2025-W10'],
    [{ periodType: 'rolling', label: '7d-2026-12-13' }, '近 7 天', 'Last 7 days'],
    [{ periodType: 'custom', label: '30d-2026-12-13' }, '近 30 天', 'Last 30 days'],
    [{ periodType: 'rolling', label: 'x7d' }, '近 0 天', 'Last 0 days'],
  ];
  for (const [report, zh, en] of cases) {
    setCurrentLang('zh');
    assert.equal(reportTitle(report), zh);
    setCurrentLang('en');
    assert.equal(reportTitle(report), en);
  }
});

test('request bodies for each period choice; January goes back to December', () => {
  const january = new Date(2026, 0, 15, 12);
  const cases = [
    ['7d', '', { rangeDays: 7, tz: 'Asia/Tokyo' }],
    ['30d', '', { rangeDays: 30, tz: 'Asia/Tokyo' }],
    ['this-month', '', { month: '2026-01', tz: 'Asia/Tokyo' }],
    ['last-month', '', { month: '2025-12', tz: 'Asia/Tokyo' }],
    ['custom-month', '2024-07', { month: '2024-07', tz: 'Asia/Tokyo' }],
  ];
  for (const [choice, month, body] of cases) {
    assert.deepEqual(reportRequestBody(choice, month, january, 'Asia/Tokyo'), { body }, choice);
  }
  for (const bad of ['', '2024-7', '2024-07x']) {
    assert.deepEqual(reportRequestBody('custom-month', bad, january, 'Asia/Tokyo'), { error: '请选择月份' });
  }
  assert.deepEqual(reportRequestBody('7d', '', january, 'Asia/Tokyo', 'customer'), {
    body: { rangeDays: 7, tz: 'Asia/Tokyo', groupBy: 'customer' },
  });
});

const entry = (periodType, rangeStart, runs, costEst) => ({ periodType, rangeStart, totals: { runs, costEst } });
const chipOf = (strip, month) => strip.chips[month - 1];

test('year strip: a monthly snapshot with runs wins whatever the order; 0-run monthly beats daily', () => {
  const emptyMarch = entry('monthly', new Date(2026, 2, 1).toISOString(), 0, 0);
  const fullMarch = entry('monthly', new Date(2026, 2, 1).toISOString(), 5, 3.25);
  for (const list of [[emptyMarch, fullMarch], [fullMarch, emptyMarch]]) {
    assert.deepEqual(chipOf(yearStrip(list, 2026), 3), { month: 3, kind: 'monthly', cost: 3.25 });
  }
  const days = [
    entry('daily', new Date(2026, 4, 2, 8).toISOString(), 2, 1.5),
    entry('daily', new Date(2026, 4, 3, 8).toISOString(), 1, undefined),
    entry('daily', new Date(2026, 5, 3, 8).toISOString(), 1, 4),
    entry('monthly', new Date(2026, 5, 1).toISOString(), 0, 0),
    entry('monthly', new Date(2025, 6, 1).toISOString(), 9, 99),
  ];
  const strip = yearStrip([fullMarch, ...days], 2026);
  assert.deepEqual(chipOf(strip, 5), { month: 5, kind: 'daily', cost: 1.5, days: 2 });
  assert.deepEqual(chipOf(strip, 6), { month: 6, kind: 'empty' }, 'its 0-run monthly report hides the daily ones');
  assert.deepEqual(chipOf(strip, 7), { month: 7, kind: 'empty' }, 'another year');
  assert.equal(strip.total, 4.75);
});

test('a list that is not an array of reports gives an empty strip', () => {
  const strip = yearStrip([], 2026);
  assert.equal(strip.chips.length, 12);
  assert.ok(strip.chips.every((c) => c.kind === 'empty'));
  assert.equal(strip.total, 0);
});

test('file names keep letters, digits, _ and - of the label', () => {
  assert.equal(reportFileName('2025-03', '.csv'), 'billing-2025-03.csv');
  assert.equal(reportFileName('2025/03 (test)', '.csv'), 'billing-2025-03-test-.csv');
  assert.equal(reportFileName('2025/03 (test)', '.xls'), 'billing-2025-03-test-.xls');
});

const RECORD = {
  id: '7',
  summary: {
    label: '2025-03',
    periodType: 'monthly',
    rangeStart: '2025-03-01T00:00:00.000Z',
    rangeEnd: '2025-04-01T00:00:00.000Z',
    totals: { runs: 3, tokens: { total: 1500, prompt: 1000, completion: 500 }, costEst: null },
    workflows: [
      { workflowId: 'a', name: 'Say "hi"', runs: 2, tokens: { total: 1000, prompt: 700, completion: 300 }, costEst: 0.0125 },
      { workflowId: 'b', name: 'a<b>', runs: 1, tokens: { total: 500, prompt: 300, completion: 200 }, costEst: null },
    ],
    byModel: [{ model: 'gpt-4o', providerKey: 'lmChatOpenAi', agents: 2, workflows: 1, tokens: { total: 1000 }, costEst: 0.0125 }],
  },
};

test('CSV: quoted fields, doubled quotes, empty nulls, blank lines, no final line feed', () => {
  assert.equal(
    reportCsv(RECORD),
    [
      '"period","2025-03"',
      '"range_start","2025-03-01T00:00:00.000Z"',
      '"range_end","2025-04-01T00:00:00.000Z"',
      '"total_runs","3"',
      '"total_tokens","1500"',
      '"total_cost_est_usd",""',
      '"exact",""',
      '"unread_runs","0"',
      '"unpriced_tokens","0"',
      '"note",""',
      '"price_table",""',
      '',
      '"workflow","runs","tokens_total","tokens_prompt","tokens_completion","cost_est_usd"',
      '"Say ""hi""","2","1000","700","300","0.0125"',
      '"a<b>","1","500","300","200",""',
      '',
      '"model","provider","tokens_total","cost_est_usd","agents","workflows"',
      '"gpt-4o","OpenAI","1000","0.0125","2","1"',
    ].join('\n'),
  );
});

test('spreadsheet file: BOM, Excel namespace, escaped names, empty null costs', () => {
  setCurrentLang('en');
  assert.equal(
    reportXls(RECORD),
    '\uFEFF<html xmlns:x="urn:schemas-microsoft-com:office:excel"><head><meta charset="UTF-8"></head><body>' +
      '<h2>Monthly report 2025-03</h2>' +
      '<p>2025-03-01T00:00:00.000Z ~ 2025-04-01T00:00:00.000Z · Runs 3 · Tokens 1500 · Est. $</p>' +
      '<p>Exact  · Unread runs 0 · Unpriced tokens 0 · Price table </p><p></p>' +
      '<h3>By workflow</h3><table border="1"><tr><th>Workflow</th><th>Runs</th><th>Tokens</th><th>Est. $</th></tr>' +
      '<tr><td>Say &quot;hi&quot;</td><td>2</td><td>1000</td><td>0.0125</td></tr>' +
      '<tr><td>a&lt;b&gt;</td><td>1</td><td>500</td><td></td></tr></table>' +
      '<h3>By model</h3><table border="1"><tr><th>Model</th><th>Provider</th><th>Tokens</th><th>Est. $</th></tr>' +
      '<tr><td>gpt-4o</td><td>OpenAI</td><td>1000</td><td>0.0125</td></tr></table>' +
      '</body></html>',
  );
});

const GROUPED = {
  ...RECORD,
  summary: {
    ...RECORD.summary,
    byCustomData: {
      key: 'customer',
      values: [
        { value: 'a "big" <one>', runs: 2, failedRuns: 1, tokens: { total: 900, prompt: 600, completion: 300 }, costEst: 0.01, workflows: 1 },
        { value: '(untagged)', untagged: true, runs: 1, failedRuns: 0, tokens: { total: 600, prompt: 400, completion: 200 }, costEst: null, workflows: 2 },
      ],
    },
  },
};

test('exports: the custom-data section comes after the models, the rest keeps its bytes', () => {
  const csv = reportCsv(GROUPED);
  assert.ok(csv.startsWith(reportCsv(RECORD) + '\n'), 'the sections before are unchanged');
  assert.equal(
    csv.slice(reportCsv(RECORD).length),
    [
      '',
      '',
      '"customer","runs","failed_runs","tokens_total","tokens_prompt","tokens_completion","cost_est_usd","workflows"',
      '"a ""big"" <one>","2","1","900","600","300","0.0100","1"',
      '"(untagged)","1","0","600","400","200","","2"',
    ].join('\n'),
  );
  setCurrentLang('en');
  const plainXls = reportXls(RECORD);
  const xls = reportXls(GROUPED);
  const tail = '</body></html>';
  assert.ok(xls.startsWith(plainXls.slice(0, -tail.length)));
  assert.equal(
    xls.slice(plainXls.length - tail.length),
    '<h3>By customer</h3><table border="1"><tr><th>customer</th><th>Runs</th><th>Tokens</th><th>Est. $</th></tr>' +
      '<tr><td>a &quot;big&quot; &lt;one&gt;</td><td>2</td><td>900</td><td>0.0100</td></tr>' +
      '<tr><td>(untagged)</td><td>1</td><td>600</td><td></td></tr></table>' +
      tail,
  );
});
