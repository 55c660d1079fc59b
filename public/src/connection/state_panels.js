// The five state panels of the main area; at most one shows, else the table.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { pageState } from '../state/page_state.js';

const els = elementsOf([
  'state-loading', 'state-setup', 'state-error', 'state-empty', 'state-nomatch', 'table-area',
], sharedEls);

const PANEL_KEYS = ['stateLoading', 'stateSetup', 'stateError', 'stateEmpty', 'stateNomatch'];

// `panelId` is one panel's id, or null for the table.
export function showState(panelId) {
  for (const key of PANEL_KEYS) els[key].classList.toggle('hidden', els[key].id !== panelId);
  els.tableArea.classList.toggle('hidden', panelId !== null);
  els.btnRefresh.disabled = panelId === 'state-loading' || (panelId === null && !pageState.connOk);
}
