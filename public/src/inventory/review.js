// Writing pending edits back to n8n: the review drawer, saving one row or
// everything and the conflict guard. The backend logs every change it writes.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { fmtMoney } from '../core/format.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { showToast, TOAST_MS } from '../core/toast.js';
import { PROVIDERS } from '../state/catalogue_state.js';
import { pending, pendingKey, pendingStore } from '../state/pending_edits.js';
import { statsOf } from '../state/stats_state.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { apiJson } from '../connection/api.js';
import { CUSTOM_MODELS_KEY, getProviderModels, normalizeModel, registerProvider } from '../catalogue/catalogue.js';
import { findLn } from '../catalogue/parsing.js';
import { estimateCost, getPrice } from '../catalogue/pricing.js';
import { applyPendingToWorkflow, settingsRetryBody } from './edits_logic.js';
import { saveBlocker, saveReport, savedIntoDraft, skipReasonOf, writeQuery } from './save_logic.js';

const els = elementsOf([
  'review-list', 'review-draft', 'review-into-draft', 'review-count',
], sharedEls);

const CUSTOM_MODELS_LIMIT = 30;
// A save that held something back stays up long enough to read its names.
const SAVE_PROBLEM_MS = 12000;

function loadedGroup(workflowId) {
  return workflowGroups.find((g) => String(g.workflowId) === String(workflowId)) || null;
}

// Edits grouped by workflow id, groups in the order of their first edit.
function byWorkflow(edits) {
  const groups = new Map();
  for (const edit of edits) {
    const id = String(edit.workflowId);
    if (!groups.has(id)) groups.set(id, []);
    groups.get(id).push(edit);
  }
  return groups;
}

function storedCustomModels() {
  try {
    const stored = JSON.parse(safeGetItem(CUSTOM_MODELS_KEY));
    return stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  } catch {
    return {};
  }
}

// Keeps a hand-typed model for later pickers; names already offered are not kept.
export function rememberCustomModel(providerKey, model) {
  if (!model || getProviderModels(providerKey).includes(normalizeModel(providerKey, model))) return;
  const stored = storedCustomModels();
  const list = Array.isArray(stored[providerKey]) ? stored[providerKey] : [];
  if (!list.includes(model)) {
    stored[providerKey] = [model, ...list].slice(0, CUSTOM_MODELS_LIMIT);
    safeSetItem(CUSTOM_MODELS_KEY, JSON.stringify(stored));
  }
  apiJson('/api/custom-models', { method: 'POST', body: JSON.stringify({ providerKey, modelName: model }) }).catch(() => {});
  const provider = registerProvider(providerKey);
  if (provider) provider.serverModels = [model, ...(provider.serverModels || []).filter((m) => m !== model)].slice(0, CUSTOM_MODELS_LIMIT);
}

// n8n releases differ in the settings keys they take; a refusal for settings
// alone is retried once with the keys every release accepts.
async function putWorkflow(id, body, query) {
  const put = (payload) =>
    apiJson('/api/workflows/' + encodeURIComponent(id) + query, { method: 'PUT', body: JSON.stringify(payload) });
  try {
    return await put(body);
  } catch (error) {
    const retry = settingsRetryBody(error.message, body);
    if (!retry) throw error;
    return put(retry);
  }
}

// The saved values become the rows' own (every row of that node); what was
// saved into a draft does not run, so the rows keep theirs and show the draft's.
function takeOverSavedEdit(group, edit, intoDraft) {
  for (const agent of group?.agents || []) {
    for (const llmNode of agent.lmNodes) {
      if (llmNode.nodeName !== edit.nodeName) continue;
      if (intoDraft) {
        if (edit.model) llmNode.draftModel = edit.model;
        continue;
      }
      if (edit.model) llmNode.model = edit.model;
      if (edit.credId) {
        const type = llmNode.credential?.type || PROVIDERS[llmNode.providerKey]?.credType;
        llmNode.credential = { id: edit.credId, name: edit.credName || String(edit.credId), type };
      }
    }
  }
  if (edit.model && findLn(edit.workflowId, edit.nodeName)) rememberCustomModel(edit.providerKey, edit.model);
}

// The versions a save leaves the workflow at become the loaded ones.
function takeOverSavedVersions(group, saved, draft) {
  if (!group || !saved) return;
  group.fullWorkflowData = saved;
  if (saved.updatedAt) group.updatedAt = saved.updatedAt;
  group.versionId = saved.versionId ?? group.versionId;
  group.activeVersionId = saved.activeVersionId ?? group.activeVersionId;
  group.hasDraft = draft;
}

