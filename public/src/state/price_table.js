// The price table in force; replaced whole by the start-up load and by saves.
export const EMPTY_PRICING = Object.freeze({ exact: Object.freeze({}), rules: Object.freeze([]) });

export let PRICING = EMPTY_PRICING;

export function setPricing(table) {
  PRICING = table;
}
