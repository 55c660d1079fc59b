import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import {
  backtestRange, isStoppingTrip, measureText, stoppedWorkflowNames, stoppingTrips, tripRow,
} from '../../public/src/guards/guard_logic.js';
import { elapsedMonthFraction, forecastText, monthEndForecast } from '../../public/src/summary/month_forecast.js';

afterEach(() => setCurrentLang('zh'));

const TRIP = {
  id: 5, ruleId: 1, ruleName: 'runaway <b>', connectionId: 1, at: '2026-12-14T08:30:00Z', measured: 3.25, threshold: 2,
  unit: 'usd', window: '10m', workflowIds: ['wf1'], action: { type: 'deactivate' }, result: 'done', detail: '',
  undoneAt: null, workflows: [{ workflowId: 'wf1', name: 'A', result: 'done', detail: '', undone: false }],
};

test('the banner shows while a deactivation took effect and is not undone', () => {
  const cases = [
    [{}, true],
    [{ undoneAt: '2026-12-14T09:00:00Z' }, false],
    [{ action: { type: 'notify' } }, false],
    [{ action: { type: 'switchModel', model: 'm' } }, false],
    [{ result: 'failed', workflows: [{ workflowId: 'wf1', result: 'failed', undone: false }] }, false],
    // one of two stopped, the other changed in n8n: still something stopped
    [{ result: 'skipped', workflows: [{ result: 'done', undone: false }, { result: 'skipped', undone: false }] }, true],
    [{ result: 'skipped', workflows: [{ result: 'done', undone: true }, { result: 'skipped', undone: false }] }, false],
    // still being acted on: nothing known to be stopped yet
    [{ result: 'failed', workflows: undefined }, false],
  ];
  for (const [change, expected] of cases) assert.equal(isStoppingTrip({ ...TRIP, ...change }), expected, JSON.stringify(change));
  assert.deepEqual(stoppingTrips([TRIP, { ...TRIP, id: 6, undoneAt: 'x' }]).map((trip) => trip.id), [5]);
});

test('the banner names each workflow still stopped once, by name', () => {
  const partly = {
    ...TRIP, id: 7, result: 'skipped',
    workflows: [{ workflowId: 'wf2', name: 'B', result: 'done', undone: false }, { workflowId: 'wf3', name: 'C', result: 'skipped', undone: false }],
  };
  const undone = { ...TRIP, id: 8, undoneAt: 'x', workflows: [{ workflowId: 'wf4', name: 'D', result: 'done', undone: true }] };
  const again = { ...TRIP, id: 9, workflows: [{ workflowId: 'wf1', name: '', result: 'done', undone: false }] };
  assert.deepEqual(stoppedWorkflowNames([TRIP, partly, undone, again]), ['A', 'B', 'wf1']);
  assert.deepEqual(stoppedWorkflowNames([]), []);
});

test('a trip row names its figures, result and whether Undo applies', () => {
  const row = tripRow(TRIP, 'UTC');
  assert.deepEqual(
    { at: row.at, figures: row.figures, result: row.result, canUndo: row.canUndo, undone: row.undone, workflows: row.workflows },
    { at: '2026-12-14 08:30', figures: '$3.25 / $2.00', result: '已执行', canUndo: true, undone: '', workflows: ['A'] },
  );
  const cases = [
    [{ undoneAt: '2026-12-14T09:00:00Z' }, { state: 'done', canUndo: false, undone: '2026-12-14 09:00' }],
    [{ undoneAt: '2026-12-14T09:00:00Z', undoneBy: 'ana' }, { state: 'done', canUndo: false, undone: '2026-12-14 09:00 · ana' }],
    [{ workflows: undefined, result: 'failed' }, { state: 'underway', canUndo: false, undone: '' }],
    [{ action: { type: 'notify' } }, { state: 'done', canUndo: false, undone: '' }],
    [{ result: 'failed', detail: 'wf1: n8n said no' }, { state: 'failed', canUndo: true, undone: '' }],
  ];
  for (const [change, expected] of cases) {
    const { state, canUndo, undone } = tripRow({ ...TRIP, ...change }, 'UTC');
    assert.deepEqual({ state, canUndo, undone }, expected, JSON.stringify(change));
  }
  assert.equal(tripRow({ ...TRIP, unit: 'tokens', measured: 12500, threshold: 10000 }, 'UTC').figures, '12.5k token / 10.0k token');
});

test('rule measures read in both languages', () => {
  const cost = { measure: { type: 'cost', window: '10m' }, threshold: 2 };
  const spike = { measure: { type: 'spike', factor: 3, floorUsd: 1 } };
  assert.equal(measureText(cost), '花费 / 10 分钟 > $2.00');
  setCurrentLang('en');
  assert.equal(measureText(cost), 'Cost / 10 min > $2.00');
  assert.equal(measureText(spike), 'Spike: last hour > 3 × median hour of the 7 days before (and > $1.00)');
});

test('the backtest covers the 30 days up to now', () => {
  const now = new Date('2026-12-14T12:00:00Z');
  assert.deepEqual(backtestRange(now), { from: '2026-11-14T12:00:00.000Z', to: '2026-12-14T12:00:00.000Z' });
});

test('the month-end forecast extends the run rate to the whole month', () => {
  // Local times: the forecast follows the page's own calendar.
  const cases = [
    [new Date(2026, 11, 16, 12), 100, 200], // half of December gone: doubles
    [new Date(2026, 1, 8), 7, 28], // a quarter of February
    [new Date(2026, 11, 31, 23, 59, 59, 999), 50, 50],
  ];
  for (const [now, cost, expected] of cases) assert.ok(Math.abs(monthEndForecast(cost, now) - expected) < 0.01, String(now));
  assert.equal(monthEndForecast(5, new Date(2026, 11, 1, 0, 30)), null, 'the first hour says nothing');
  assert.equal(monthEndForecast(null, new Date(2026, 11, 16)), null);
  assert.ok(Math.abs(elapsedMonthFraction(new Date(2026, 11, 16, 12)) - 0.5) < 1e-9);
});

test('the cost card forecasts only while it counts this month', () => {
  const now = new Date(2026, 11, 16, 12);
  assert.equal(forecastText({ cost: 10, costKnown: true }, 'thisMonth', now), ' · 月底预计 $20.00');
  assert.equal(forecastText({ cost: 10, costKnown: true }, 'lastMonth', now), '');
  assert.equal(forecastText({ cost: 10, costKnown: false }, 'thisMonth', now), '');
  setCurrentLang('en');
  assert.equal(forecastText({ cost: 10, costKnown: true }, 'thisMonth', now), ' · month-end est. $20.00');
});
