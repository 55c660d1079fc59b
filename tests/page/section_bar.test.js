import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sectionInView } from '../../public/src/app/section_bar.js';

test('the section in view is the lowest one that reached the bar, whatever the bar order', () => {
  const cases = [
    // tops in the bar's order (Overview, Agents, Live, Customers, Reports), line, expected
    [[120, 3600, 900, 1900, 2400], 80, 0],
    [[-500, 3000, 60, 1100, 1600], 80, 2],
    [[-3500, 58, -2700, -1700, -1200], 80, 1],
    [[-2400, 1200, -1500, -500, 70], 80, 4],
    [[300, 900], 80, 0],
  ];
  for (const [tops, line, expected] of cases) assert.equal(sectionInView(tops, line), expected, tops.join());
});
