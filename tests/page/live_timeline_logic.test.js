import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FAN_GAP, SEEN_KEEP_MS, cleanWfName, displayNameOf, failedListDays, fanOut, markSeen, placeAt, placeTimeline,
} from '../../public/src/live/live_timeline_logic.js';

const NOW = Date.parse('2025-03-13T10:00:00Z');
const MIN = 60000;
const HOUR = 60 * MIN;
const entry = (id, minutesAgo) => ({ workflowId: id, latestAt: new Date(NOW - minutesAgo * MIN).toISOString() });
const round1 = (x) => Math.round(x * 10) / 10;

test('placement on the snake of four 6-hour rows', () => {
  const cases = [
    // hours ago, row, x
    [0, 0, 3],
    [0.5, 0, 10.8],
    [3, 0, 50],
    [6, 1, 97],
    [7, 1, 81.3],
    [12, 2, 3],
    [18, 3, 97],
    [24, 3, 3],
    [-1, 0, 3],
  ];
  for (const [hours, row, x] of cases) {
    const placed = placeAt(hours);
    assert.deepEqual([placed.row, round1(placed.x)], [row, x], `${hours} h`);
  }
});

test('the last 24 hours, oldest first; an entry exactly 24 hours old is kept', () => {
  const placed = placeTimeline(
    [entry('fresh', 30), entry('edge', 24 * 60), entry('old', 24 * 60 + 1), { workflowId: 'bad', latestAt: 'nope' }, entry('mid', 7 * 60)],
    NOW,
  );
  assert.deepEqual(placed.map((p) => [p.entry.workflowId, p.row, round1(p.x), p.now]), [
    ['edge', 3, 3, false],
    ['mid', 1, 81.3, false],
    ['fresh', 0, 10.8, true],
  ]);
});

test('label tiers per row: within 9 points of the row\'s last first-tier label', () => {
  // Row 0: 100 and 80 minutes ago are 5.2 points apart; 40 minutes ago is
  // 15.7 points from the first. 8 h and 100 min sit on other rows.
  const placed = placeTimeline([entry('a', 100), entry('b', 80), entry('c', 40), entry('d', 8 * 60), entry('e', 35)], NOW);
  const tiers = Object.fromEntries(placed.map((p) => [p.entry.workflowId, [p.row, p.tier, p.indexInRow]]));
  assert.deepEqual(tiers, { d: [1, 1, 0], a: [0, 1, 0], b: [0, 2, 1], c: [0, 1, 2], e: [0, 2, 3] });
});

test('robots at one place fan out around it, on the track, in the given order', () => {
  const cases = [
    ['far apart stay', [10, 30, 50], [10, 30, 50]],
    ['two at one place', [50, 50], [47, 53]],
    ['three at one place', [50, 50, 50], [44, 50, 56]],
    ['at the track start', [3, 3], [3, 9]],
    ['at the track end', [97, 97], [91, 97]],
    ['a chain of close ones spreads as one', [40, 44, 47], [37.7, 43.7, 49.7]],
    ['positions come back in the order given', [50, 20, 50], [47, 20, 53]],
    ['none', [], []],
  ];
  for (const [name, xs, expected] of cases) assert.deepEqual(fanOut(xs).map(round1), expected, name);
});

test('a crowded row shares the track evenly and nobody sits on another', () => {
  const xs = fanOut(new Array(30).fill(50)).sort((a, b) => a - b);
  assert.equal(round1(xs[0]), 3);
  assert.equal(round1(xs[xs.length - 1]), 97);
  for (let i = 1; i < xs.length; i++) assert.ok(xs[i] - xs[i - 1] > 3, `gap ${i}`);
});

