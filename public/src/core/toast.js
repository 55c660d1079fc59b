// One short message at the bottom of the page; the newest replaces the one on screen.
import { els } from './dom.js';

export const TOAST_MS = 4200;
let toastTimer = null;

export function showToast(message, type = 'success', ms = TOAST_MS) {
  const toast = els.toast;
  toast.textContent = message;
  toast.className = 'toast show ' + type;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toast.className = 'toast';
  }, ms);
}
