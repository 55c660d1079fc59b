import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { foldedReports, reportCsv, reportPage } from '../../public/src/reports/report_logic.js';
import { reportDetailHtml, reportListHtml, yearStripHtml } from '../../public/src/reports/report_markup.js';

const listOf = (entries, page = 0) => reportListHtml(reportPage(foldedReports(entries), page));

const workflows = Array.from({ length: 45 }, (_, i) => ({
  workflowId: 'w' + i,
  name: i === 0 ? '<img src=x> "one"' : 'wf ' + i,
  runs: 1,
  tokens: { total: 10, prompt: 6, completion: 4 },
  costEst: null,
}));
const RECORD = {
  id: 'r1',
  savedAt: '2026-03-02T10:00:00.000Z',
  source: 'manual',
  summary: {
    label: '2026-02',
    periodType: 'monthly',
    rangeStart: '2026-02-01T00:00:00.000Z',
    rangeEnd: '2026-03-01T00:00:00.000Z',
    note: 'Tokens of 1 <b>run</b> were not read.',
    totals: { runs: 45, tokens: { total: 450, prompt: 270, completion: 180 }, costEst: null },
    workflows,
    byModel: [],
  },
};

const rowsOf = (html, table) => html.split('<table class="exec-mini">')[table].split('<tr>').length - 2;

test('detail: first 30 workflows linked into n8n, escaped texts, null cost as —, no models row', () => {
  const html = reportDetailHtml(RECORD, (id) => 'http://n8n.test/workflow/' + id);
  assert.equal(rowsOf(html, 1), 30);
  assert.match(html, /<a href="http:\/\/n8n.test\/workflow\/w0" target="_blank" rel="noopener">&lt;img src=x&gt; &quot;one&quot; ↗<\/a>/);
  assert.ok(!html.includes('<img'));
  assert.match(html, /<td colspan="5">—<\/td>/);
  assert.match(html, /<div class="v">—<\/div>/, 'a null total cost');
  assert.match(html, /<p class="fine">Tokens of 1 &lt;b&gt;run&lt;\/b&gt; were not read.<\/p>/);
  assert.equal(reportCsv(RECORD).split('\n').filter((l) => l.startsWith('"wf ')).length, 44, 'exports keep every workflow');
  const plain = reportDetailHtml(RECORD, () => null);
  assert.ok(!plain.includes('<a '));
});

test('detail of a report without data shows the banner', () => {
  const empty = { ...RECORD, summary: { ...RECORD.summary, totals: { runs: 0, tokens: { total: 0 }, costEst: 0 }, workflows: [] } };
  const html = reportDetailHtml(empty, () => null);
  assert.match(html, /<div class="banner">该时段无保留数据<\/div>/);
  assert.match(html, /<td colspan="4">—<\/td>/);
});

test('list rows: escaped ids and titles, null cost as —, no retained data', () => {
  const entries = [
    { id: 'a"b', label: '7d-2026-03-01', periodType: 'rolling', source: 'scheduled', savedAt: RECORD.savedAt, totals: { runs: 0, tokens: { total: 0 }, costEst: null } },
  ];
  const html = listOf(entries);
  assert.match(html, /data-view-report="a&quot;b"/);
  assert.match(html, /📅 近 7 天/);
  assert.match(html, /自动 · ⚡ 0 · 🪙 0 · <b>—<\/b> · .* · 无保留数据/);
  assert.equal(listOf([]), '<div class="recent-empty">暂无报告 — 选择周期点「生成报告」</div>');
});

test('runs of reports without data fold into one line; the list pages by eight lines', () => {
  const month = (m, runs) => ({
    id: 'm' + m, label: '2026-' + String(m).padStart(2, '0'), periodType: 'monthly', source: 'manual',
    savedAt: RECORD.savedAt, totals: { runs, tokens: { total: runs * 100 }, costEst: runs / 10 },
  });
  // Newest first, as the service lists them: two with figures around ten empty months.
  const entries = [month(12, 5), ...[11, 10, 9, 8, 7, 6, 5, 4, 3, 2].map((m) => month(m, 0)), month(1, 3)];
  const items = foldedReports(entries);
  assert.deepEqual(items.map((item) => (item.empty ? item.entries.length : item.entry.id)), ['m12', 10, 'm1']);
  const html = listOf(entries);
  assert.equal((html.match(/<details class="report-fold">/g) || []).length, 1);
  assert.match(html, /<summary>🗂 2026年2月月报 – 2026年11月月报 · 10 份报告 · 无保留数据<\/summary>/);
  assert.equal((html.match(/class="report-row"/g) || []).length, 12, 'folded reports stay reachable');
  assert.ok(!html.includes('report-pager'), 'three lines need no pages');

  const many = Array.from({ length: 20 }, (_, i) => month(12 - (i % 12), 1 + i));
  const first = listOf(many);
  assert.equal((first.match(/class="report-row"/g) || []).length, 8);
  assert.match(first, /data-report-page="-1" disabled>‹ 较新<\/button><span class="report-page-no">1 \/ 3<\/span>/);
  const last = listOf(many, 7);
  assert.equal((last.match(/class="report-row"/g) || []).length, 4);
  assert.match(last, /3 \/ 3<\/span><button type="button" class="btn ghost small" data-report-page="1" disabled>/);
});