test('a failing run at the same time as two others is not hidden behind them', () => {
  const failed = { ...entry('failing', 90), latestStatus: 'error' };
  const placed = placeTimeline([entry('a', 90), failed, entry('b', 90), entry('far', 5 * 60)], NOW);
  const xs = placed.filter((p) => p.row === 0 && p.entry.workflowId !== 'far').map((p) => p.x).sort((a, b) => a - b);
  assert.equal(xs.length, 3);
  assert.ok(xs[1] - xs[0] >= FAN_GAP - 1e-9 && xs[2] - xs[1] >= FAN_GAP - 1e-9, xs.join(' '));
});

test('several entries share the newest time: all are "now"', () => {
  const placed = placeTimeline([entry('a', 5), entry('b', 5), entry('c', 60)], NOW);
  assert.deepEqual(placed.map((p) => [p.entry.workflowId, p.now]), [['c', false], ['a', true], ['b', true]]);
});

test('short labels', () => {
  const cases = [
    ['OK - Daily digest', 'Daily digest'],
    ['ok: Sync', 'Sync'],
    ['OK—Report', 'Report'],
    ['OK.', 'OK.'],
    ['🚀 Launch', 'Launch'],
    ['[prod] Orders', 'prod] Orders'],
    ['🤖🔥', '🤖🔥'],
    ['Okta sync', 'Okta sync'],
    ['   ', '   '],
    ['', '?'],
    [null, '?'],
    [42, '42'],
    ['  日报 汇总', '日报 汇总'],
  ];
  for (const [name, label] of cases) assert.equal(cleanWfName(name), label, String(name));
});

test('first-seen map: the first recording greets nobody, later ones greet newcomers once', () => {
  const first = markSeen(null, ['1', '2'], NOW);
  assert.deepEqual(first.newcomers, []);
  assert.deepEqual(first.map, { 1: NOW, 2: NOW });
  const second = markSeen(first.map, ['1', 3], NOW + HOUR);
  assert.deepEqual(second.newcomers, ['3']);
  assert.deepEqual(markSeen(second.map, ['3'], NOW + 2 * HOUR).newcomers, []);
  assert.deepEqual(markSeen({}, ['9'], NOW).newcomers, ['9']);
});

test('first-seen map: entries expire after 30 days and at most 500 are kept', () => {
  // An expired workflow still on the timeline is dropped now and greeted again at its next sighting.
  const expired = markSeen({ old: NOW - SEEN_KEEP_MS - 1, kept: NOW - SEEN_KEEP_MS, junk: 'x' }, ['old'], NOW);
  assert.deepEqual([expired.map, expired.newcomers], [{ kept: NOW - SEEN_KEEP_MS }, []]);
  assert.deepEqual(markSeen(expired.map, ['old'], NOW + MIN).newcomers, ['old']);

  const full = {};
  for (let i = 0; i < 500; i += 1) full['w' + i] = NOW - 1000 + i;
  const capped = markSeen(full, ['newest'], NOW);
  assert.equal(Object.keys(capped.map).length, 500);
  assert.equal(Object.hasOwn(capped.map, 'w0'), false);
  assert.equal(Object.hasOwn(capped.map, 'w1'), true);
  assert.equal(capped.map.newest, NOW);
});

test('failed-list span in days, rounded up, at least 1', () => {
  const cases = [
    ['2025-03-01', NOW, 13],
    ['2025-03-13', NOW, 1],
    ['2025-02-01', NOW, 41],
    ['2025-03-01', Date.parse('2025-03-01T00:30:00Z'), 1],
    ['2025-03-01', Date.parse('2025-03-01T00:00:00Z'), 1],
  ];
  for (const [start, now, days] of cases) assert.equal(failedListDays(start, now), days, `${start} at ${new Date(now).toISOString()}`);
});

test('display names: the listed group, else the entry\'s name, else "#" + id', () => {
  const groups = [{ workflowId: 7, workflowName: 'Listed' }];
  assert.deepEqual(
    [displayNameOf(groups, '7', 'Other'), displayNameOf(groups, 8, 'Other'), displayNameOf(groups, 8, ''), displayNameOf(groups, 'x', null)],
    ['Listed', 'Other', '#8', '#x'],
  );
});
