import { createStore } from '../core/store.js';

// What the page last heard about report delivery: the stored report settings
// (secrets only masked) and the update status.
export const deliveryState = {
  // The last report settings record received; null until the first load.
  reportSettingsCache: null,
  // The last update-status record.
  updateInfo: { configured: false },
};
export const deliveryStore = createStore(deliveryState);

export function reportsAutoEnabled() {
  return Boolean(deliveryState.reportSettingsCache?.enabled);
}

// The address a mail prompt offers: the stored default recipient, or nothing.
export function defaultRecipient() {
  return String(deliveryState.reportSettingsCache?.recipient ?? '');
}
