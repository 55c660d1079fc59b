// The agent-table CSV and the values carried by history restore buttons.
import { classifyTier, getProviderMeta } from '../catalogue/catalogue.js';
import { rowCost } from '../catalogue/pricing.js';
import { spreadsheetText } from '../core/spreadsheet_cell.js';

export const CSV_COLUMNS = [
  'workflow',
  'agent',
  'provider',
  'account',
  'credential',
  'model',
  'order',
  'tier',
  'runs_30d',
  'tokens_30d',
  'est_cost_usd',
  'active',
];

export function csvField(value) {
  return '"' + spreadsheetText(value).replaceAll('"', '""') + '"';
}

export function buildCsv(rows) {
  return rows.map((row) => row.map(csvField).join(',')).join('\n');
}

// One line per visible LLM row, in table order. `visible` is the table's
// list of { wf, agents: [{ agent, rows: [{ ln }] }] }; statsOf(workflowId)
// gives the range statistics record of a workflow, if any.
export function agentCsvRows(visible, statsOf) {
  const rows = [CSV_COLUMNS];
  for (const { wf, agents } of visible) {
    const stats = statsOf(wf.workflowId);
    const cost = rowCost(wf, stats);
    const figures = [stats?.executions, stats?.tokens?.total, cost === null ? '' : cost.toFixed(2)];
    for (const { agent, rows: lnRows } of agents) {
      for (const { ln } of lnRows) {
        const meta = getProviderMeta(ln.providerKey, ln.credential);
        rows.push([
          wf.workflowName,
          agent.agentNode,
          meta.label,
          meta.accountLabel,
          ln.credential?.name ?? '',
          ln.model,
          ln.connectionOrder === 0 ? 'Primary' : 'Fallback',
          classifyTier(ln.model).label,
          ...figures,
          wf.active ? 'active' : 'inactive',
        ]);
      }
    }
  }
  return rows;
}

// Value of a restore button: workflow id | node name | old model, where the
// node name may itself contain "|".
export function rollbackValue(workflowId, nodeName, model) {
  return [workflowId, nodeName, model ?? ''].join('|');
}

export function parseRollback(value) {
  const pieces = String(value).split('|');
  const model = pieces.pop();
  const workflowId = pieces.shift() ?? '';
  return { workflowId, nodeName: pieces.join('|'), model };
}
