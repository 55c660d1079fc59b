import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clockOf, viewAsOf } from '../../public/src/stats/stats_as_of.js';

test('the view is as current as its least current dataset', () => {
  const older = '2026-03-01T08:05:00.000Z';
  const newer = '2026-03-01T08:06:00.000Z';
  assert.equal(viewAsOf([{ asOf: newer }, { asOf: older }, undefined, {}]), Date.parse(older));
  assert.equal(viewAsOf([{ asOf: 'not a time' }, null]), null, 'datasets of an older backend say nothing');
  assert.equal(viewAsOf([]), null);
});

test('the clock shows local hours and minutes with leading zeros', () => {
  const at = new Date(2026, 0, 2, 7, 5, 59).getTime();
  assert.equal(clockOf(at), '07:05');
  assert.equal(clockOf(new Date(2026, 0, 2, 23, 0).getTime()), '23:00');
});
