import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { applyBaseCatalogue } from '../../public/src/catalogue/catalogue.js';
import { setPending } from '../../public/src/inventory/edits_logic.js';
import { setPricing } from '../../public/src/state/price_table.js';
import { pending } from '../../public/src/state/pending_edits.js';
import {
  accountChips,
  bulkAccountGroups,
  bulkAccounts,
  filterWorkflows,
  sortWorkflows,
  nodeRowFigures,
  shownCountText,
} from '../../public/src/inventory/table_logic.js';

const llmNode = (nodeName, model, credential = null, extra = {}) => ({
  nodeName,
  providerKey: 'lmChatOpenAi',
  model,
  credential,
  disabled: false,
  connectionOrder: 0,
  ...extra,
});
const team = { id: 'c1', name: 'Team key', type: 'openAiApi' };
const reseller = { id: 'c2', name: 'ChatAnyWhere', type: 'openAiApi' };

const groups = [
  {
    workflowId: 'w1',
    workflowName: 'Support Bot',
    active: true,
    agents: [
      { agentNode: 'Helper', disabled: false, lmNodes: [llmNode('A', 'gpt-4o', team), llmNode('B', 'gpt-4o-mini', reseller)] },
      { agentNode: 'Sleeper', disabled: true, lmNodes: [llmNode('C', 'o1', reseller)] },
    ],
  },
  {
    workflowId: 'w2',
    workflowName: 'Digest',
    active: true,
    agents: [{ agentNode: 'Writer', disabled: false, lmNodes: [llmNode('D', 'mistral-x', team), llmNode('E', '={{$json.m}}', team, { disabled: true })] }],
  },
];

const view = (over = {}) => ({
  hideDisabled: true,
  activeAccount: null,
  expensiveOnly: false,
  modelFilter: null,
  searchQuery: '',
  ...over,
});

// [workflow id, [node names]] of the visible rows.
const shown = ({ visible }) => visible.map(({ workflowGroup, agents }) => [workflowGroup.workflowId, agents.flatMap((a) => a.rows.map((r) => r.llmNode.nodeName))]);

beforeEach(() => {
  applyBaseCatalogue({});
  pending.clear();
});

test('filters run in order and count disabled rows', () => {
  const cases = [
    ['defaults hide disabled rows', view(), [['w1', ['A', 'B']], ['w2', ['D']]], 2],
    ['showing disabled rows', view({ hideDisabled: false }), [['w1', ['A', 'B', 'C']], ['w2', ['D', 'E']]], 0],
    ['account filter still counts disabled first', view({ activeAccount: 'lmChatOpenAi|c1' }), [['w1', ['A']], ['w2', ['D']]], 2],
    ['expensive only', view({ expensiveOnly: true }), [['w1', ['A']]], 2],
    ['model filter', view({ modelFilter: 'gpt-4o-mini' }), [['w1', ['B']]], 2],
    ['search by model', view({ searchQuery: 'gpt-4o' }), [['w1', ['A', 'B']]], 2],
    ['search by account label', view({ searchQuery: 'chatanywhere' }), [['w1', ['B']]], 2],
    ['search by credential name', view({ searchQuery: 'team key' }), [['w1', ['A']], ['w2', ['D']]], 2],
    ['workflow name match shows all its rows', view({ searchQuery: 'digest' }), [['w2', ['D']]], 2],
    ['nothing matches', view({ searchQuery: 'nope' }), [], 2],
  ];
  for (const [label, v, want, disabled] of cases) {
    const result = filterWorkflows(groups, v);
    assert.deepEqual(shown(result), want, label);
    assert.equal(result.disabledHidden, disabled, label);
  }
});

test('filters see the pending model', () => {
  setPending('w2', groups[1].agents[0].lmNodes[0], { model: 'claude-3-opus-latest' });
  assert.deepEqual(shown(filterWorkflows(groups, view({ expensiveOnly: true }))), [['w1', ['A']], ['w2', ['D']]]);
});

