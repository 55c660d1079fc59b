import { test } from 'node:test';
import assert from 'node:assert/strict';
import { periodBounds, periodMonths, rangeLabel } from '../../public/src/stats/stats_periods.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';

const at = (iso) => new Date(iso);
const MARCH_13 = at('2025-03-13T10:00:00Z');
const NEW_YEAR = at('2025-01-01T00:30:00Z');
const noCustom = { customStart: '', customEnd: '' };
const span = (start, end, prevStart, prevEnd, partial = false) => ({ start, end, prevStart, prevEnd, partial });
// A running period against the same days of the one before.
const cut = (start, end, prevStart, prevEnd) => span(start, end, prevStart, prevEnd, true);

test('current and previous periods of every range', () => {
  const cases = [
    [MARCH_13, 'today', span('2025-03-13', '2025-03-14', '2025-03-12', '2025-03-13')],
    [MARCH_13, 'thisMonth', cut('2025-03-01', '2025-03-14', '2025-02-01', '2025-02-14')],
    [MARCH_13, 'lastMonth', span('2025-02-01', '2025-03-01', '2025-01-01', '2025-02-01')],
    [MARCH_13, '3m', cut('2025-01-01', '2025-03-14', '2024-10-01', '2024-12-14')],
    [MARCH_13, '6m', cut('2024-10-01', '2025-03-14', '2024-04-01', '2024-09-14')],
    [NEW_YEAR, 'today', span('2025-01-01', '2025-01-02', '2024-12-31', '2025-01-01')],
    [NEW_YEAR, 'thisMonth', cut('2025-01-01', '2025-01-02', '2024-12-01', '2024-12-02')],
    [NEW_YEAR, 'lastMonth', span('2024-12-01', '2025-01-01', '2024-11-01', '2024-12-01')],
    [NEW_YEAR, '6m', cut('2024-08-01', '2025-01-02', '2024-02-01', '2024-07-02')],
    // the last day of a month: whole months, a shorter one before whole too
    [at('2025-03-31T12:00:00Z'), 'thisMonth', span('2025-03-01', '2025-04-01', '2025-02-01', '2025-03-01')],
    [at('2025-03-30T12:00:00Z'), 'thisMonth', span('2025-03-01', '2025-03-31', '2025-02-01', '2025-03-01')],
    [at('2025-02-28T12:00:00Z'), 'thisMonth', span('2025-02-01', '2025-03-01', '2025-01-01', '2025-02-01')],
    [at('2025-05-31T12:00:00Z'), '3m', span('2025-03-01', '2025-06-01', '2024-12-01', '2025-03-01')],
    [at('2024-03-31T23:59:59Z'), 'lastMonth', span('2024-02-01', '2024-03-01', '2024-01-01', '2024-02-01')],
    [MARCH_13, 'bogus', cut('2025-03-01', '2025-03-14', '2025-02-01', '2025-02-14')],
  ];
  for (const [now, range, expected] of cases) {
    assert.deepEqual(periodBounds(range, now, noCustom, 'UTC'), expected, `${range} on ${now.toISOString()}`);
  }
});

test('periods follow the local date of the page zone', () => {
  const cases = [
    // 07:30 in UTC+8 is already the 13th
    ['Asia/Shanghai', '2025-03-12T23:30:00Z', 'today', span('2025-03-13', '2025-03-14', '2025-03-12', '2025-03-13')],
    // 17:00 on the last day in UTC-7 is still March
    ['America/Phoenix', '2025-04-01T00:00:00Z', 'thisMonth', span('2025-03-01', '2025-04-01', '2025-02-01', '2025-03-01')],
    ['America/Phoenix', '2025-04-01T00:00:00Z', 'lastMonth', span('2025-02-01', '2025-03-01', '2025-01-01', '2025-02-01')],
    // late on the 23-hour and the 25-hour day
    ['America/New_York', '2025-03-10T03:30:00Z', 'today', span('2025-03-09', '2025-03-10', '2025-03-08', '2025-03-09')],
    ['Europe/Berlin', '2025-10-26T22:30:00Z', 'today', span('2025-10-26', '2025-10-27', '2025-10-25', '2025-10-26')],
    // the leap day, before and after local midnight
    ['America/Phoenix', '2024-03-01T06:00:00Z', 'today', span('2024-02-29', '2024-03-01', '2024-02-28', '2024-02-29')],
    ['America/Phoenix', '2024-03-01T06:00:00Z', 'thisMonth', span('2024-02-01', '2024-03-01', '2024-01-01', '2024-02-01')],
    ['Asia/Shanghai', '2024-02-29T16:30:00Z', 'today', span('2024-03-01', '2024-03-02', '2024-02-29', '2024-03-01')],
  ];
  for (const [zone, instant, range, expected] of cases) {
    assert.deepEqual(periodBounds(range, at(instant), noCustom, zone), expected, `${range} at ${instant} in ${zone}`);
  }
});

test('custom periods compare with the same number of days before the start', () => {
  const thisMonth = cut('2025-03-01', '2025-03-14', '2025-02-01', '2025-02-14');
  const cases = [
    ['2025-03-01', '2025-03-10', span('2025-03-01', '2025-03-11', '2025-02-19', '2025-03-01')],
    ['2025-03-05', '2025-03-05', span('2025-03-05', '2025-03-06', '2025-03-04', '2025-03-05')],
    ['2024-12-30', '2025-01-02', span('2024-12-30', '2025-01-03', '2024-12-26', '2024-12-30')],
    ['2024-02-28', '2024-03-01', span('2024-02-28', '2024-03-02', '2024-02-25', '2024-02-28')],
    // a missing date, an inverted span or an impossible date: this month's periods
    ['', '2025-03-10', thisMonth],
    ['2025-03-01', '', thisMonth],
    ['2025-03-10', '2025-03-01', thisMonth],
    ['2025-02-30', '2025-03-01', thisMonth],
  ];
  for (const [customStart, customEnd, expected] of cases) {
    assert.deepEqual(periodBounds('custom', MARCH_13, { customStart, customEnd }), expected, `${customStart}..${customEnd}`);
  }
});

test('months a period touches', () => {
  const cases = [
    ['2025-03-01', '2025-03-14', ['2025-03']],
    ['2025-02-01', '2025-03-01', ['2025-02']],
    ['2025-01-01', '2025-03-14', ['2025-01', '2025-02', '2025-03']],
    ['2024-10-01', '2025-01-01', ['2024-10', '2024-11', '2024-12']],
    ['2024-12-26', '2024-12-30', ['2024-12']],
    ['2024-12-30', '2025-01-03', ['2024-12', '2025-01']],
    ['2025-03-13', '2025-03-14', ['2025-03']],
  ];
  for (const [start, end, expected] of cases) assert.deepEqual(periodMonths(start, end), expected, `${start}..${end}`);
});

test('range labels in both languages; unknown ranges read as this month', () => {
  setCurrentLang('zh');
  assert.deepEqual(['today', '3m', 'custom', 'nope'].map(rangeLabel), ['今天', '过去 3 个月', '自定义区间', '本月']);
  setCurrentLang('en');
  assert.deepEqual(['lastMonth', '6m', 'custom'].map(rangeLabel), ['Last month', 'Past 6 months', 'Custom range']);
  setCurrentLang('zh');
});
