// Following a long first scan: when to ask again and what the bar says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { overallScan, scanContinues, scanFraction, scanProgressNote } from '../../public/src/stats/scan_progress.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';

const scan = (runsScanned, runsKnown) => ({ runsScanned, runsKnown });

test('a scan is asked for again only while it is unfinished and moving', () => {
  const cases = [
    [undefined, scan(25, 100), true, 'first reply, unfinished'],
    [scan(25, 100), scan(50, 100), true, 'read more since the last reply'],
    [scan(50, 100), scan(50, 100), false, 'read nothing more: n8n holds no data for the rest'],
    [scan(50, 100), scan(100, 100), false, 'finished'],
    [undefined, scan(0, 0), false, 'no runs at all'],
    [undefined, { tokenScan: 'pending' }, false, 'a backend that reports no counts'],
  ];
  for (const [previous, dataset, expected, what] of cases) assert.equal(scanContinues(previous, dataset), expected, what);
});

test('the share done and the overall counts skip datasets without counts', () => {
  assert.equal(scanFraction(scan(30, 120)), 0.25);
  assert.equal(scanFraction(scan(0, 0)), 1);
  assert.equal(scanFraction({}), 1);
  assert.deepEqual(overallScan([scan(30, 120), undefined, {}, scan(5, 5)]), { scanned: 35, known: 125 });
});

test('the bar names the workflow and the overall counts while a scan is unfinished', () => {
  const overall = { scanned: 3400, known: 25000 };
  setCurrentLang('en');
  assert.equal(scanProgressNote('Ticket Triage', scan(1200, 20000), overall), ' · Ticket Triage 1,200/20,000 · in all 3,400/25,000 executions');
  setCurrentLang('zh');
  assert.equal(scanProgressNote('Ticket Triage', scan(1200, 20000), overall), ' · Ticket Triage 1,200/20,000 · 共 3,400/25,000 条执行');
  assert.equal(scanProgressNote('Ticket Triage', scan(20000, 20000), overall), '');
});
