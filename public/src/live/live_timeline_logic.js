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
// Robots closer than this on a row fan out (a robot is about 4-6 points wide).
export const FAN_GAP = 6;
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

// Positions `xs` apart so that none is closer than `wanted` to another: each
// group of close ones spreads evenly around its middle, kept on the track, and
// groups that then touch merge. Returns the new positions in the given order.
export function fanOut(xs, wanted = FAN_GAP, low = TRACK_START, high = TRACK_START + TRACK_SPAN) {
  // More robots than the track holds at that distance share it evenly.
  const gap = Math.min(wanted, (high - low) / Math.max(1, xs.length - 1));
  const order = xs.map((x, index) => ({ x, index })).sort((a, b) => a.x - b.x);
  const startOf = (group) => {
    const width = (group.members.length - 1) * gap;
    const start = group.sum / group.members.length - width / 2;
    return Math.max(low, Math.min(start, high - width));
  };
  const groups = [];
  for (const item of order) {
    let group = { members: [item], sum: item.x };
    while (groups.length) {
      const last = groups[groups.length - 1];
      if (startOf(group) - (startOf(last) + (last.members.length - 1) * gap) >= gap) break;
      groups.pop();
      group = { members: [...last.members, ...group.members], sum: last.sum + group.sum };
    }
    groups.push(group);
  }
  const out = new Array(xs.length);
  for (const group of groups) {
    const start = startOf(group);
    group.members.forEach(({ index }, i) => {
      out[index] = start + i * gap;
    });
  }
  return out;
}

// The entries of the last 24 hours, oldest first, each with its row, x (fanned
// out where robots would hide each other), tier (1 or 2), index within its
// row, and `now` for the newest.
export function placeTimeline(entries, now = Date.now()) {
  const dated = (Array.isArray(entries) ? entries : [])
    .map((entry) => ({ entry, at: new Date(entry?.latestAt).getTime() }))
    .filter(({ at }) => Number.isFinite(at) && now - at <= WINDOW_HOURS * HOUR_MS)
    .sort((a, b) => a.at - b.at)
    .map((item) => ({ ...item, ...placeAt((now - item.at) / HOUR_MS) }));
  for (let row = 0; row <= LAST_ROW; row++) {
    const onRow = dated.filter((item) => item.row === row);
    fanOut(onRow.map((item) => item.x)).forEach((x, i) => {
      onRow[i].x = x;
    });
  }
  const newest = dated.length ? dated[dated.length - 1].at : null;
  const lastTier1 = new Map();
  const perRow = new Map();
  return dated.map(({ entry, at, row, x }) => {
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
  const group = groups.find((workflowGroup) => String(workflowGroup.workflowId) === String(workflowId));
  if (group) return group.workflowName;
  return workflowName ? String(workflowName) : '#' + workflowId;
}
