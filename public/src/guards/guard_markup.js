// Markup of the Guards section: the rule cards, the trip list, the banner and
// the backtest line. Every text from the service goes through escapeHtml.
import { escapeHtml } from '../core/escape.js';
import { fmtLocalTime } from '../core/format.js';
import { t } from '../core/i18n.js';
import { actionText, measureText, resultText, scopeText, tripRow, tripState } from './guard_logic.js';

const empty = (text) => '<div class="recent-empty">' + escapeHtml(t(text)) + '</div>';

function lastTripText(trip, zone) {
  if (!trip) return t('从未触发');
  return t('上次触发：') + fmtLocalTime(trip.at, zone) + ' · ' + resultText(tripState(trip));
}

function ruleHtml(rule, zone) {
  const state = rule.enabled ? t('已启用') : t('已停用');
  const on = rule.enabled ? ' on' : '';
  return (
    '<div class="guard-rule' + (rule.enabled ? '' : ' off') + '">' +
    '<div class="guard-rule-head"><b>' + escapeHtml(rule.name) + '</b>' +
    ' <button type="button" class="toggle' + on + '" role="switch" aria-checked="' + Boolean(rule.enabled) + '"' +
    ' data-switch-guard="' + escapeHtml(rule.id) + '">' + escapeHtml(state) + '</button>' +
    ' <button type="button" class="btn ghost small" data-edit-guard="' + escapeHtml(rule.id) + '">' + escapeHtml(t('编辑')) + '</button>' +
    ' <button type="button" class="btn ghost small" data-delete-guard="' + escapeHtml(rule.id) + '">' + escapeHtml(t('删除')) + '</button></div>' +
    '<div class="fine">' + escapeHtml(scopeText(rule.scope)) + ' · ' + escapeHtml(measureText(rule)) + ' → ' +
    escapeHtml(actionText(rule.action)) + '</div>' +
    '<div class="fine">' + escapeHtml(lastTripText(rule.lastTrip, zone)) + '</div>' +
    '</div>'
  );
}

export function rulesHtml(rules, zone) {
  return rules.length ? rules.map((rule) => ruleHtml(rule, zone)).join('') : empty('还没有守卫规则');
}

function tripHtml(trip, zone) {
  const row = tripRow(trip, zone);
  const undo = row.undone
    ? escapeHtml(t('已撤销于 ') + row.undone)
    : '<button type="button" class="btn ghost small" data-undo-trip="' + escapeHtml(row.id) + '"' +
      (row.canUndo ? '' : ' disabled') + '>' + escapeHtml(t('撤销')) + '</button>';
  return (
    '<div class="guard-trip st-' + escapeHtml(row.state) + '">' +
    '<span class="guard-trip-at">' + escapeHtml(row.at) + '</span> <b>' + escapeHtml(row.ruleName) + '</b> ' +
    escapeHtml(row.figures) + ' → ' + escapeHtml(row.action) + ' · ' + escapeHtml(row.result) +
    (row.workflows.length ? ' · ' + escapeHtml(row.workflows.join(', ')) : '') + ' ' + undo +
    (row.detail ? '<div class="fine">' + escapeHtml(row.detail) + '</div>' : '') +
    '</div>'
  );
}

export function tripsHtml(trips, zone) {
  return trips.length ? trips.map((trip) => tripHtml(trip, zone)).join('') : empty('还没有触发记录');
}

export function bannerText(names) {
  return t('🛑 守卫已停用工作流，尚未撤销：') + names.join(', ');
}

// The backtest's answer: how many trips, and when the first few would have been.
export function backtestHtml(reply, zone) {
  const trips = reply?.trips ?? [];
  const count = reply?.count ?? trips.length;
  const when = trips.slice(0, 5).map((trip) => fmtLocalTime(trip.at, zone)).join(', ');
  return escapeHtml(t('过去 30 天会触发 ') + count + t(' 次')) + (when ? '<div class="fine">' + escapeHtml(when) + '</div>' : '');
}
