// The rows of the two charts: runs against cost per workflow, and tokens and
// cost per model, each sorted and cut to the largest eight.
import { normalizeModel } from '../catalogue/catalogue.js';
import { entryCost } from '../catalogue/pricing.js';
import { ModelGroups } from '../stats/stats_derive.js';

export const CHART_ROWS = 8;
const MIN_COST_SCALE = 0.0001;

// The first `CHART_ROWS` entries by `figure`, largest first, a missing figure
// counting 0, ties in the original order.
export function largestFirst(entries, figure) {
  return [...entries].sort((a, b) => (figure(b) ?? 0) - (figure(a) ?? 0)).slice(0, CHART_ROWS);
}

// Bar width in percent of the scale.
export function barWidth(value, scale) {
  return Math.round(((value ?? 0) / scale) * 100);
}

// One entry per listed workflow with runs or a cost: { workflowGroup, runs, tokens, cost }.
export function workflowChartEntries(groups, statsOf, costOf) {
  return groups
    .map((workflowGroup) => {
      const stats = statsOf(workflowGroup.workflowId);
      return {
        workflowGroup,
        runs: typeof stats?.executions === 'number' ? stats.executions : null,
        tokens: stats?.tokens ? stats.tokens.total : null,
        cost: costOf(workflowGroup),
      };
    })
    .filter((entry) => entry.runs || entry.cost);
}

// The chart's rows for a sort ("runs" or "cost") with the scales of its bars.
export function workflowChartRows(entries, sort) {
  const rows = largestFirst(entries, (entry) => (sort === 'runs' ? entry.runs : entry.cost));
  return {
    rows,
    runScale: Math.max(1, ...rows.map((row) => row.runs ?? 0)),
    costScale: Math.max(MIN_COST_SCALE, ...rows.map((row) => row.cost ?? 0)),
  };
}

// The range records' per-model tokens summed per provider key and model,
// each with its cost (null when unpriced).
export function modelCostGroups(records) {
  const groups = new ModelGroups();
  for (const record of records) for (const entry of record?.byModel || []) groups.add(entry);
  return groups.list().map((group) => ({ ...group, cost: entryCost(group) }));
}

// Provider key + "|" + saved model -> { nodes, workflows } over the LM nodes
// of the listed workflows, disabled ones included.
export function modelUsage(groups) {
  const usage = new Map();
  for (const workflowGroup of groups) {
    for (const agent of workflowGroup.agents) {
      for (const llmNode of agent.lmNodes) {
        const key = llmNode.providerKey + '|' + normalizeModel(llmNode.providerKey, llmNode.model);
        const entry = usage.get(key) || { nodes: 0, workflows: new Set() };
        entry.nodes += 1;
        entry.workflows.add(String(workflowGroup.workflowId));
        usage.set(key, entry);
      }
    }
  }
  return usage;
}

// The model chart's rows for a sort ("tokens" or "cost") with the scales.
export function modelChartRows(groups, sort) {
  const rows = largestFirst(groups, (group) => (sort === 'tokens' ? group.tokens.total : group.cost));
  return {
    rows,
    tokenScale: Math.max(1, ...rows.map((row) => row.tokens.total)),
    costScale: Math.max(MIN_COST_SCALE, ...rows.map((row) => row.cost ?? 0)),
  };
}
