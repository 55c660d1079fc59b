// The agent-table CSV and the values carried by history restore buttons.
import { classifyTier, getProviderMeta } from '../catalogue/catalogue.js';
import { rowCost } from '../catalogue/pricing.js';
import { exportMoney } from '../core/format.js';
import { spreadsheetText } from '../core/spreadsheet_cell.js';
import { nodeRowFigures } from './table_logic.js';

// The figures are those of the range shown, named in the period column; a
// workflow's totals stand on its first row only, so no column adds up twice.
export const CSV_COLUMNS = [
  'workflow',
  'agent',
  'provider',
  'account',
  'credential',
  'model',
  'order',
  'tier',
  'node_tokens',
  'node_est_cost_usd',
  'workflow_runs',
  'workflow_tokens',
  'workflow_est_cost_usd',
  'period',
  'active',
];

export function csvField(value) {
  return '"' + spreadsheetText(value).replaceAll('"', '""') + '"';
}

export function buildCsv(rows) {
  return rows.map((row) => row.map(csvField).join(',')).join('\n');
}

const money = (cost) => (cost === null ? '' : exportMoney(cost));

// One line per visible LLM row, in table order. `visible` is the table's
// list of { workflowGroup, agents: [{ agent, rows: [{ llmNode }] }] }; statsOf(workflowId)
// gives the range statistics record of a workflow, if any; `period` names the range.
export function agentCsvRows(visible, statsOf, period) {
  const rows = [CSV_COLUMNS];
  for (const { workflowGroup, agents } of visible) {
    const stats = statsOf(workflowGroup.workflowId);
    let totals = [stats?.executions, stats?.tokens?.total, money(rowCost(workflowGroup, stats))];
    for (const { agent, rows: lnRows } of agents) {
      for (const { llmNode } of lnRows) {
        const meta = getProviderMeta(llmNode.providerKey, llmNode.credential);
        const own = nodeRowFigures(stats, llmNode.nodeName);
        rows.push([
          workflowGroup.workflowName,
          agent.agentNode,
          meta.label,
          meta.accountLabel,
          llmNode.credential?.name ?? '',
          llmNode.model,
          llmNode.connectionOrder === 0 ? 'Primary' : 'Fallback',
          classifyTier(llmNode.model).label,
          own.tokens,
          money(own.cost),
          ...totals,
          period,
          workflowGroup.active ? 'active' : 'inactive',
        ]);
        totals = ['', '', ''];
      }
    }
  }
  return rows;
}

// The file as downloaded: with a byte-order mark, so spreadsheet programs read
// it as UTF-8 (Chinese names and labels).
export function agentCsvText(visible, statsOf, period) {
  return '\uFEFF' + buildCsv(agentCsvRows(visible, statsOf, period));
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
