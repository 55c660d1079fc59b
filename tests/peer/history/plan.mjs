// What the generated history holds: when each copy ran, which recorded
// execution it copies, whether it failed, and the model and token counts of
// each of its LLM calls; and the totals those add up to. No I/O here.
import { seededRandom } from './random.mjs';

const DAY_MS = 86_400_000;
const NEWEST_GAP_MS = 5 * 60_000; // no copy in the last minutes, where the seeded runs are

// Older days carry less traffic: the load grows towards today.
function growth(daysBack, days) {
  return 0.35 + 0.65 * (1 - daysBack / days);
}

// Office hours on weekdays, a thin load at night and on weekends.
function dayWeight(dayStartMs, daysBack, days) {
  const weekday = new Date(dayStartMs).getUTCDay();
  const weekend = weekday === 0 || weekday === 6;
  return growth(daysBack, days) * (weekend ? 0.3 : 1);
}

function timeOfDayMs(random) {
  if (random.chance(0.15)) return random.below(DAY_MS);
  const hours = Math.min(23.99, Math.max(0, 13 + random.normal() * 2.5));
  return Math.floor(hours * 3_600_000);
}

function drawStart(random, calendar, nowMs) {
  for (;;) {
    const day = random.weighted(calendar, (d) => d.weight);
    const at = day.startMs + timeOfDayMs(random);
    if (at <= nowMs - NEWEST_GAP_MS) return { at, day };
  }
}

function calendarOf(nowMs, days, random, badDays) {
  const today = Math.floor(nowMs / DAY_MS) * DAY_MS;
  const calendar = [];
  for (let back = 0; back < days; back++) {
    const startMs = today - back * DAY_MS;
    calendar.push({ startMs, back, weight: dayWeight(startMs, back, days), bad: false });
  }
  for (let i = 0; i < Math.min(badDays, days - 1); i++) calendar[1 + random.below(days - 1)].bad = true;
  return calendar;
}

// Prompt sizes vary a lot between calls of one node; answers are a fraction.
function tokensFor(random, typicalPrompt) {
  const prompt = Math.round(Math.min(60_000, Math.max(150, typicalPrompt * Math.exp(random.normal() * 0.6))));
  const completion = Math.max(20, Math.round(prompt * (0.05 + random.next() * 0.25)));
  return { prompt, completion };
}

const dateOf = (ms) => new Date(ms).toISOString().slice(0, 10);

function emptyTotals() {
  return { runs: 0, failedRuns: 0, tokens: { total: 0, prompt: 0, completion: 0 }, failedTokens: 0, byModel: {}, runsByDay: {} };
}

function addToTotals(totals, copy) {
  const t = (totals[copy.workflowId] ??= emptyTotals());
  const failed = copy.status === 'error' || copy.status === 'crashed';
  t.runs += 1;
  t.runsByDay[dateOf(copy.startedAt)] = (t.runsByDay[dateOf(copy.startedAt)] ?? 0) + 1;
  if (failed) t.failedRuns += 1;
  for (const call of copy.calls) {
    const total = call.prompt + call.completion;
    t.tokens.prompt += call.prompt;
    t.tokens.completion += call.completion;
    t.tokens.total += total;
    if (failed) t.failedTokens += total;
    t.byModel[call.model] = (t.byModel[call.model] ?? 0) + total;
  }
}

/**
 * templates: recorded executions, each { id, role, workflowId (where its copies
 *   go), status, durationMs, calls: [{ node, model }] } (the calls that report usage).
 * profile: { mix: role → weight, typicalPrompt: node → tokens, modelSwitch:
 *   { node, before } or null, badDays }.
 * Returns { copies (oldest first), totals by workflow id, switchAt }.
 */
export function planHistory({ templates, profile, count, nowMs, days = 178, seed = 1 }) {
  const random = seededRandom(seed);
  // A stream of its own, so tags leave the rest of the plan as it was.
  const tagRandom = seededRandom(seed + 7919);
  const customers = Object.keys(profile.customers ?? {});
  const calendar = calendarOf(nowMs, days, random, profile.badDays ?? 0);
  const switchAt = nowMs - Math.floor(days / 2) * DAY_MS;
  const roles = Object.keys(profile.mix).filter((role) => templates.some((t) => t.role === role));
  if (roles.length === 0) throw new Error('no recorded execution of the profile\'s workflows to copy');
  const byRole = (role, failed) => templates.filter((t) => t.role === role && (t.status === 'error') === failed);

  const copies = [];
  for (let i = 0; i < count; i++) {
    const { at, day } = drawStart(random, calendar, nowMs);
    const role = random.weighted(roles, (r) => profile.mix[r]);
    const failing = byRole(role, true);
    const succeeding = byRole(role, false);
    const wantsFailure = failing.length > 0 && random.chance(day.bad ? 0.45 : 0.02);
    const pool = wantsFailure || succeeding.length === 0 ? failing : succeeding;
    const template = pool[random.below(pool.length)];
    const switched = profile.modelSwitch && at < switchAt;
    const calls = template.calls.map((call) => ({
      node: call.node,
      model: switched && call.node === profile.modelSwitch.node ? profile.modelSwitch.before : call.model,
      ...tokensFor(random, profile.typicalPrompt[call.node] ?? 2000),
    }));
    copies.push({
      templateId: template.id,
      workflowId: template.workflowId,
      status: template.status,
      startedAt: at,
      stoppedAt: at + template.durationMs,
      beforeSwitch: Boolean(switched),
      calls,
      customer: customers.length ? tagRandom.weighted(customers, (c) => profile.customers[c]) : '',
    });
  }
  copies.sort((a, b) => a.startedAt - b.startedAt);
  const totals = {};
  for (const copy of copies) addToTotals(totals, copy);
  return { copies, totals, switchAt };
}
