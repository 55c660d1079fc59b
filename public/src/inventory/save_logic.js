// What decides whether a workflow's pending edits may be written, and what a
// write tells: the page's side of the rule that a save never publishes a draft
// it did not make. The backend checks the same once more right before writing.
import { lang, t } from '../core/i18n.js';
import { hasUnpublishedDraft } from '../catalogue/published_version.js';

// A value the page loaded that n8n now holds otherwise (both known).
function moved(known, now) {
  return Boolean(known) && Boolean(now) && known !== now;
}

// Why a workflow is not written as loaded: 'changed' when n8n holds another
// version than the page loaded (a save, a publish), 'draft' when it holds an
// unpublished draft the user did not choose to save into; null when it may be.
export function saveBlocker(group, fresh, intoDraft) {
  if (
    group &&
    (moved(group.versionId, fresh?.versionId) ||
      moved(group.activeVersionId, fresh?.activeVersionId) ||
      moved(group.updatedAt, fresh?.updatedAt))
  ) {
    return 'changed';
  }
  return hasUnpublishedDraft(fresh) && !intoDraft ? 'draft' : null;
}

// The query naming what the page loaded, for the backend's own check.
export function writeQuery(group, intoDraft) {
  const params = new URLSearchParams();
  if (group?.versionId) params.set('baseVersionId', group.versionId);
  if (group?.activeVersionId) params.set('basePublishedVersionId', group.activeVersionId);
  if (group?.updatedAt) params.set('baseUpdatedAt', group.updatedAt);
  if (intoDraft) params.set('intoDraft', '1');
  const text = params.toString();
  return text ? '?' + text : '';
}

// Backend refusals that skip one workflow instead of stopping the run.
const SKIP_REASONS = new Map([
  ['workflow_changed', 'changed'],
  ['n8n_unpublished_draft', 'draft'],
  ['n8n_draft_saving_unsupported', 'unsupported'],
]);

export function skipReasonOf(error) {
  return SKIP_REASONS.get(error?.code) ?? null;
}

// The change went into the draft; what runs is still the published version.
export function savedIntoDraft(saved) {
  return hasUnpublishedDraft(saved);
}

const SKIP_TEXTS = {
  changed: '在你打开后已在 n8n 中被修改（重新加载后再改）',
  draft: '在 n8n 中有未发布的改动（先发布或放弃草稿，或选择“保存到草稿”）',
  unsupported: '这个 n8n 版本不能只存草稿而不发布',
};

function names(list) {
  return list.join(lang === 'en' ? ', ' : '、');
}

function countOf(items) {
  return items.reduce((sum, item) => sum + item.changes, 0);
}

// The one message a save leaves: what was written (and whether into a draft),
// what was skipped and why, and where a failure stopped it, each by workflow
// name. outcome: { written: [{ name, changes, draft }], skipped: [{ name,
// reason }], failed: { name, message } | null }. A success only when nothing
// was skipped or failed.
export function saveReport({ written, skipped, failed }) {
  const live = written.filter((w) => !w.draft);
  const drafted = written.filter((w) => w.draft);
  const parts = [];
  if (live.length) parts.push('💾 ' + t('已写回 n8n：') + countOf(live) + t(' 处改动，') + names(live.map((w) => w.name)));
  if (drafted.length) {
    parts.push('📝 ' + t('已存进 n8n 草稿（发布前不会生效）：') + countOf(drafted) + t(' 处改动，') + names(drafted.map((w) => w.name)));
  }
  for (const reason of Object.keys(SKIP_TEXTS)) {
    const held = skipped.filter((s) => s.reason === reason).map((s) => s.name);
    if (held.length) parts.push('⏭ ' + t('已跳过 ') + names(held) + t('：') + t(SKIP_TEXTS[reason]));
  }
  if (failed) parts.push('❌ ' + t('保存失败 ') + failed.name + t('：') + failed.message + t('（未成功的改动还在列表里）'));
  if (!parts.length) parts.push(t('没有写回任何改动'));
  const clean = !skipped.length && !failed;
  return { text: parts.join(' · '), type: clean ? 'success' : 'error' };
}
