// The 24-hour timeline as data: where each workflow's latest execution sits
// on the snake of four 6-hour rows, which labels move up a tier, the short
// labels, and the first-seen bookkeeping that greets newcomers.

const HOUR_MS = 3600000;
const WINDOW_HOURS = 24;
const ROW_HOURS = 6;
const LAST_ROW = 3;
// Track ends in percent of the width.
const TRACK_START = 3;
const TRACK_SPAN = 94;
// Labels closer than this to the row's last first-tier label move up a tier.
const TIER_GAP = 9;
export const SEEN_KEEP_MS = 30 * 24 * HOUR_MS;
export const SEEN_MAX = 500;

// Row and horizontal position (percent) of an execution `hours` old: row 0
// runs from now (left) to 6 h (right), row 1 back to the left at 12 h, and so on.
export function placeAt(hours) {
  const h = Math.min(WINDOW_HOURS, Math.max(0, hours));
  const row = Math.min(LAST_ROW, Math.floor(h / ROW_HOURS));
  const f = (h - ROW_HOURS * row) / ROW_HOURS;
  const x = TRACK_START + (row % 2 === 0 ? f : 1 - f) * TRACK_SPAN;
  return { row, x };
}

// The entries of the last 24 hours, oldest first, each with its row, x, tier
// (1 or 2), index within its row, and `now` for the newest.
export function placeTimeline(entries, now = Date.now()) {
  const dated = (Array.isArray(entries) ? entries : [])
    .map((entry) => ({ entry, at: new Date(entry?.latestAt).getTime() }))
    .filter(({ at }) => Number.isFinite(at) && now - at <= WINDOW_HOURS * HOUR_MS)
    .sort((a, b) => a.at - b.at);
  const newest = dated.length ? dated[dated.length - 1].at : null;
  const lastTier1 = new Map();
  const perRow = new Map();
  return dated.map(({ entry, at }) => {
    const { row, x } = placeAt((now - at) / HOUR_MS);
    const previous = lastTier1.get(row);
    const tier = previous !== undefined && Math.abs(x - previous) <= TIER_GAP ? 2 : 1;
    if (tier === 1) lastTier1.set(row, x);
    const indexInRow = perRow.get(row) || 0;
    perRow.set(row, indexInRow + 1);
    return { entry, at, row, x, tier, indexInRow, now: at === newest };
  });
}

// Short label: without a leading "OK" status word and leading symbols; the
// whole name when nothing would be left. "OK" must stand alone, so "Okta sync"
// keeps its name.
export function cleanWfName(name) {
  const text = name === null || name === undefined ? '' : String(name);
  const short = text
    .replace(/^OK(?![\p{L}\p{N}])\s*[-–—:.]?\s*/iu, '')
    .replace(/^[^\p{L}\p{N}]+/u, '')
    .trim();
  return short || text || '?';
}

// Records the ids not yet in `seen` (id -> first-seen ms, or null when nothing
// was ever recorded) at `now`; drops entries older than 30 days, then the
// oldest beyond 500. Returns the new map and the newcomers; the very first
// recording greets nobody, so workflows already running are not called new.
export function markSeen(seen, ids, now = Date.now()) {
  const map = { ...(seen || {}) };
  const newcomers = [];
  for (const id of ids.map(String)) {
    if (Object.hasOwn(map, id)) continue;
    map[id] = now;
    if (seen) newcomers.push(id);
  }
  const kept = Object.entries(map)
    .filter(([, at]) => typeof at === 'number' && now - at <= SEEN_KEEP_MS)
    .sort((a, b) => b[1] - a[1])
    .slice(0, SEEN_MAX);
  return { map: Object.fromEntries(kept), newcomers };
}

// Whole days from the start of `startDate` (YYYY-MM-DD, UTC) until now,
// rounded up, at least 1: the span of the failed list.
export function failedListDays(startDate, now = Date.now()) {
  const days = Math.ceil((now - Date.parse(startDate + 'T00:00:00Z')) / (24 * HOUR_MS));
  return Math.max(1, days);
}

// A workflow's name in the live views: the listed group's, else the one the
// entry carries, else "#" + id.
export function displayNameOf(groups, workflowId, workflowName) {
  const group = groups.find((wf) => String(wf.workflowId) === String(workflowId));
  if (group) return group.workflowName;
  return workflowName ? String(workflowName) : '#' + workflowId;
}
