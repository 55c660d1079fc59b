// What decides whether a workflow's pending edits may be written, and what a
// write tells: the page's side of the rule that a save never publishes a draft
// it did not make. The backend checks the same once more right before writing.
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

// The change log's entries of one saved workflow.
export function changeEntries(id, workflowName, changes, draft) {
  return changes.map(({ nodeName, field, from, to }) => ({
    workflowId: id,
    workflowName,
    nodeName,
    field,
    from,
    to,
    ...(draft ? { draft: true } : {}),
  }));
}

// How many workflows each skip reason held back: { changed, draft, unsupported }.
export function countSkips(reasons) {
  const counts = { changed: 0, draft: 0, unsupported: 0 };
  for (const reason of reasons) if (reason in counts) counts[reason]++;
  return counts;
}
