// Closing the dialogs: their close controls, a click on the dimmed
// backdrop, and Escape. Closing asks nothing and saves nothing.
import { els } from '../core/dom.js';
import { closeModal } from '../core/modal.js';
import { showModal } from '../connection/settings_dialog.js';

// The close attribute of each dialog, with the function that hides it.
const CLOSERS = {
  settings: ['data-close-settings', () => showModal(false)],
  review: ['data-close-review', () => closeModal(els.modalReview)],
  history: ['data-close-history', () => closeModal(els.modalHistory)],
  pricing: ['data-close-pricing', () => closeModal(els.modalPricing)],
  report: ['data-close-report', () => closeModal(els.modalReport)],
  reportSettings: ['data-close-report-settings', () => closeModal(els.modalReportSettings)],
  recipient: ['data-close-recipient', () => closeModal(els.modalRecipient)],
  guard: ['data-close-guard', () => closeModal(els.modalGuard)],
};

export function bindCloseControls(...dialogs) {
  for (const dialog of dialogs) {
    const [attribute, close] = CLOSERS[dialog];
    document.querySelectorAll(`[${attribute}]`).forEach((control) => control.addEventListener('click', close));
  }
}

export function bindBackdropsAndEscape() {
  const overlays = document.querySelectorAll('.modal-overlay');
  for (const overlay of overlays) {
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) closeModal(overlay);
    });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') overlays.forEach(closeModal);
  });
}
