// Asks for a mail's recipient in the page's own dialog, offering the stored
// default. Resolves to the typed address (blank: the stored one) or null when
// the dialog is closed any other way (Cancel, ✕, Escape, the backdrop).
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { closeModal, openModal } from '../core/modal.js';

const els = elementsOf([
  'recipient-form', 'recipient-input',
], sharedEls);

let answer = null;

function settle(value) {
  const resolve = answer;
  answer = null;
  resolve?.(value);
}

export function askRecipient(suggested = '') {
  settle(null);
  els.recipientInput.value = suggested;
  openModal(els.modalRecipient);
  els.recipientInput.focus();
  els.recipientInput.select();
  return new Promise((resolve) => {
    answer = resolve;
  });
}

export function bindRecipientDialog() {
  els.recipientForm.addEventListener('submit', (event) => {
    event.preventDefault();
    settle(els.recipientInput.value.trim());
    closeModal(els.modalRecipient);
  });
  // However it was closed, an open question is answered with null.
  new MutationObserver(() => {
    if (els.modalRecipient.classList.contains('hidden')) settle(null);
  }).observe(els.modalRecipient, { attributes: true, attributeFilter: ['class'] });
}
