// The range controls: the range select and the custom span's two date inputs,
// the custom span kept in local storage, and the range part of the saved view.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { t } from '../core/i18n.js';
import { localDateParts, pageZone } from '../core/local_date.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { showToast } from '../core/toast.js';
import { statsRangeState, statsRangeStore } from '../state/stats_state.js';
import { saveViewState } from '../state/view_state.js';
import { loadAllStats } from './stats_load.js';
import { RANGE_IDS, utcDate } from './stats_periods.js';

const els = elementsOf([
  'range-custom-wrap', 'range-custom-start', 'range-custom-end',
], sharedEls);

export const CUSTOM_RANGE_KEY = 'range-custom';

// Start of the current local month and today's local date.
export function defaultCustomRange(now = new Date(), zone = pageZone()) {
  const { year, monthIndex, day } = localDateParts(now, zone);
  return { start: utcDate(year, monthIndex, 1), end: utcDate(year, monthIndex, day) };
}

// The stored span, or the defaults when nothing usable is stored.
export function storedCustomRange(text, now = new Date()) {
  try {
    const stored = JSON.parse(text);
    if (stored?.start && stored?.end && typeof stored.start === 'string' && typeof stored.end === 'string') {
      return { start: stored.start, end: stored.end };
    }
  } catch {
    // unreadable: the defaults
  }
  return defaultCustomRange(now);
}

export function loadCustomRange() {
  const { start, end } = storedCustomRange(safeGetItem(CUSTOM_RANGE_KEY));
  statsRangeStore.set({ customStart: start, customEnd: end });
}

export function persistCustomRange() {
  safeSetItem(CUSTOM_RANGE_KEY, JSON.stringify({ start: statsRangeState.customStart, end: statsRangeState.customEnd }));
}

export function syncCustomWrap() {
  els.rangeCustomWrap.classList.toggle('hidden', statsRangeState.statsRange !== 'custom');
  els.rangeCustomStart.value = statsRangeState.customStart;
  els.rangeCustomEnd.value = statsRangeState.customEnd;
}

// The range part of the saved view state (`record` may be null).
export function restoreRangeState(record) {
  loadCustomRange();
  if (record) {
    const restored = {};
    if (typeof record.customStart === 'string' && record.customStart) restored.customStart = record.customStart;
    if (typeof record.customEnd === 'string' && record.customEnd) restored.customEnd = record.customEnd;
    if (RANGE_IDS.includes(record.range)) {
      restored.statsRange = record.range;
      els.rangeSelect.value = record.range;
    }
    statsRangeStore.set(restored);
  }
  syncCustomWrap();
}

function rangeChanged() {
  syncCustomWrap();
  saveViewState();
  loadAllStats();
}

function onRangeSelect() {
  statsRangeStore.set({ statsRange: els.rangeSelect.value });
  rangeChanged();
}

// A span that ends before it starts is refused, the dates kept as they were.
function onCustomDate(field, input) {
  const next = { customStart: statsRangeState.customStart, customEnd: statsRangeState.customEnd, [field]: input.value };
  if (next.customStart && next.customEnd && next.customEnd < next.customStart) {
    input.value = statsRangeState[field];
    showToast(t('结束日期早于开始日期：') + next.customStart + ' → ' + next.customEnd + t('，区间未改'), 'error');
    return;
  }
  statsRangeStore.set({ [field]: input.value });
  persistCustomRange();
  rangeChanged();
}

export function bindRangeControls() {
  els.rangeSelect.addEventListener('change', onRangeSelect);
  els.rangeCustomStart.addEventListener('change', () => onCustomDate('customStart', els.rangeCustomStart));
  els.rangeCustomEnd.addEventListener('change', () => onCustomDate('customEnd', els.rangeCustomEnd));
}
