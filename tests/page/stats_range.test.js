import { test } from 'node:test';
import assert from 'node:assert/strict';
import { storedCustomRange } from '../../public/src/stats/stats_range.js';

test('the stored custom span, or this month up to today when either date is missing', () => {
  const now = new Date('2025-03-13T23:30:00Z');
  const defaults = { start: '2025-03-01', end: '2025-03-13' };
  const cases = [
    [null, defaults],
    ['{broken', defaults],
    ['{"start":"2025-01-02"}', defaults],
    ['{"start":"2025-01-02","end":""}', defaults],
    ['{"start":5,"end":6}', defaults],
    ['{"start":"2025-01-02","end":"2025-01-05"}', { start: '2025-01-02', end: '2025-01-05' }],
  ];
  for (const [stored, expected] of cases) assert.deepEqual(storedCustomRange(stored, now), expected, String(stored));
});
