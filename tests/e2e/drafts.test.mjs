// n8n 2.x drafts in real Chromium against the real backend and a stand-in n8n:
// the table lists what runs and marks the draft, a save skips a drafted
// workflow unless the review's "Save into the draft" is ticked, and the
// connection dialog names the n8n version.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage } from './page_fixture.mjs';
import { startFakeN8n } from './fake_n8n.mjs';
import { pickModel } from './model_picker.mjs';

const fixture = usePage();
const LC = '@n8n/n8n-nodes-langchain';

function definition(model) {
  return {
    nodes: [
      { name: 'Hook', type: 'n8n-nodes-base.webhook', parameters: {} },
      { name: 'Agent', type: `${LC}.agent`, parameters: {} },
      { name: 'Model', type: `${LC}.lmChatOpenAi`, parameters: { model }, credentials: { openAiApi: { id: 'c1', name: 'Team' } } },
    ],
    connections: {
      Hook: { main: [[{ node: 'Agent', type: 'main', index: 0 }]] },
      Model: { ai_languageModel: [[{ node: 'Agent', type: 'ai_languageModel', index: 0 }]] },
    },
  };
}

// As n8n 2.x lists it: the draft in `nodes`, the published version in `activeVersion`.
function workflow(id, publishedModel, draftModel) {
  const versionId = draftModel ? 'v2' : 'v1';
  return {
    id,
    name: `Flow ${id}`,
    active: true,
    updatedAt: '2025-01-01T00:00:00.000Z',
    settings: { executionOrder: 'v1' },
    versionId,
    activeVersionId: 'v1',
    ...definition(draftModel ?? publishedModel),
    activeVersion: { versionId: 'v1', ...definition(publishedModel) },
  };
}

const row = (page, id) => page.locator(`tr[data-rowkey="${id}|Model"]`);
const modelOf = (wf) => wf.nodes[2].parameters.model;

async function toastText(page, pattern) {
  await page.locator('#toast.show').filter({ hasText: pattern }).waitFor();
  return page.locator('#toast').textContent();
}

test('a drafted workflow shows both versions, is skipped by default and saved into its draft when chosen', async () => {
  const n8n = await startFakeN8n({
    workflows: [workflow('drafted', 'gpt-4o', 'gpt-4.1'), workflow('clean', 'gpt-4o')],
    credentials: [{ id: 'c1', name: 'Team', type: 'openAiApi' }],
    release: '2.40.7',
  });
  try {
    const page = await fixture.open({ 'n8n_instances.v1': JSON.stringify([{ name: 'test', url: n8n.url, key: 'fake-key' }]) });
    await page.locator('#table-area:not(.hidden)').waitFor();
    assert.equal(await row(page, 'drafted').locator('select.model-select').inputValue(), 'gpt-4o', 'the running model');
    assert.match(await row(page, 'drafted').locator('.draft-model').textContent(), /草稿：gpt-4\.1/);
    assert.match(await row(page, 'drafted').locator('.wf-draft').textContent(), /n8n 中有未发布的改动/);
    assert.equal(await row(page, 'clean').locator('.wf-draft, .draft-model').count(), 0);

    for (const id of ['drafted', 'clean']) await pickModel(row(page, id), 'gpt-4o-mini');
    await page.click('#btn-review');
    await page.locator('#review-draft:not(.hidden)').waitFor();
    await page.click('#btn-review-confirm');
    assert.match(await toastText(page, '已跳过'), /已跳过 .*：在 n8n 中有未发布的改动/);
    const puts = (id) => n8n.requests.filter((r) => r.method === 'PUT' && r.path.endsWith('/' + id));
    assert.equal(puts('drafted').length, 0, 'nothing was written into the drafted workflow');
    assert.equal(modelOf(n8n.workflow('clean').activeVersion), 'gpt-4o-mini', 'the clean one went live');
    assert.equal(modelOf(n8n.workflow('drafted')), 'gpt-4.1');

    // The drafted edit is still pending; this time into the draft.
    await page.locator('#modal-review.hidden').waitFor({ state: 'attached' });
    await page.click('#btn-review');
    await page.check('#review-into-draft');
    await page.click('#btn-review-confirm');
    assert.match(await toastText(page, '已存进 n8n 草稿'), /已存进 n8n 草稿（发布前不会生效）：1 处改动，/);
    assert.deepEqual(puts('drafted').map((r) => new URLSearchParams(r.query).get('publishIfActive')), ['false']);
    const stored = n8n.workflow('drafted');
    assert.equal(stored.activeVersionId, 'v1', 'the published version is the same');
    assert.equal(modelOf(stored.activeVersion), 'gpt-4o');
    assert.equal(modelOf(stored), 'gpt-4o-mini');
    await page.locator('tr[data-rowkey="drafted|Model"] .draft-model', { hasText: 'gpt-4o-mini' }).waitFor();
    assert.equal(await row(page, 'drafted').locator('select.model-select').inputValue(), 'gpt-4o');

    await page.click('#btn-settings');
    assert.equal(await page.locator('#n8n-version-line').textContent(), 'n8n 版本：2.40.7');
    await page.close();
  } finally {
    await n8n.stop();
  }
});
