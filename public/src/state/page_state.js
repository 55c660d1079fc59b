import { createStore } from '../core/store.js';

// Page-wide state shared by the page's modules.
export const pageState = {
  // The last workflow load reached n8n.
  connOk: false,
  // The table lists inactive workflows too.
  includeInactive: false,
};
// Written only through pageStore.set: the views draw again when the connection changes.
export const pageStore = createStore(pageState);
