import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { setPricing } from '../../public/src/state/price_table.js';
import { CSV_COLUMNS, agentCsvRows, agentCsvText, buildCsv, parseRollback, rollbackValue } from '../../public/src/inventory/csv.js';

beforeEach(() => {
  applyBaseCatalogue({});
  setPricing({ exact: { 'gpt-4o': { in: 2.5, out: 10 } }, rules: [] });
  setCurrentLang('zh');
});

test('every field is quoted, quotes doubled, rows joined by line feeds', () => {
  const text = buildCsv([
    ['a', 'say "hi"', null, undefined, 3, '中文'],
    ['x,y', 'line\nbreak'],
  ]);
  assert.equal(text, '"a","say ""hi""","","","3","中文"\n"x,y","line\nbreak"');
  assert.equal(buildCsv([CSV_COLUMNS]).split(',').length, 15);
  assert.doesNotMatch(CSV_COLUMNS.join(), /30d/, 'the columns name no range; the period column does');
});

test('rows of visible workflows: each node\'s own figures, the workflow\'s totals once, money to four decimals', () => {
  const llmNode = (nodeName, model, connectionOrder, credential = null) => ({ nodeName, providerKey: 'lmChatOpenAi', model, connectionOrder, credential });
  const agent = { agentNode: 'Agent', disabled: false, lmNodes: [] };
  const wf1 = {
    workflowId: 'w1',
    workflowName: 'Quote "me"',
    active: true,
    agents: [{ ...agent, lmNodes: [llmNode('A', 'gpt-4o', 0, { id: 'c', name: 'ChatAnywhere key' }), llmNode('B', 'gpt-4o', 1)] }],
  };
  const wf2 = { workflowId: 'w2', workflowName: '工作流', active: false, agents: [{ ...agent, lmNodes: [llmNode('B', 'gpt-4o', 0), llmNode('C', '={{$json.m}}', 2)] }] };
  const visible = [
    { workflowGroup: wf1, agents: [{ agent: wf1.agents[0], rows: [{ llmNode: wf1.agents[0].lmNodes[0] }, { llmNode: wf1.agents[0].lmNodes[1] }] }] },
    { workflowGroup: wf2, agents: [{ agent: wf2.agents[0], rows: [{ llmNode: wf2.agents[0].lmNodes[1] }] }] },
  ];
  const tokens = { total: 3e6, prompt: 2e6, completion: 1e6 };
  const stats = {
    w1: {
      executions: 12,
      tokens,
      byModel: [{ model: 'gpt-4o', providerKey: 'lmChatOpenAi', tokens }],
      byNode: { A: { tokens: { total: 2e6 }, cost: 10.00000000000002 }, B: { tokens: { total: 1e6 }, cost: 0.22976475000000002 } },
    },
  };
  const period = '2026-12-01 – 2026-12-14';
  const rows = agentCsvRows(visible, (id) => stats[id], period);
  assert.deepEqual(rows, [
    CSV_COLUMNS,
    ['Quote "me"', 'Agent', 'OpenAI', 'ChatAnyWhere', 'ChatAnywhere key', 'gpt-4o', 'Primary', '旗舰款', 2e6, '10.0000', 12, 3e6, '15.0000', period, 'active'],
    ['Quote "me"', 'Agent', 'OpenAI', 'OpenAI', '', 'gpt-4o', 'Fallback', '旗舰款', 1e6, '0.2298', '', '', '', period, 'active'],
    ['工作流', 'Agent', 'OpenAI', 'OpenAI', '', '={{$json.m}}', 'Fallback', '标准款', null, '', undefined, undefined, '', period, 'inactive'],
  ]);
  setCurrentLang('en');
  assert.equal(agentCsvRows(visible, (id) => stats[id], period)[1][7], 'Flagship');
  assert.deepEqual(agentCsvRows([], () => null, period), [CSV_COLUMNS]);
  assert.ok(agentCsvText([], () => null, period).startsWith('\uFEFF"workflow","agent"'), 'a byte-order mark for spreadsheet programs');
});

test('restore values split the node name back out even when it holds "|"', () => {
  const cases = [
    ['w1', 'Chat|Model|x', 'gpt-4o'],
    ['w1', 'Plain', ''],
    ['w1', '', 'gpt-4o'],
  ];
  for (const [workflowId, nodeName, model] of cases) {
    assert.deepEqual(parseRollback(rollbackValue(workflowId, nodeName, model)), { workflowId, nodeName, model });
  }
  assert.deepEqual(parseRollback(rollbackValue('w1', 'N', null)), { workflowId: 'w1', nodeName: 'N', model: '' });
});
