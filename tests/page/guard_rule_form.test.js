import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { EMPTY_FORM, formFromRule, ruleFromForm, switchedRule } from '../../public/src/guards/guard_rule_form.js';

afterEach(() => setCurrentLang('zh'));

const RULES = [
  {
    name: 'runaway', connectionId: 3, enabled: true, scope: { type: 'workflow', workflowId: 'wf1' },
    measure: { type: 'cost', window: '10m' }, threshold: 2.5, action: { type: 'deactivate' }, cooldownMinutes: 60,
  },
  {
    name: 'acme tokens', connectionId: 1, enabled: false, scope: { type: 'customData', key: 'customer', value: 'acme' },
    measure: { type: 'tokens', window: 'month' }, threshold: 0, action: { type: 'switchModel', model: 'gpt-4o-mini', credentialId: 'c9' },
    cooldownMinutes: 0,
  },
  {
    name: 'spike', connectionId: 2, enabled: true, scope: { type: 'instance' },
    measure: { type: 'spike', factor: 4, floorUsd: 0.5 }, action: { type: 'notify' }, cooldownMinutes: 525600,
  },
];

test('every rule shape goes through the form and back unchanged', () => {
  for (const rule of RULES) {
    const { rule: back, problems } = ruleFromForm(formFromRule({ ...rule, id: 7, lastTrip: null }));
    assert.deepEqual(problems, [], rule.name);
    assert.deepEqual(back, rule, rule.name);
  }
});

test("a rule's switch sends the stored rule back with only its state changed", () => {
  const lastTrip = { id: 4, at: '2026-12-14T08:30:00Z', result: 'done' };
  for (const rule of RULES) {
    for (const enabled of [true, false]) {
      assert.deepEqual(switchedRule({ ...rule, id: 7, lastTrip }, enabled), { ...rule, enabled }, `${rule.name} ${enabled}`);
    }
  }
});

test('the form trims what it sends and leaves out an empty credential', () => {
  const form = { ...formFromRule(RULES[0]), name: '  runaway ', actionType: 'switchModel', model: ' m1 ', credentialId: '  ' };
  const { rule } = ruleFromForm(form);
  assert.equal(rule.name, 'runaway');
  assert.deepEqual(rule.action, { type: 'switchModel', model: 'm1' });
});

test('each bad field is named, all at once', () => {
  const cases = [
    [{ name: ' ' }, '请填写规则名称'],
    [{ connectionId: '' }, '请选择 n8n 连接'],
    [{ connectionId: '1.5' }, '请选择 n8n 连接'],
    [{ workflowId: '' }, '请选择或填写工作流 ID'],
    [{ scopeType: 'customData', customKey: 'k', customValue: '' }, '请填写自定义数据的值'],
    [{ scopeType: 'customData', customKey: '', customValue: 'v' }, '请填写自定义数据的键'],
    [{ threshold: '' }, '阈值须为不小于 0 的数'],
    [{ threshold: '-1' }, '阈值须为不小于 0 的数'],
    [{ threshold: 'abc' }, '阈值须为不小于 0 的数'],
    [{ measureType: 'spike', factor: '0.5' }, '倍数须在 1 到 1000 之间'],
    [{ measureType: 'spike', factor: '1001' }, '倍数须在 1 到 1000 之间'],
    [{ measureType: 'spike', floorUsd: '-0.01' }, '最低金额须为不小于 0 的数'],
    [{ window: '2h' }, '请选择时间窗口'],
    [{ actionType: 'switchModel', model: '' }, '请填写要换成的模型'],
    [{ actionType: 'switchModel', model: 'a=b' }, '模型名不能含有 “=”'],
    [{ cooldownMinutes: '525601' }, '冷却时间须为 0 到 525600 之间的整数分钟'],
    [{ cooldownMinutes: '1.5' }, '冷却时间须为 0 到 525600 之间的整数分钟'],
  ];
  const base = formFromRule(RULES[0]);
  for (const [change, problem] of cases) {
    assert.deepEqual(ruleFromForm({ ...base, ...change }).problems, [problem], JSON.stringify(change));
  }
  assert.equal(ruleFromForm(EMPTY_FORM).problems.length, 4, 'name, connection, workflow and threshold');
});

test('a spike rule carries no threshold, however the field was left', () => {
  const { rule } = ruleFromForm({ ...formFromRule(RULES[0]), measureType: 'spike', threshold: 'junk' });
  assert.equal('threshold' in rule, false);
});

test('the faults are written in English on an English page', () => {
  setCurrentLang('en');
  assert.match(ruleFromForm({ ...EMPTY_FORM, name: 'x', connectionId: '1', workflowId: 'w' }).problems[0], /threshold/i);
});
