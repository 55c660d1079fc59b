// Applies the current language to the static document and switches it.
import { elementsOf, els as sharedEls } from '../core/dom.js';
import { lang, t, setCurrentLang, langFromStored, localizedText, localizedAttribute } from '../core/i18n.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { pageState } from '../state/page_state.js';
import { relabelInstanceSelect } from '../connection/settings_dialog.js';
import { showStatsAsOf } from '../stats/stats_load.js';
import { pollFailed, pollRecent, pollRunning } from '../live/live_activity.js';
import { loadReportSettingsCache, loadUpdateStatus } from '../reports/delivery_status.js';
import { loadReports } from '../reports/reports.js';

const els = elementsOf([
  'btn-lang',
], sharedEls);

const LANG_KEY = 'lang';
const UNTRANSLATED_PARENTS = 'script, style, textarea';

function textNodesOf(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  return nodes;
}

function localizeTextNode(node) {
  const parent = node.parentElement;
  if (!parent || parent.closest(UNTRANSLATED_PARENTS)) return;
  const text = localizedText(node.nodeValue, lang);
  if (text !== null) node.nodeValue = text;
}

function localizeAttribute(name) {
  for (const element of document.querySelectorAll(`[${name}]`)) {
    const value = localizedAttribute(element.getAttribute(name), lang);
    if (value !== null) element.setAttribute(name, value);
  }
}

export function applyI18n() {
  document.title = t('Tokenwarden · Cost Console');
  textNodesOf(document.body).forEach(localizeTextNode);
  localizeAttribute('placeholder');
  localizeAttribute('title');
  // The button names the language it switches to.
  els.btnLang.textContent = lang === 'en' ? '🌐 中文' : '🌐 EN';
}

export function refreshConnText() {
  if (pageState.connOk) els.connText.textContent = t('已连接');
}

// What depends on the n8n data and is not drawn on the language's notice.
function rerenderConnectedViews() {
  showStatsAsOf();
  pollRecent();
  pollFailed();
  pollRunning();
}

export function setLang(next) {
  setCurrentLang(next);
  safeSetItem(LANG_KEY, lang);
  applyI18n();
  relabelInstanceSelect();
  refreshConnText();
  if (pageState.connOk) rerenderConnectedViews();
  loadReports();
  loadReportSettingsCache();
  loadUpdateStatus();
}

// First step of start-up: the stored language, before anything is loaded.
export function initLanguage() {
  setCurrentLang(langFromStored(safeGetItem(LANG_KEY)));
  applyI18n();
}

export function bindLanguageButton() {
  els.btnLang.addEventListener('click', () => setLang(lang === 'en' ? 'zh' : 'en'));
}
