import { createStore } from '../core/store.js';

// View state of the agent table. The switches start as here on every page
// load; only search and sort survive a reload (view_state.js).
export const tableView = {
  searchQuery: '',
  activeAccount: null,
  modelFilter: null,
  hideDisabled: true,
  expensiveOnly: false,
  sortBy: 'name',
  sortReversed: false,
  disabledHiddenCount: 0,
};
// Every change of the view is announced here; the table draws again on it.
export const tableViewStore = createStore(tableView);

// The instance's credentials ({ id, name, type }) and whether that list was
// unreadable or empty, so accounts can be seen but not switched.
export const credentialState = { userCredentials: [], credScopeMissing: false };
export const credentialStore = createStore(credentialState);
