// The statistics progress bar; while it shows, the summary cards are dimmed.
import { elementsOf } from '../core/dom.js';

const els = elementsOf([
  'stats-progress', 'sp-fill', 'sp-text',
]);

let hideTimer = null;

export function setStatsProgress(percent, text) {
  clearTimeout(hideTimer);
  els.statsProgress.classList.remove('hidden');
  els.spFill.style.width = percent + '%';
  els.spText.textContent = text;
  document.body.classList.add('stats-loading');
}

export function hideStatsProgress() {
  els.statsProgress.classList.add('hidden');
  document.body.classList.remove('stats-loading');
}

// Hidden a moment later, so the finished bar is seen; a new load cancels it.
export function hideStatsProgressLater(ms) {
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hideStatsProgress, ms);
}