test('year strip markup: annual total first, day counts in small type', () => {
  const strip = { total: 5, chips: [{ month: 1, kind: 'monthly', cost: 2 }, { month: 2, kind: 'daily', cost: 3, days: 4 }, { month: 3, kind: 'empty' }] };
  assert.equal(
    yearStripHtml(strip, 2026),
    '<span class="report-chip total">2026 年度总计 <b>$5.00</b></span>' +
      '<span class="report-chip"><b>1月</b> $2.00</span>' +
      '<span class="report-chip"><b>2月</b> $3.00 <small>(4d)</small></span>' +
      '<span class="report-chip empty"><b>3月</b> —</span>',
  );
});

test('detail: a report grouped by a custom-data key shows its values as a third table', () => {
  const grouped = {
    ...RECORD,
    summary: {
      ...RECORD.summary,
      byCustomData: {
        key: '<key>',
        values: [
          { value: '<acme>', runs: 3, tokens: { total: 1200 }, costEst: 0.5 },
          { value: '(untagged)', untagged: true, runs: 1, tokens: { total: 10 }, costEst: null },
        ],
      },
    },
  };
  const html = reportDetailHtml(grouped, () => null);
  assert.equal(html.split('<table class="exec-mini">').length, 4);
  assert.equal(rowsOf(html, 3), 2);
  assert.match(html, /<h4>按自定义数据 · &lt;key&gt;<\/h4>/);
  assert.match(html, /<td>&lt;acme&gt;<\/td><td>3<\/td>/);
  assert.ok(!html.includes('<acme>') && !html.includes('<key>'));
  assert.equal(reportDetailHtml(RECORD, () => null).split('<table class="exec-mini">').length, 3, 'no third table without it');
});

test('prices: the detail lists the prices used and says when a report of the same period used others', () => {
  const priced = {
    ...RECORD,
    pricesDifferFrom: ['r0'],
    summary: {
      ...RECORD.summary,
      priceFingerprint: '3f2a9c1e',
      prices: [
        { model: '<gpt-4o>', providerKey: 'lmChatOpenAi', in: 2.5, out: 10, cachedInput: 1.25, cacheWrite: 2.5 },
        { model: 'o3', providerKey: 'lmChatOpenAi', in: 2, out: 8, cachedInput: 0.5, cacheWrite: 2, source: 'catalogue', validFrom: '2025-06-10' },
      ],
    },
  };
  for (const lang of ['zh', 'en']) {
    setCurrentLang(lang);
    const html = reportDetailHtml(priced, () => null);
    assert.match(html, lang === 'en' ? /Prices this report used · Price table 3f2a9c1e/ : /本报告使用的价格 · 价格表 3f2a9c1e/);
    assert.match(html, /<tr><td>&lt;gpt-4o&gt;<\/td><td>lmChatOpenAi<\/td><td>2.5<\/td><td>10<\/td><td>1.25<\/td><td>2.5<\/td><td><\/td><td><\/td><\/tr>/);
    const source = lang === 'en' ? 'Catalogue' : '目录';
    assert.match(html, new RegExp(`<td>o3</td>.*<td>${source}</td><td>2025-06-10</td></tr>`), 'where each price came from and since when');
    assert.match(html, lang === 'en' ? /class="banner prices-differ">Another report of this period/ : /class="banner prices-differ">同一周期另有报告/);
    const list = listOf([{ id: 'r1', label: '2026-02', periodType: 'monthly', savedAt: RECORD.savedAt, totals: {}, pricesDiffer: true }]);
    assert.match(list, lang === 'en' ? /another report of this period used other prices/ : /同期另有报告用了不同价格/);
  }
  setCurrentLang('zh');
  const older = reportDetailHtml(RECORD, () => null);
  assert.ok(!older.includes('prices-differ') && !older.includes('本报告使用的价格'), 'a report made before prices were kept');
  assert.ok(!listOf([{ ...priced, totals: {} }]).includes('prices-differ'));
});
