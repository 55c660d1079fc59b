// Writing pending edits back to n8n: the review drawer, saving one row or
// everything, the conflict guard and the change log.
import { els } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { fmtMoney } from '../core/format.js';
import { t } from '../core/i18n.js';
import { closeModal, openModal } from '../core/modal.js';
import { redrawTable } from '../core/redraw.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { showToast } from '../core/toast.js';
import { PROVIDERS } from '../state/catalogue_state.js';
import { pending, pendingKey } from '../state/pending_edits.js';
import { statsOf } from '../state/stats_state.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { apiJson } from '../connection/api.js';
import { CUSTOM_MODELS_KEY, getProviderModels, normalizeModel, registerProvider } from '../catalogue/catalogue.js';
import { findLn } from '../catalogue/parsing.js';
import { estimateCost, getPrice } from '../catalogue/pricing.js';
import { applyPendingToWorkflow, settingsRetryBody } from './edits_logic.js';

const CUSTOM_MODELS_LIMIT = 30;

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
async function putWorkflow(id, body) {
  const put = (payload) => apiJson('/api/workflows/' + encodeURIComponent(id), { method: 'PUT', body: JSON.stringify(payload) });
  try {
    return await put(body);
  } catch (error) {
    const retry = settingsRetryBody(error.message, body);
    if (!retry) throw error;
    return put(retry);
  }
}

// The saved values become the rows' own (every row of that node).
function takeOverSavedEdit(group, edit) {
  for (const agent of group?.agents || []) {
    for (const ln of agent.lmNodes) {
      if (ln.nodeName !== edit.nodeName) continue;
      if (edit.model) ln.model = edit.model;
      if (edit.credId) {
        const type = ln.credential?.type || PROVIDERS[ln.providerKey]?.credType;
        ln.credential = { id: edit.credId, name: edit.credName || String(edit.credId), type };
      }
    }
  }
  if (edit.model && findLn(edit.workflowId, edit.nodeName)) rememberCustomModel(edit.providerKey, edit.model);
}

async function saveWorkflowEdits(id, edits) {
  const group = loadedGroup(id);
  const fresh = await apiJson('/api/workflows/' + encodeURIComponent(id));
  if (group?.updatedAt && fresh?.updatedAt && group.updatedAt !== fresh.updatedAt) return null;
  const { payload, changes } = applyPendingToWorkflow(fresh, edits, (e) => findLn(e.workflowId, e.nodeName)?.ln ?? null);
  const saved = await putWorkflow(id, payload);
  if (group) {
    group.fullWorkflowData = saved;
    if (saved?.updatedAt) group.updatedAt = saved.updatedAt;
  }
  for (const edit of edits) {
    takeOverSavedEdit(group, edit);
    pending.delete(pendingKey(edit.workflowId, edit.nodeName));
  }
  const workflowName = group?.workflowName ?? '';
  return changes.map(({ nodeName, field, from, to }) => ({ workflowId: id, workflowName, nodeName, field, from, to }));
}

// Writes the edits one workflow at a time and returns how many were written.
// A failing request stops the run; its error carries `written`.
export async function saveEntries(edits, label) {
  const changes = [];
  let written = 0;
  let conflicts = 0;
  for (const [id, group] of byWorkflow(edits)) {
    let saved;
    try {
      saved = await saveWorkflowEdits(id, group);
    } catch (error) {
      error.written = written;
      throw error;
    }
    if (!saved) {
      conflicts++;
      continue;
    }
    written += group.length;
    changes.push(...saved);
  }
  if (changes.length) {
    apiJson('/api/changelog', { method: 'POST', body: JSON.stringify({ entries: changes }) }).catch(() => {});
  }
  if (conflicts) showToast(t('工作流在你打开后已被修改，已跳过以免覆盖'), 'error');
  if (written) showToast('💾 ' + label + t('已保存：') + written + t(' 处改动写回 n8n'));
  redrawTable();
  return written;
}

export async function saveOne(key) {
  const edit = pending.get(key);
  if (!edit) return;
  try {
    await saveEntries([edit], t('改动'));
  } catch (error) {
    showToast(t('保存失败：') + error.message, 'error');
    redrawTable();
  }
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
    await saveEntries([...pending.values()], t('全部'));
    closeModal(els.modalReview);
  } catch (error) {
    showToast(
      t('保存中断：已成功 ') + (error.written ?? 0) + t(' 处，失败原因：') + error.message + t('（未成功的改动还在列表里）'),
      'error',
    );
    redrawTable();
  } finally {
    button.disabled = false;
    // The count element is put back rather than rebuilt, so `els` keeps it.
    button.replaceChildren(t('💾 写回 n8n（'), els.reviewCount, t('处）'));
    showReviewCount();
  }
}

function costHint(edit, row) {
  const tokens = statsOf(edit.workflowId)?.tokens;
  const from = row ? row.ln.model : '';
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
    const from = row ? normalizeModel(row.ln.providerKey, row.ln.model) : '';
    html += reviewLine('🤖', edit.nodeName, from || t('(空)'), edit.model, costHint(edit, row));
  }
  if (edit.credId) {
    const from = row?.ln.credential?.name || t('(无)');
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
    return `<div class="review-group"><h4>${escapeHtml(name)}</h4>${lines}</div>`;
  });
  const html = blocks.join('');
  els.reviewList.innerHTML = html || `<p class="muted">${escapeHtml(t('没有待保存的改动。'))}</p>`;
  showReviewCount();
  openModal(els.modalReview);
}
