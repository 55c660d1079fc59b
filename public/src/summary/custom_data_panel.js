// The "By customer" panel: cost and tokens per value of an execution
// custom-data key over the selected range, against the previous period. It
// stays hidden until the ledger has seen a key; the chosen key is remembered.
import { $ } from '../core/dom.js';
import { debounce } from '../core/debounce.js';
import { coverageText } from '../core/coverage_text.js';
import { escapeHtml } from '../core/escape.js';
import { fmtMoney, fmtNum, fmtTokens } from '../core/format.js';
import { t } from '../core/i18n.js';
import { pageZone } from '../core/local_date.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { apiJson } from '../connection/api.js';
import { statsRangeState, statsStatus } from '../state/stats_state.js';
import { periodBounds, rangeLabel } from '../stats/stats_periods.js';
import { CUSTOM_DATA_KEY_STORAGE, customDataPath, customDataRows, pickKey } from './custom_data_logic.js';

const REFRESH_WAIT_MS = 300;
let shownKey = null;

function barHtml(kind, title, width) {
  return `<div class="bar-track" title="${escapeHtml(title)}"><div class="bar-fill ${kind}" style="width:${width}%"></div></div>`;
}

function rowHtml(row) {
  const name = row.untagged
    ? `<i>${escapeHtml(t('(未打标签)'))}</i>`
    : row.unread
      ? `<i>${escapeHtml(t('(未读取)'))}</i>`
      : escapeHtml(row.value);
  const estimate = row.estimated ? escapeHtml(t(' ~估算')) : '';
  return (
    `<div class="chart-row"><div class="cname">${name}</div>` +
    barHtml('runs', 'Token ' + fmtNum(row.tokens), row.tokenWidth) +
    barHtml('cost', t('预计花费 ') + fmtMoney(row.cost), row.costWidth) +
    `<div class="cvals">⚡ ${escapeHtml(fmtNum(row.runs))} · 🪙 <b>${escapeHtml(fmtTokens(row.tokens))}</b>${estimate}` +
    ` · <b>${fmtMoney(row.cost)}</b>${escapeHtml(row.change)}</div></div>`
  );
}

function keyOptionsHtml(keys, chosen) {
  return keys
    .map((key) => `<option value="${escapeHtml(key)}"${key === chosen ? ' selected' : ''}>${escapeHtml(key)}</option>`)
    .join('');
}

function render(keys, key, rows, coverage) {
  $('custom-data-panel').classList.toggle('hidden', !key);
  if (!key) return;
  $('custom-data-title').textContent = t('👥 按客户 花费 · ') + rangeLabel(statsRangeState.statsRange);
  $('custom-data-key').innerHTML = keyOptionsHtml(keys, key);
  $('custom-data-rows').innerHTML = rows.length
    ? rows.map(rowHtml).join('')
    : `<div class="recent-empty">${escapeHtml(t('该时段无保留数据'))}</div>`;
  $('custom-data-rows').innerHTML += coverage
    ? `<div class="fine custom-data-coverage">${escapeHtml(coverageText(coverage))}</div>`
    : '';
}

async function usageOf(key, start, end) {
  return (await apiJson(customDataPath(key, start, end, pageZone()))) ?? {};
}

// Asks the service for the keys and the values of the current and previous
// periods; a failure leaves the panel as it was.
// Not while statistics load: each arriving workflow redraws the summary, and
// the panel asks once when the load is over.
async function refresh() {
  if (statsStatus.loading) return;
  const range = statsRangeState.statsRange;
  const period = periodBounds(range);
  try {
    const { keys } = await apiJson(customDataPath(null));
    const key = pickKey(keys, shownKey ?? safeGetItem(CUSTOM_DATA_KEY_STORAGE));
    if (!key) {
      shownKey = null;
      render([], null, [], null);
      return;
    }
    const [current, previous] = await Promise.all([
      usageOf(key, period.start, period.end),
      usageOf(key, period.prevStart, period.prevEnd),
    ]);
    shownKey = key;
    render(keys, key, customDataRows(current.values ?? [], previous.values ?? [], range), current.coverage);
  } catch {
    // The service or n8n is away; the next summary redraw asks again.
  }
}

// The key the panel shows; null while it is hidden.
export function shownCustomDataKey() {
  return shownKey;
}

export const refreshCustomDataPanel = debounce(refresh, REFRESH_WAIT_MS);

export function bindCustomDataPanel() {
  $('custom-data-key').addEventListener('change', (event) => {
    shownKey = event.target.value;
    safeSetItem(CUSTOM_DATA_KEY_STORAGE, shownKey);
    refreshCustomDataPanel();
  });
}
