// One short message at the bottom of the page; the newest replaces the one on screen.
import { elementsOf } from './dom.js';

const els = elementsOf(['toast']);
export const TOAST_MS = 4200;
let toastTimer = null;

// A message of several lines shows its first line, the rest (the service's
// original words) as a smaller detail line.
export function showToast(message, type = 'success', ms = TOAST_MS) {
  const toast = els.toast;
  const [first, ...rest] = String(message).split('\n');
  toast.textContent = first;
  if (rest.length) {
    const detail = document.createElement('small');
    detail.className = 'toast-detail';
    detail.textContent = rest.join(' ');
    toast.append(detail);
  }
  toast.className = 'toast show ' + type;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toast.className = 'toast';
  }, ms);
}
