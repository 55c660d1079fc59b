import { test } from 'node:test';
import assert from 'node:assert/strict';
import { customDataPath, customDataRows, pickKey } from '../../public/src/summary/custom_data_logic.js';

test('key: the remembered one when seen, else customer, else the first; none without keys', () => {
  const cases = [
    [['project', 'customer'], 'project', 'project'],
    [['project', 'customer'], 'gone', 'customer'],
    [['project', 'region'], null, 'project'],
    [[], 'customer', null],
    [undefined, 'customer', null],
  ];
  for (const [keys, remembered, expected] of cases) assert.equal(pickKey(keys, remembered), expected, JSON.stringify(keys));
});

test('path: the key and the period in the page zone, or the keys alone', () => {
  assert.equal(
    customDataPath('cust omer', '2026-12-01', '2026-12-14', 'Europe/Berlin'),
    '/api/usage/custom-data?key=cust+omer&from=2026-12-01&to=2026-12-14&tz=Europe%2FBerlin',
  );
  assert.equal(customDataPath(null), '/api/usage/custom-data');
});

test('rows: change of cost against the previous period, bars scaled to the largest', () => {
  const current = [
    { value: 'acme', runs: 4, tokens: { total: 1000 }, costEst: 2 },
    { value: 'beta', runs: 1, tokens: { total: 500 }, costEst: 1, tokensEstimated: true },
    { value: '(untagged)', untagged: true, runs: 2, tokens: { total: 100 }, costEst: null },
  ];
  const previous = [{ value: 'acme', costEst: 1 }, { value: 'beta', costEst: 2 }];
  const rows = customDataRows(current, previous, 'thisMonth');
  assert.deepEqual(
    rows.map((r) => [r.value, r.change, r.tokenWidth, r.costWidth, r.untagged, r.estimated]),
    [
      ['acme', ' · ▲100%', 100, 100, false, false],
      ['beta', ' · ▼50%', 50, 50, false, true],
      ['(untagged)', '', 10, 0, true, false],
    ],
  );
  assert.equal(customDataRows(current, previous, 'today')[0].change, '', 'no change for today');
  assert.equal(customDataRows(current, undefined, 'thisMonth')[0].change, '', 'no previous period');
  const many = Array.from({ length: 12 }, (_, i) => ({ value: 'v' + i, runs: 1, tokens: { total: 1 }, costEst: 0 }));
  assert.equal(customDataRows(many, [], '3m').length, 8);
});

test('rows: runs not read yet stay last and in view however many values there are', () => {
  const values = Array.from({ length: 10 }, (_, i) => ({ value: 'v' + i, runs: 1, tokens: { total: 10 - i }, costEst: 1 }));
  values.push({ value: '(unread)', unread: true, runs: 4, tokens: { total: 0 }, costEst: null });
  const rows = customDataRows(values, [], 'thisMonth');
  assert.equal(rows.at(-1).unread, true);
  assert.equal(rows.at(-1).runs, 4);
  assert.equal(rows.filter((r) => r.unread).length, 1);
  assert.equal(rows[0].unread, false);
});
