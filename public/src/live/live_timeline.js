// Draws the 24-hour snake timeline: one robot per workflow that ran, at the
// time of its latest execution, with bubbles for failures and newcomers.
import { els } from '../core/dom.js';
import { escapeHtml } from '../core/escape.js';
import { fmtAgo } from '../core/format.js';
import { t } from '../core/i18n.js';
import { safeGetItem, safeSetItem } from '../core/storage.js';
import { workflowGroups } from '../state/workflow_groups.js';
import { executionUrl } from '../connection/n8n_links.js';
import { cleanWfName, displayNameOf, markSeen, placeTimeline } from './live_timeline_logic.js';

export const TL_SEEN_KEY = 'tlSeenV1';
const ROW_MARKS = [
  [['left', '现在'], ['right', '6 小时前']],
  [['left', '12 小时前']],
  [['right', '18 小时前']],
  [['left', '24 小时前']],
];
const LINKS_AFTER_ROW = ['at-right', 'at-left', 'at-right'];

// The stored first-seen map, or null when none was ever recorded (or it is unreadable).
export function tlSeenMap() {
  try {
    const map = JSON.parse(safeGetItem(TL_SEEN_KEY));
    return map !== null && typeof map === 'object' && !Array.isArray(map) ? map : null;
  } catch {
    return null;
  }
}

// Records the timeline's workflows and returns the ids seen for the first time.
export function tlMarkSeen(ids) {
  const { map, newcomers } = markSeen(tlSeenMap(), ids);
  safeSetItem(TL_SEEN_KEY, JSON.stringify(map));
  return new Set(newcomers);
}

// The header mascot's drawing, reused for every robot.
function botSvg() {
  const drawing = document.querySelector('.head .bot');
  return `<svg viewBox="0 0 120 105" aria-hidden="true" focusable="false">${drawing ? drawing.innerHTML : ''}</svg>`;
}

function localTime(at) {
  return new Date(at).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

function bubbleHtml(failed, newcomer) {
  if (failed) return `<span class="tl-bubble failed">${escapeHtml(t('救救我！'))}</span>`;
  if (newcomer) return `<span class="tl-bubble new">${escapeHtml(t('我是新来的！'))}</span>`;
  return '';
}

export function timelineItemHtml(placed, newcomers, svg) {
  const { entry, x, tier, row, indexInRow } = placed;
  const name = displayNameOf(workflowGroups, entry.workflowId, entry.workflowName);
  const failed = entry.latestStatus === 'error';
  const bubble = bubbleHtml(failed, newcomers.has(String(entry.workflowId)));
  const countText = String(entry.count ?? 0) + (entry.countApprox ? '+' : '');
  const ranText = t('跑了') + ' ' + countText + ' ' + t('次');
  const classes = ['tl-item', 'tier' + tier];
  if (x < 15) classes.push('edge-left');
  if (x > 85) classes.push('edge-right');
  if (failed) classes.push('failed');
  if (bubble) classes.push('bubbled');
  const label = [name, ranText, entry.latestStatus ?? '', fmtAgo(entry.latestAt)].join(' · ') + ` (${localTime(entry.latestAt)})`;
  const url = executionUrl(entry.workflowId, entry.latestId);
  const href = url ? ` href="${escapeHtml(url)}" target="_blank" rel="noopener"` : '';
  const status = 'st-' + (entry.latestStatus || 'unknown');
  const delay = (row * 1.3 + indexInRow * 0.14).toFixed(2);
  return (
    `<div class="${classes.join(' ')}" style="left:${x.toFixed(1)}%">` +
    `<a${href} aria-label="${escapeHtml(label)}">` +
    `<span class="tl-tip">${escapeHtml(name)}</span>${bubble}` +
    `<span class="tl-label">${escapeHtml(cleanWfName(name))}</span>` +
    `<span class="tl-botwrap${failed ? ' flip' : ''}"><span class="tl-bot ${escapeHtml(status)}${placed.now ? ' now' : ''}" style="animation-delay:${delay}s">${svg}</span></span>` +
    (entry.count > 1 ? `<span class="tl-count">${escapeHtml(ranText)}</span>` : '') +
    `</a></div>`
  );
}

function rowHtml(row, items) {
  const marks = ROW_MARKS[row].map(([side, text]) => `<span class="tl-mark ${side}">${escapeHtml(t(text))}</span>`).join('');
  const link = row < LINKS_AFTER_ROW.length ? `<div class="tl-link ${LINKS_AFTER_ROW[row]}"></div>` : '';
  return `<div class="tl-row${row % 2 ? ' rev' : ''}">${marks}${items.join('')}</div>${link}`;
}

export function renderTimeline(entries) {
  const placed = placeTimeline(entries);
  const svg = botSvg();
  els.tlItems.classList.toggle('tl-empty-mode', placed.length === 0);
  if (!placed.length) {
    els.tlItems.innerHTML =
      `<div class="tl-empty"><div class="tl-empty-bot">${svg}💤</div>` +
      `<div>${escapeHtml(t('过去 24 小时没有执行，管家在打盹…'))}</div></div>`;
    return;
  }
  const newcomers = tlMarkSeen(placed.map(({ entry }) => entry.workflowId));
  const rows = ROW_MARKS.map(() => []);
  for (const item of placed) rows[item.row].push(timelineItemHtml(item, newcomers, svg));
  els.tlItems.innerHTML = rows.map((items, row) => rowHtml(row, items)).join('');
}

// On touch screens the first tap on a robot shows its tooltip, the second follows the link.
export function onTimelineTap(event) {
  if (!window.matchMedia('(hover: none)').matches) return;
  const item = event.target.closest('.tl-item');
  if (!item || item.classList.contains('tip-shown')) return;
  event.preventDefault();
  for (const shown of els.tlItems.querySelectorAll('.tl-item.tip-shown')) shown.classList.remove('tip-shown');
  item.classList.add('tip-shown');
}
