import { createStore } from '../core/store.js';

// The price table in force; replaced whole by the start-up load and by saves.
export const EMPTY_PRICING = Object.freeze({ exact: Object.freeze({}), rules: Object.freeze([]) });

export let PRICING = EMPTY_PRICING;

// Announces each new table; every cost on the page is drawn again from it.
export const pricingStore = createStore({ table: EMPTY_PRICING });

export function setPricing(table) {
  PRICING = table;
  pricingStore.set({ table });
}
