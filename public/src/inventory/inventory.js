// The model inventory's part of a workflow load and of the page-wide resets.
import { elementsOf } from '../core/dom.js';
import { pendingStore } from '../state/pending_edits.js';
import { credentialState, credentialStore } from '../state/table_state.js';
import { setUnlistedGroups } from '../state/workflow_groups.js';
import { apiJson } from '../connection/api.js';
import { parseWorkflowGroups, processWorkflows } from '../catalogue/parsing.js';
import { clearExecCache } from './exec_list.js';

const els = elementsOf([
  'cred-scope-banner',
]);

export async function loadCredentials() {
  let list = [];
  try {
    const reply = await apiJson('/api/credentials');
    if (Array.isArray(reply)) list = reply;
  } catch {
    // without the list, accounts can be seen but not switched
  }
  credentialStore.set({ userCredentials: list, credScopeMissing: list.length === 0 });
  els.credScopeBanner.classList.toggle('hidden', !credentialState.credScopeMissing);
}

// After the workflow list arrived.
export async function prepareInventory(listed, unlisted) {
  await loadCredentials();
  processWorkflows(listed);
  setUnlistedGroups(parseWorkflowGroups(unlisted));
}

export function clearPendingEdits() {
  pendingStore.update((edits) => edits.clear());
}

export function clearInventoryCaches() {
  clearExecCache();
}
