// Which agent-table rows show, in which order, and the account groupings
// built from them. Pure: the DOM side lives in the table modules.
import { accountKeyOf, accountLabelOf, classifyTier, getProviderMeta, normalizeModel } from '../catalogue/catalogue.js';
import { rowCost } from '../catalogue/pricing.js';
import { lang, t } from '../core/i18n.js';
import { effectiveModel } from './edits_logic.js';

const EXPENSIVE_TIERS = ['flagship', 'preview'];
// Locale-aware text order; one collator serves every comparison.
const collator = new Intl.Collator();

export function isExpression(model) {
  return typeof model === 'string' && model.startsWith('=');
}

function rowSearchText(agent, llmNode) {
  return [agent.agentNode, llmNode.model, llmNode.providerKey, accountLabelOf(llmNode), llmNode.credential?.name ?? '']
    .join(' ')
    .toLowerCase();
}

// The first failing test hides a row. Returns 'disabled', 'hidden' or null.
function rowVerdict(workflowGroup, agent, llmNode, view, nameMatches) {
  if (view.hideDisabled && (agent.disabled || llmNode.disabled)) return 'disabled';
  if (view.activeAccount && accountKeyOf(llmNode) !== view.activeAccount) return 'hidden';
  if (view.expensiveOnly && !EXPENSIVE_TIERS.includes(classifyTier(effectiveModel(workflowGroup.workflowId, llmNode)).id)) return 'hidden';
  if (view.modelFilter && normalizeModel(llmNode.providerKey, effectiveModel(workflowGroup.workflowId, llmNode)) !== view.modelFilter) {
    return 'hidden';
  }
  if (view.searchQuery && !nameMatches && !rowSearchText(agent, llmNode).includes(view.searchQuery)) return 'hidden';
  return null;
}

// Visible workflows as { workflowGroup, agents: [{ agent, index, rows: [{ llmNode, index }] }] },
// with the number of rows hidden as disabled.
export function filterWorkflows(groups, view) {
  let disabledHidden = 0;
  const visible = [];
  for (const workflowGroup of groups) {
    const nameMatches = String(workflowGroup.workflowName).toLowerCase().includes(view.searchQuery);
    const agents = [];
    workflowGroup.agents.forEach((agent, index) => {
      const rows = [];
      agent.lmNodes.forEach((llmNode, lnIndex) => {
        const verdict = rowVerdict(workflowGroup, agent, llmNode, view, nameMatches);
        if (verdict === 'disabled') disabledHidden++;
        if (!verdict) rows.push({ llmNode, index: lnIndex });
      });
      if (rows.length) agents.push({ agent, index, rows });
    });
    if (agents.length) visible.push({ workflowGroup, agents });
  }
  return { visible, disabledHidden };
}

// A row's own figures: its node's tokens and cost over the range; zero for a
// node that used none, null where the record has no split by node (yet).
export function nodeRowFigures(stats, nodeName) {
  if (!stats?.tokens || !stats.byNode) return { tokens: null, cost: null };
  const own = Object.hasOwn(stats.byNode, nodeName) ? stats.byNode[nodeName] : null;
  return own ? { tokens: own.tokens.total, cost: own.cost } : { tokens: 0, cost: 0 };
}

const SORT_FIGURES = {
  runs: (workflowGroup, stats) => stats?.executions,
  tokens: (workflowGroup, stats) => stats?.tokens?.total,
  cost: (workflowGroup, stats) => rowCost(workflowGroup, stats),
};

// Stable sort: numeric sorts descend with missing figures (-1) after zero;
// anything else sorts by name; `reversed` turns either order around.
export function sortWorkflows(visible, sortBy, statsOf, reversed = false) {
  const figure = Object.hasOwn(SORT_FIGURES, sortBy) ? SORT_FIGURES[sortBy] : null;
  const sign = reversed ? -1 : 1;
  if (!figure) {
    return [...visible].sort((a, b) => sign * collator.compare(String(a.workflowGroup.workflowName), String(b.workflowGroup.workflowName)));
  }
  const keyed = visible.map((entry) => ({ entry, value: figure(entry.workflowGroup, statsOf(entry.workflowGroup.workflowId)) ?? -1 }));
  return keyed.sort((a, b) => sign * (b.value - a.value)).map((k) => k.entry);
}

// Account chips over all groups, counting rows that pass the disabled test.
export function accountChips(groups, hideDisabled) {
  const chips = new Map();
  let total = 0;
  for (const workflowGroup of groups) {
    for (const agent of workflowGroup.agents) {
      for (const llmNode of agent.lmNodes) {
        if (hideDisabled && (agent.disabled || llmNode.disabled)) continue;
        const key = accountKeyOf(llmNode);
        if (!chips.has(key)) {
          const meta = getProviderMeta(llmNode.providerKey, llmNode.credential);
          chips.set(key, { key, label: meta.accountLabel, providerLabel: meta.label, count: 0 });
        }
        chips.get(key).count++;
        total++;
      }
    }
  }
  const list = [...chips.values()].sort(
    (a, b) => collator.compare(a.providerLabel, b.providerLabel) || collator.compare(a.label, b.label),
  );
  return { chips: list, total };
}

// Visible rows with a literal model, grouped by account for the bulk switch.
export function bulkAccounts(visible) {
  const accounts = new Map();
  for (const { agents } of visible) {
    for (const { rows } of agents) {
      for (const { llmNode } of rows) {
        if (isExpression(llmNode.model)) continue;
        const key = accountKeyOf(llmNode);
        if (!accounts.has(key)) {
          const meta = getProviderMeta(llmNode.providerKey, llmNode.credential);
          accounts.set(key, { providerKey: llmNode.providerKey, accountLabel: meta.accountLabel, providerLabel: meta.label, count: 0 });
        }
        accounts.get(key).count++;
      }
    }
  }
  return accounts;
}

// Option groups of the bulk account select: providers in plain text order,
// accounts by label in locale order.
export function bulkAccountGroups(accounts) {
  const byProvider = new Map();
  for (const [key, account] of accounts) {
    if (!byProvider.has(account.providerLabel)) byProvider.set(account.providerLabel, []);
    byProvider.get(account.providerLabel).push({ key, ...account });
  }
  return [...byProvider.keys()]
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((label) => ({
      label,
      accounts: byProvider.get(label).sort((a, b) => collator.compare(a.accountLabel, b.accountLabel)),
    }));
}

// "Showing 1 workflow / 2 agents": English counts take their plural.
export function shownCountText(workflows, agents) {
  if (lang !== 'en') return '显示 ' + workflows + ' 条工作流 / ' + agents + ' 个 Agent';
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  return `Showing ${plural(workflows, 'workflow')} / ${plural(agents, 'agent')}`;
}
