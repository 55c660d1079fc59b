// Loading the workflows of the active instance, and the connection state this
// shows: the header chip, the state panels and the failure explanation.
import { $, elementsOf, els as sharedEls } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { showToast } from '../core/toast.js';
import { pageState, pageStore } from '../state/page_state.js';
import { apiJson } from './api.js';
import { hasConnection } from './instances.js';
import { loadN8nVersion } from './n8n_version.js';
import { showState } from './state_panels.js';

const els = elementsOf([
  'error-detail',
], sharedEls);

const CHIP_STATES = ['connecting', 'is-bad', 'is-off'];

// The steps other features take in a load, handed in at start-up:
// askForConnection() when none is set, prepare(listed, unlisted) once the list
// arrived, show(freshStats) once the connection is confirmed.
const steps = { askForConnection: null, prepare: null, show: null };

export function setWorkflowSteps(handed) {
  Object.assign(steps, handed);
}

// Plain explanations of the usual failures; the first match wins.
const FAILURE_REASONS = [
  [/401|unauthorized/i, 'Key 不对或已过期，请到 n8n 重新生成'],
  [/403|forbidden/i, '没权限（403）：请确认 Key 有 workflows 读写权限'],
  [/timeout|network|fetch|connect|econn/i, '连不上 n8n：请检查网址是否正确'],
];

// The Chinese explanation of a failure message, or the message itself.
export function plainReason(message) {
  const match = FAILURE_REASONS.find(([pattern]) => pattern.test(message));
  return match ? match[1] : message;
}

// The backend answers with the list itself or with it under `data`.
export function workflowListOf(reply) {
  if (Array.isArray(reply)) return reply;
  if (Array.isArray(reply?.data)) return reply.data;
  return [];
}

// The table's workflows and the others: inactive ones stay out of the table
// unless asked for, but their runs still count in the totals.
export function splitByActive(workflows, includeInactive) {
  const listed = [];
  const unlisted = [];
  for (const workflow of workflows) (includeInactive || workflow?.active !== false ? listed : unlisted).push(workflow);
  return { listed, unlisted };
}

// `state` is one of CHIP_STATES, or null for connected.
function showChip(state, text) {
  const chip = $('conn-chip');
  for (const name of CHIP_STATES) chip.classList.toggle(name, name === state);
  els.connText.textContent = t(text);
}

function showFailure(error) {
  const message = error?.message ?? String(error);
  pageStore.set({ connOk: false });
  showChip('is-bad', '连接失败');
  els.errorDetail.textContent = t('连不上：') + t(plainReason(message));
  showState('state-error');
  showToast(t('连接 n8n 失败：') + message, 'error');
}

export async function loadWorkflows(freshStats = false) {
  if (!hasConnection()) {
    pageStore.set({ connOk: false });
    showChip('is-off', '未连接');
    showState('state-setup');
    steps.askForConnection();
    return;
  }
  showChip('connecting', '连接中…');
  showState('state-loading');
  try {
    const all = workflowListOf(await apiJson('/api/workflows?includeInactive=1'));
    const { listed, unlisted } = splitByActive(all, pageState.includeInactive);
    await steps.prepare(listed, unlisted);
    pageStore.set({ connOk: true });
    els.btnRefresh.disabled = false;
    showChip(null, '已连接');
    loadN8nVersion();
    await steps.show(freshStats);
  } catch (error) {
    showFailure(error);
  }
}

export function setIncludeInactive(on) {
  pageStore.set({ includeInactive: on });
  loadWorkflows();
}
