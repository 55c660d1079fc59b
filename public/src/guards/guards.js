// The Guards section: the rules with their on/off switch and last trip, the
// trips with Undo, and the banner while a guard keeps something stopped. A
// service without guards (404) hides the section.
import { elementsOf } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { languageStore, t } from '../core/i18n.js';
import { pageZone } from '../core/local_date.js';
import { showToast } from '../core/toast.js';
import { apiJson, plainJson } from '../connection/api.js';
import { stoppedWorkflowNames } from './guard_logic.js';
import { bannerText, rulesHtml, tripsHtml } from './guard_markup.js';
import { bindGuardForm, openGuardForm } from './guard_form.js';
import { switchedRule } from './guard_rule_form.js';
import { bindGuardSettings, loadGuardSettings } from './guard_settings.js';
import { guardStore } from './guard_state.js';

const els = elementsOf(['guards-panel', 'btn-guard-add', 'guard-rules', 'guard-trips', 'guard-banner']);

const SHOWN_TRIPS = 50;
const JSON_HEADERS = { 'Content-Type': 'application/json' };

function draw({ available, rules, trips, failed }) {
  els.guardsPanel.classList.toggle('hidden', !available);
  const stopped = available ? stoppedWorkflowNames(trips) : [];
  els.guardBanner.classList.toggle('hidden', !stopped.length);
  els.guardBanner.textContent = stopped.length ? bannerText(stopped) : '';
  if (!available) return;
  if (failed) {
    els.guardRules.innerHTML = '<div class="recent-empty">' + escapeHtml(t('加载守卫失败')) + '</div>';
    return;
  }
  const zone = pageZone();
  els.guardRules.innerHTML = rulesHtml(rules, zone);
  els.guardTrips.innerHTML = tripsHtml(trips.slice(0, SHOWN_TRIPS), zone);
}

export async function loadGuards() {
  try {
    const [rules, trips] = await Promise.all([plainJson('/api/guards'), plainJson('/api/guards/trips')]);
    guardStore.set({ available: true, failed: false, rules: Array.isArray(rules) ? rules : [], trips: Array.isArray(trips) ? trips : [] });
  } catch (e) {
    // 404: a service without guards; anything else keeps the section with a note.
    guardStore.set(e.status === 404 ? { available: false } : { failed: true });
  }
}

async function undoTrip(id) {
  try {
    await apiJson('/api/guards/trips/' + encodeURIComponent(id) + '/undo', { method: 'POST', headers: JSON_HEADERS });
    showToast('↩️ ' + t('已撤销'));
  } catch (e) {
    showToast(t('撤销失败：') + '\n' + e.message, 'error');
  }
  loadGuards();
}

async function deleteRule(id) {
  if (!confirm(t('删除这条守卫规则？触发记录会保留。'))) return;
  try {
    await apiJson('/api/guards/' + encodeURIComponent(id), { method: 'DELETE', headers: JSON_HEADERS });
  } catch (e) {
    showToast(t('删除失败：') + '\n' + e.message, 'error');
  }
  loadGuards();
}

async function switchRule(id, enabled) {
  const stored = guardStore.state.rules.find((rule) => String(rule.id) === id);
  if (!stored) return;
  try {
    await apiJson('/api/guards/' + encodeURIComponent(id), {
      method: 'PUT', headers: JSON_HEADERS, body: JSON.stringify(switchedRule(stored, enabled)),
    });
  } catch (e) {
    showToast(t('切换守卫规则失败：') + '\n' + e.message, 'error');
  }
  loadGuards();
}

function onRulesClick(event) {
  const toggle = event.target.closest('[data-switch-guard]:not([disabled])');
  if (toggle) {
    toggle.disabled = true;
    return switchRule(toggle.dataset.switchGuard, toggle.getAttribute('aria-checked') !== 'true');
  }
  const edit = event.target.closest('[data-edit-guard]');
  if (edit) return openGuardForm(guardStore.state.rules.find((rule) => String(rule.id) === edit.dataset.editGuard) ?? null);
  const remove = event.target.closest('[data-delete-guard]');
  if (remove) return deleteRule(remove.dataset.deleteGuard);
}

function onTripsClick(event) {
  const undo = event.target.closest('[data-undo-trip]:not([disabled])');
  if (undo) {
    undo.disabled = true;
    undoTrip(undo.dataset.undoTrip);
  }
}

export function drawGuardsOnNotice() {
  guardStore.subscribe(draw);
  languageStore.subscribe(() => draw(guardStore.state));
}

export function bindGuardControls() {
  els.btnGuardAdd.addEventListener('click', () => openGuardForm(null));
  els.guardRules.addEventListener('click', onRulesClick);
  els.guardTrips.addEventListener('click', onTripsClick);
  bindGuardForm(loadGuards);
  bindGuardSettings();
  loadGuardSettings();
}
