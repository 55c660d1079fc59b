// Binds the controls of the model inventory: table toolbar, bulk bar,
// pending pill, review, history, export and the pricing editor.
import { $, elementsOf, els as sharedEls } from '../core/dom.js';
import { closeModal } from '../core/modal.js';
import {
  addPricingRow,
  filterPricingRows,
  loadPricingPresets,
  onPricingRowsClick,
  openPricing,
  resetPricing,
  savePricing,
} from '../catalogue/pricing_editor.js';
import { applyBulkSwitch, onBulkAccountChange, onBulkModelChange } from '../inventory/bulk_switch.js';
import { discardAll } from '../inventory/editing.js';
import { exportCsv, onHistoryClick, openHistory } from '../inventory/history.js';
import { openReview, saveAllFromReview } from '../inventory/review.js';
import { clearSearchAndFilters, onAccountChipClick, onSortSelect, onSortableHeadClick } from '../inventory/table_toolbar.js';
import { onOnboardingClick } from './onboarding.js';

const els = elementsOf([
  'btn-history', 'btn-pricing', 'btn-export', 'btn-review', 'btn-discard', 'btn-bulk-apply',
  'btn-pricing-link', 'btn-review-discard', 'btn-pricing-preset', 'btn-pricing-add', 'btn-pricing-reset',
  'btn-pricing-save',
], sharedEls);

function on(element, type, handler) {
  element.addEventListener(type, handler);
}

// expensiveSwitch: the controller of the expensive-only switch.
export function bindInventoryControls(expensiveSwitch) {
  on(els.pricingFilter, 'input', filterPricingRows);
  on(els.btnPricing, 'click', openPricing);
  on(els.btnPricingLink, 'click', openPricing);
  on(els.historyList, 'click', onHistoryClick);
  on(els.btnPricingPreset, 'click', loadPricingPresets);
  on(els.btnPricingAdd, 'click', addPricingRow);
  on(els.btnPricingSave, 'click', () => savePricing(false));
  on(els.btnPricingReset, 'click', resetPricing);
  on(els.pricingRows, 'click', onPricingRowsClick);
  on(els.btnHistory, 'click', openHistory);
  on(els.btnExport, 'click', exportCsv);
  on(els.btnReview, 'click', openReview);
  on(els.btnReviewConfirm, 'click', saveAllFromReview);
  on(els.btnDiscard, 'click', discardAll);
  on(els.btnReviewDiscard, 'click', () => {
    closeModal(els.modalReview);
    discardAll();
  });
  on($('btn-clear-search'), 'click', () => clearSearchAndFilters(expensiveSwitch));
  on(els.sortSelect, 'change', onSortSelect);
  on($('agent-table').tHead, 'click', onSortableHeadClick);
  on(els.accountChips, 'click', onAccountChipClick);
  on(els.bulkAccount, 'change', onBulkAccountChange);
  on(els.bulkModel, 'change', onBulkModelChange);
  on(els.btnBulkApply, 'click', applyBulkSwitch);
  on(els.onboarding, 'click', onOnboardingClick);
}
