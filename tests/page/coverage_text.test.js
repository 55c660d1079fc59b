import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { coverageText, incompleteCoverage } from '../../public/src/core/coverage_text.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';

afterEach(() => setCurrentLang('zh'));

const asOf = new Date(2026, 11, 14, 7, 5).toISOString();
const missing = {
  asOf,
  complete: false,
  unreadRuns: 3,
  gaps: [{ workflowId: 'wf1', from: '2026-11-01T00:00:00.000Z', to: '2026-11-20T00:00:00.000Z' }],
  workflowsNotRead: ['wf2', 'wf3'],
};

test('coverage: complete as of the newest listing, or what is missing, in both languages', () => {
  const cases = [
    ['zh', { asOf, complete: true, unreadRuns: 0, gaps: [], workflowsNotRead: [] }, '数据完整（截至 07:05）'],
    ['en', { asOf, complete: true, unreadRuns: 0, gaps: [], workflowsNotRead: [] }, 'Complete (as of 07:05)'],
    ['zh', missing, '数据不完整（截至 07:05）：3 次运行未读取 · 1 段时间未读取（n8n 已删除或尚未列出） · 2 个工作流未读取'],
    [
      'en',
      missing,
      'Incomplete (as of 07:05): 3 runs not read · 1 spans not read (deleted by n8n or not listed yet) · 2 workflows not read',
    ],
    ['en', { asOf: null, complete: false, unreadRuns: 0, gaps: [], workflowsNotRead: ['wf1'] }, 'Incomplete: 1 workflows not read'],
    ['en', undefined, ''],
  ];
  for (const [lang, coverage, expected] of cases) {
    setCurrentLang(lang);
    assert.equal(coverageText(coverage), expected, JSON.stringify(coverage));
  }
});

test('several answers: the incomplete ones and the runs they did not read', () => {
  assert.deepEqual(incompleteCoverage([missing, { complete: true }, undefined, { ...missing, unreadRuns: 2 }]), {
    workflows: 2,
    unreadRuns: 5,
  });
  assert.deepEqual(incompleteCoverage(undefined), { workflows: 0, unreadRuns: 0 });
});