// Writes one workflow's edits: { draft } where they went, or { skipped } with
// the reason they were held back.
async function saveWorkflowEdits(id, edits, intoDraft) {
  const group = loadedGroup(id);
  const fresh = await apiJson('/api/workflows/' + encodeURIComponent(id));
  const blocker = saveBlocker(group, fresh, intoDraft);
  if (blocker) return { skipped: blocker };
  const { payload } = applyPendingToWorkflow(fresh, edits, (e) => findLn(e.workflowId, e.nodeName)?.llmNode ?? null);
  let saved;
  try {
    saved = await putWorkflow(id, payload, writeQuery(group, intoDraft));
  } catch (error) {
    const skipped = skipReasonOf(error);
    if (skipped) return { skipped };
    throw error;
  }
  // A save asked into a draft that was there went into it, whatever the reply shows.
  const draft = savedIntoDraft(saved) || (intoDraft && savedIntoDraft(fresh));
  pendingStore.update((stillPending) => {
    takeOverSavedVersions(group, saved, draft);
    for (const edit of edits) {
      takeOverSavedEdit(group, edit, draft);
      stillPending.delete(pendingKey(edit.workflowId, edit.nodeName));
    }
  });
  return { draft };
}

// Writes the edits one workflow at a time and tells in one message what was
// written, skipped and why, or where a failure stopped the run (the rest stay
// pending); `intoDraft` saves into an unpublished draft instead of skipping it.
// Returns whether everything was written.
export async function saveEntries(edits, intoDraft = false) {
  const outcome = { written: [], skipped: [], failed: null };
  for (const [id, group] of byWorkflow(edits)) {
    const name = loadedGroup(id)?.workflowName || id;
    let result;
    try {
      result = await saveWorkflowEdits(id, group, intoDraft);
    } catch (error) {
      outcome.failed = { name, message: error.message };
      break;
    }
    if (result.skipped) {
      outcome.skipped.push({ name, reason: result.skipped });
      continue;
    }
    outcome.written.push({ name, changes: group.length, draft: result.draft });
  }
  const report = saveReport(outcome);
  showToast(report.text, report.type, report.type === 'success' ? TOAST_MS : SAVE_PROBLEM_MS);
  return report.type === 'success';
}

export async function saveOne(key) {
  const edit = pending.get(key);
  if (!edit) return;
  await saveEntries([edit]);
}

function showReviewCount() {
  els.reviewCount.textContent = String(pending.size);
}

export async function saveAllFromReview() {
  if (!pending.size) return;
  const button = els.btnReviewConfirm;
  button.disabled = true;
  button.textContent = t('💾 保存中…');
  try {
    await saveEntries([...pending.values()], els.reviewIntoDraft.checked);
    closeModal(els.modalReview);
  } finally {
    button.disabled = false;
    // The count element is put back rather than rebuilt, so `els` keeps it.
    button.replaceChildren(t('💾 写回 n8n（'), els.reviewCount, t('处）'));
    showReviewCount();
  }
}

// The change priced on the node's own tokens over the range.
function costHint(edit, row) {
  const byNode = statsOf(edit.workflowId)?.byNode;
  const tokens = byNode && Object.hasOwn(byNode, edit.nodeName) ? byNode[edit.nodeName].tokens : null;
  const from = row ? row.llmNode.model : '';
  if (!tokens || !getPrice(from, edit.providerKey) || !getPrice(edit.model, edit.providerKey)) return '';
  const before = fmtMoney(estimateCost(tokens, from, edit.providerKey));
  const after = fmtMoney(estimateCost(tokens, edit.model, edit.providerKey));
  return ` <span class="rmeta">· ~${escapeHtml(before)} → ${escapeHtml(after)}</span>`;
}

function reviewLine(icon, nodeName, from, to, extra = '') {
  return (
    `<div class="review-row">${icon} ${escapeHtml(nodeName)} <span class="from">${escapeHtml(from)}</span>` +
    ` <span class="arrow">→</span> <span class="to">${escapeHtml(to)}</span>${extra}</div>`
  );
}

function reviewLines(edit) {
  const row = findLn(edit.workflowId, edit.nodeName);
  let html = '';
  if (edit.model) {
    const from = row ? normalizeModel(row.llmNode.providerKey, row.llmNode.model) : '';
    html += reviewLine('🤖', edit.nodeName, from || t('(空)'), edit.model, costHint(edit, row));
  }
  if (edit.credId) {
    const from = row?.llmNode.credential?.name || t('(无)');
    html += reviewLine('🔑', edit.nodeName, from, edit.credName || String(edit.credId));
  }
  return html;
}

// A snapshot of all pending edits, grouped by workflow.
export function openReview() {
  if (!pending.size) return;
  const blocks = [...byWorkflow(pending.values())].map(([id, edits]) => {
    const lines = edits.map(reviewLines).join('');
    if (!lines) return '';
    const name = loadedGroup(id)?.workflowName ?? id;
    const draft = loadedGroup(id)?.hasDraft ? ` <span class="tag draft">${escapeHtml(t('n8n 中有未发布的改动'))}</span>` : '';
    return `<div class="review-group"><h4>${escapeHtml(name)}${draft}</h4>${lines}</div>`;
  });
  const html = blocks.join('');
  els.reviewList.innerHTML = html || `<p class="muted">${escapeHtml(t('没有待保存的改动。'))}</p>`;
  // The choice is offered only where a draft is in the way, and never kept.
  const drafted = [...byWorkflow(pending.values()).keys()].some((id) => loadedGroup(id)?.hasDraft);
  els.reviewDraft.classList.toggle('hidden', !drafted);
  els.reviewIntoDraft.checked = false;
  showReviewCount();
  openModal(els.modalReview);
}
