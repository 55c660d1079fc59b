// The statistics ranges: their current and previous periods as half-open
// spans of local calendar dates (YYYY-MM-DD), the months a period touches, and
// their labels.
import { t } from '../core/i18n.js';
import { localDateParts, pageZone } from '../core/local_date.js';
import { statsRangeState } from '../state/stats_state.js';

const DAY_MS = 86400000;
const RANGE_LABELS = {
  today: '今天',
  thisMonth: '本月',
  lastMonth: '上月',
  '3m': '过去 3 个月',
  '6m': '过去 6 个月',
  custom: '自定义区间',
};
export const RANGE_IDS = Object.keys(RANGE_LABELS);
const DEFAULT_RANGE = 'thisMonth';
const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

// A calendar date (computed on UTC, which has no DST); month and day offsets
// roll over into the neighbours.
export function utcDate(year, monthIndex, day) {
  return new Date(Date.UTC(year, monthIndex, day)).toISOString().slice(0, 10);
}

export function isIsoDate(text) {
  return typeof text === 'string' && ISO_DATE.test(text) && utcDate(+text.slice(0, 4), +text.slice(5, 7) - 1, +text.slice(8)) === text;
}

export function addDays(isoDate, days) {
  return new Date(Date.parse(isoDate + 'T00:00:00Z') + days * DAY_MS).toISOString().slice(0, 10);
}

export function daysBetween(startDate, endDate) {
  return Math.round((Date.parse(endDate + 'T00:00:00Z') - Date.parse(startDate + 'T00:00:00Z')) / DAY_MS);
}

export function knownRange(range) {
  return Object.hasOwn(RANGE_LABELS, range) ? range : DEFAULT_RANGE;
}

export function rangeLabel(range) {
  return t(RANGE_LABELS[knownRange(range)]);
}

// The custom span as a period, or null when a date is missing or the end
// lies before the start.
function customPeriod(customStart, customEnd) {
  if (!isIsoDate(customStart) || !isIsoDate(customEnd) || customEnd < customStart) return null;
  const end = addDays(customEnd, 1);
  const length = daysBetween(customStart, end);
  return { start: customStart, end, prevStart: addDays(customStart, -length), prevEnd: customStart };
}

// The earlier of two dates.
const earlier = (a, b) => (a < b ? a : b);

// Periods of `range` on the date `now` has in `zone`; `custom` holds the custom
// span. A period still running compares with the same days of the period
// before it (1st-14th with 1st-14th): `partial` says the previous one is cut so.
export function periodBounds(range, now = new Date(), custom = statsRangeState, zone = pageZone()) {
  const id = knownRange(range);
  if (id === 'custom') {
    const period = customPeriod(custom.customStart, custom.customEnd);
    if (period) return { ...period, partial: false };
  }
  const { year: y, monthIndex: m, day: d } = localDateParts(now, zone);
  const today = utcDate(y, m, d);
  const tomorrow = utcDate(y, m, d + 1);
  const monthsBack = (count) => utcDate(y, m - count, 1);
  // The months counted, this one included, up to today.
  // On a month's last day the months are whole, and so are those before them.
  const monthDone = tomorrow === monthsBack(-1);
  const running = (months) => {
    const prevEnd = monthDone ? monthsBack(months - 1) : earlier(utcDate(y, m - months, d + 1), monthsBack(months - 1));
    return {
      start: monthsBack(months - 1),
      end: tomorrow,
      prevStart: monthsBack(2 * months - 1),
      prevEnd,
      partial: prevEnd < monthsBack(months - 1),
    };
  };
  switch (id) {
    case 'today':
      return { start: today, end: tomorrow, prevStart: utcDate(y, m, d - 1), prevEnd: today, partial: false };
    case 'lastMonth':
      return { start: monthsBack(1), end: monthsBack(0), prevStart: monthsBack(2), prevEnd: monthsBack(1), partial: false };
    case '3m':
      return running(3);
    case '6m':
      return running(6);
    default:
      return running(1);
  }
}

// First day of the month after `month` (YYYY-MM).
export function nextMonthStart(month) {
  return utcDate(+month.slice(0, 4), +month.slice(5, 7), 1);
}

// The months (YYYY-MM) whose first day lies before `end`, from the month of `start`.
export function periodMonths(start, end) {
  const months = [];
  let first = start.slice(0, 7) + '-01';
  while (first < end) {
    months.push(first.slice(0, 7));
    first = nextMonthStart(first.slice(0, 7));
  }
  return months;
}

// The period covers the whole month: its start is on or before the month's
// first day and its end on or after the next month's first day.
export function coversMonth(start, end, month) {
  return start <= month + '-01' && end >= nextMonthStart(month);
}

// A period's days as "first – last" (one date for a single day).
export function periodText(p) {
  const last = addDays(p.end, -1);
  return last === p.start ? p.start : p.start + ' – ' + last;
}