test('sorting by name and by figures, missing figures after zero, ties stable', () => {
  const entry = (id, name) => ({ workflowGroup: { workflowId: id, workflowName: name, agents: [] } });
  const list = [entry('a', 'Beta'), entry('b', 'alpha'), entry('c', 'Gamma'), entry('d', 'Delta')];
  const stats = { a: { executions: 0 }, c: { executions: 5 }, d: { executions: 0 } };
  const order = (sortBy, reversed) => sortWorkflows(list, sortBy, (id) => stats[id], reversed).map((e) => e.workflowGroup.workflowId);
  assert.deepEqual(order('name'), ['b', 'a', 'd', 'c']);
  assert.deepEqual(order('bogus'), ['b', 'a', 'd', 'c']);
  assert.deepEqual(order('runs'), ['c', 'a', 'd', 'b']);
  assert.deepEqual(order('name', true), ['c', 'd', 'a', 'b'], 'a second click turns the order around');
  assert.deepEqual(order('runs', true), ['b', 'a', 'd', 'c'], 'missing figures first, ties stable');
  setPricing({ exact: { m: { in: 1, out: 1 } }, rules: [] });
  const costly = [
    { workflowGroup: { workflowId: 'x', workflowName: 'x', agents: [{ lmNodes: [llmNode('N', 'm')] }] } },
    { workflowGroup: { workflowId: 'y', workflowName: 'y', agents: [{ lmNodes: [llmNode('N', 'm')] }] } },
  ];
  const tokens = { x: { tokens: { total: 1, prompt: 1e6, completion: 0 } }, y: { tokens: { total: 2, prompt: 2e6, completion: 0 } } };
  assert.deepEqual(sortWorkflows(costly, 'cost', (id) => tokens[id]).map((e) => e.workflowGroup.workflowId), ['y', 'x']);
  assert.deepEqual(sortWorkflows(costly, 'tokens', (id) => tokens[id]).map((e) => e.workflowGroup.workflowId), ['y', 'x']);
});

test('account chips count rows that pass the disabled test', () => {
  const { chips, total } = accountChips(groups, true);
  assert.deepEqual(
    chips.map((c) => [c.key, c.label, c.count]),
    [
      ['lmChatOpenAi|c2', 'ChatAnyWhere', 1],
      ['lmChatOpenAi|c1', 'Team key', 2],
    ],
  );
  assert.equal(total, 3);
  const onlyDisabled = [{ workflowId: 'z', agents: [{ agentNode: 'Z', disabled: true, lmNodes: [llmNode('Z', 'o1', { id: 'c9', name: 'Dormant' })] }] }];
  assert.deepEqual(accountChips(onlyDisabled, true).chips, []);
  assert.equal(accountChips(onlyDisabled, false).chips.length, 1);
});

test('bulk accounts skip expression models and group by provider label', () => {
  const { visible } = filterWorkflows(groups, view({ hideDisabled: false }));
  const accounts = bulkAccounts(visible);
  assert.deepEqual([...accounts].map(([k, a]) => [k, a.accountLabel, a.count]), [
    ['lmChatOpenAi|c1', 'Team key', 2],
    ['lmChatOpenAi|c2', 'ChatAnyWhere', 2],
  ]);
  const mixed = new Map([
    ['p|2', { providerLabel: 'OpenAI', accountLabel: 'zeta' }],
    ['p|1', { providerLabel: 'Anthropic', accountLabel: 'k' }],
    ['p|3', { providerLabel: 'OpenAI', accountLabel: 'Alpha' }],
  ]);
  assert.deepEqual(
    bulkAccountGroups(mixed).map((g) => [g.label, g.accounts.map((a) => a.key)]),
    [
      ['Anthropic', ['p|1']],
      ['OpenAI', ['p|3', 'p|2']],
    ],
  );
});

test('a row shows its node\'s own figures; zero for a node that used nothing, unknown without a split', () => {
  const stats = { tokens: { total: 30 }, byNode: { A: { tokens: { total: 20 }, cost: 0.5 }, B: { tokens: { total: 10 }, cost: null } } };
  const cases = [
    [stats, 'A', { tokens: 20, cost: 0.5 }],
    [stats, 'B', { tokens: 10, cost: null }],
    [stats, 'C', { tokens: 0, cost: 0 }],
    [{ tokens: { total: 30 }, byNode: null }, 'A', { tokens: null, cost: null }],
    [{ byNode: stats.byNode }, 'A', { tokens: null, cost: null }],
    [undefined, 'A', { tokens: null, cost: null }],
  ];
  for (const [record, node, expected] of cases) assert.deepEqual(nodeRowFigures(record, node), expected, node);
});

test('the count of shown workflows and agents reads right in both languages', () => {
  const cases = [
    ['en', 1, 1, 'Showing 1 workflow / 1 agent'],
    ['en', 2, 3, 'Showing 2 workflows / 3 agents'],
    ['en', 0, 0, 'Showing 0 workflows / 0 agents'],
    ['zh', 1, 2, '显示 1 条工作流 / 2 个 Agent'],
  ];
  for (const [language, workflows, agents, text] of cases) {
    setCurrentLang(language);
    assert.equal(shownCountText(workflows, agents), text);
  }
  setCurrentLang('zh');
});
