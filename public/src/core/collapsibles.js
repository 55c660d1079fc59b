// Panels folded by their head's collapse button; the state survives reloads.
import { $ } from './dom.js';
import { t } from './i18n.js';
import { safeGetItem, safeSetItem } from './storage.js';

function showFolded(button, target, folded) {
  target.classList.toggle('hidden', folded);
  button.textContent = folded ? t('展开 ▸') : t('收起 ▾');
  button.setAttribute('aria-expanded', String(!folded));
}

function initCollapsible(button) {
  const target = $(button.dataset.collapseTarget);
  if (!target) return;
  const storageKey = 'collapse:' + (button.dataset.collapseKey || target.id);
  showFolded(button, target, safeGetItem(storageKey) === '1');
  button.addEventListener('click', () => {
    const folded = !target.classList.contains('hidden');
    showFolded(button, target, folded);
    safeSetItem(storageKey, folded ? '1' : '0');
  });
}

export function initCollapsibles() {
  document.querySelectorAll('[data-collapse-target]').forEach(initCollapsible);
}
