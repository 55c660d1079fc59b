// What the Guards section shows, from the service's rules and trips: the
// lines of a rule, the rows of the trip list, whether the alarm banner shows,
// and the range a backtest covers.
import { fmtLocalTime, fmtMoney, fmtTokens } from '../core/format.js';
import { t } from '../core/i18n.js';

const DAY_MS = 24 * 60 * 60 * 1000;
export const BACKTEST_DAYS = 30;

const WINDOW_TEXTS = { '10m': '10 分钟', '1h': '1 小时', '24h': '24 小时', month: '本月' };
const ACTION_TEXTS = { notify: '仅通知', deactivate: '停用工作流', switchModel: '换模型' };
const RESULT_TEXTS = { done: '已执行', skipped: '已跳过', failed: '失败', underway: '执行中…' };

export function backtestRange(now = new Date()) {
  return { from: new Date(now.getTime() - BACKTEST_DAYS * DAY_MS).toISOString(), to: now.toISOString() };
}

export function amountText(value, unit) {
  return unit === 'tokens' ? fmtTokens(value) + ' token' : fmtMoney(value);
}

export function scopeText(scope = {}) {
  if (scope.type === 'instance') return t('整个实例');
  if (scope.type === 'customData') return t('自定义数据 ') + scope.key + ' = ' + scope.value;
  return t('工作流 ') + (scope.workflowId ?? '');
}

export function measureText(rule) {
  const measure = rule.measure || {};
  if (measure.type === 'spike') {
    return t('突增：最近 1 小时 > ') + measure.factor + t(' × 前 7 天小时中位数（且 > ') + fmtMoney(measure.floorUsd) + t('）');
  }
  const what = measure.type === 'tokens' ? t('Token 用量') : t('花费');
  const window = t(WINDOW_TEXTS[measure.window] ?? String(measure.window ?? ''));
  return what + ' / ' + window + ' > ' + amountText(rule.threshold, measure.type === 'tokens' ? 'tokens' : 'usd');
}

export function actionText(action = {}) {
  const label = t(ACTION_TEXTS[action.type] ?? String(action.type ?? ''));
  return action.type === 'switchModel' ? label + ' → ' + action.model : label;
}

// A trip still being acted on has no per-workflow results yet.
export function tripState(trip) {
  return Array.isArray(trip.workflows) ? trip.result : 'underway';
}

export function resultText(state) {
  return t(RESULT_TEXTS[state] ?? String(state ?? ''));
}

// Undo has something to restore only for a trip that acted and is not undone.
export function canUndo(trip) {
  return !trip.undoneAt && tripState(trip) !== 'underway' && trip.action?.type !== 'notify';
}

// The workflows a trip concerns, by name where the trip knows it.
function workflowNames(trip) {
  return trip.workflows ? trip.workflows.map((workflow) => workflow.name || workflow.workflowId) : trip.workflowIds ?? [];
}

export function tripRow(trip, zone) {
  const state = tripState(trip);
  return {
    id: trip.id,
    at: fmtLocalTime(trip.at, zone),
    ruleName: trip.ruleName ?? '',
    figures: amountText(trip.measured, trip.unit) + ' / ' + amountText(trip.threshold, trip.unit),
    action: actionText(trip.action),
    state,
    result: resultText(state),
    detail: trip.detail ?? '',
    workflows: workflowNames(trip),
    undone: trip.undoneAt ? fmtLocalTime(trip.undoneAt, zone) + (trip.undoneBy ? ' · ' + trip.undoneBy : '') : '',
    canUndo: canUndo(trip),
  };
}

// A deactivation that took effect on at least one workflow and is not undone:
// something a guard stopped is still stopped.
export function isStoppingTrip(trip) {
  if (trip.action?.type !== 'deactivate' || trip.undoneAt) return false;
  if (trip.result === 'done') return true;
  return (trip.workflows ?? []).some((workflow) => workflow.result === 'done' && !workflow.undone);
}

export function stoppingTrips(trips) {
  return trips.filter(isStoppingTrip);
}

// The names of the workflows those trips keep stopped, each once.
export function stoppedWorkflowNames(trips) {
  const names = stoppingTrips(trips).flatMap((trip) =>
    trip.workflows
      ? trip.workflows.filter((workflow) => workflow.result === 'done' && !workflow.undone).map((workflow) => workflow.name || workflow.workflowId)
      : trip.workflowIds ?? []);
  return [...new Set(names)];
}
