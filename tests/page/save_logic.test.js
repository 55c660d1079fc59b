import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { saveBlocker, saveReport, savedIntoDraft, skipReasonOf, writeQuery } from '../../public/src/inventory/save_logic.js';

const loaded = { versionId: 'v1', activeVersionId: 'v1', updatedAt: 't1' };

test('a workflow is held back when n8n moved on or a draft is in the way', () => {
  const cases = [
    ['unchanged', loaded, { ...loaded }, false, null],
    ['saved since', loaded, { ...loaded, versionId: 'v3', updatedAt: 't3' }, false, 'changed'],
    ['saved since, same time', loaded, { ...loaded, versionId: 'v3' }, false, 'changed'],
    ['published since', { ...loaded, versionId: 'v2', activeVersionId: 'v1' }, { versionId: 'v2', activeVersionId: 'v2', updatedAt: 't1' }, true, 'changed'],
    ['editor draft, default', { ...loaded, versionId: 'v2' }, { versionId: 'v2', activeVersionId: 'v1', updatedAt: 't1' }, false, 'draft'],
    ['editor draft, into it', { ...loaded, versionId: 'v2' }, { versionId: 'v2', activeVersionId: 'v1', updatedAt: 't1' }, true, null],
    ['n8n 1.x, same time', { updatedAt: 't1' }, { updatedAt: 't1' }, false, null],
    ['n8n 1.x, saved since', { updatedAt: 't1' }, { updatedAt: 't2' }, false, 'changed'],
    ['not loaded (no group)', null, { versionId: 'v2', activeVersionId: 'v1' }, false, 'draft'],
  ];
  for (const [what, group, fresh, intoDraft, expected] of cases) assert.equal(saveBlocker(group, fresh, intoDraft), expected, what);
});

test('the write names what the page loaded and the draft choice', () => {
  assert.equal(writeQuery(loaded, false), '?baseVersionId=v1&basePublishedVersionId=v1&baseUpdatedAt=t1');
  assert.equal(writeQuery({ versionId: 'v2', activeVersionId: 'v1', updatedAt: null }, true), '?baseVersionId=v2&basePublishedVersionId=v1&intoDraft=1');
  assert.equal(writeQuery(null, false), '');
});

test('the backend\'s refusals skip a workflow; other failures do not', () => {
  const of = (code) => skipReasonOf(Object.assign(new Error('x'), { code }));
  assert.equal(of('workflow_changed'), 'changed');
  assert.equal(of('n8n_unpublished_draft'), 'draft');
  assert.equal(of('n8n_draft_saving_unsupported'), 'unsupported');
  assert.equal(of('n8n_unreachable'), null);
  assert.equal(skipReasonOf(new Error('network')), null);
});

test('a save into the draft is told by the reply', () => {
  assert.equal(savedIntoDraft({ versionId: 'v3', activeVersionId: 'v1' }), true);
  assert.equal(savedIntoDraft({ versionId: 'v3', activeVersionId: 'v3' }), false);
  assert.equal(savedIntoDraft({ versionId: 'v3', activeVersionId: null }), false);
});

test('a save tells what it wrote, skipped and why by name, and is a success only when nothing was held back', () => {
  setCurrentLang('en');
  const support = { name: 'Support', changes: 2, draft: false };
  const cases = [
    ['all written', { written: [support, { name: 'Triage', changes: 1, draft: false }], skipped: [], failed: null },
      'success', '💾 Written to n8n: 3 change(s) in Support, Triage'],
    ['one changed in n8n', { written: [support], skipped: [{ name: 'Triage', reason: 'changed' }], failed: null },
      'error', '💾 Written to n8n: 2 change(s) in Support · ⏭ Skipped Triage: changed in n8n after you opened it (reload, then edit again)'],
    ['nothing written', { written: [], skipped: [{ name: 'A', reason: 'draft' }, { name: 'B', reason: 'draft' }], failed: null },
      'error', /^⏭ Skipped A, B: has unpublished changes in n8n/],
    ['into a draft', { written: [{ name: 'A', changes: 1, draft: true }], skipped: [], failed: null },
      'success', '📝 Saved into the n8n draft (not live until published): 1 change(s) in A'],
    ['stopped by a failure', { written: [support], skipped: [{ name: 'C', reason: 'unsupported' }], failed: { name: 'Triage', message: 'n8n unreachable' } },
      'error', /^💾 Written to n8n: 2 change\(s\) in Support · ⏭ Skipped C: this n8n version .* · ❌ Failed to save Triage: n8n unreachable \(unsaved changes remain listed\)$/],
  ];
  for (const [what, outcome, type, text] of cases) {
    const report = saveReport(outcome);
    assert.equal(report.type, type, what);
    if (typeof text === 'string') assert.equal(report.text, text, what);
    else assert.match(report.text, text, what);
    assert.doesNotMatch(report.text, /all saved/i, what);
  }
  setCurrentLang('zh');
  assert.equal(saveReport({ written: [support, { name: 'B', changes: 1, draft: false }], skipped: [], failed: null }).text, '💾 已写回 n8n：3 处改动，Support、B');
});
