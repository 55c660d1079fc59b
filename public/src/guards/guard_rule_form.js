// A guard rule as the form holds it (flat, every value a string or a flag)
// and as the service takes it, both ways, with every fault the form can see
// before the service is asked.
import { t } from '../core/i18n.js';

export const WINDOWS = ['10m', '1h', '24h', 'month'];
const COOLDOWN_MAX = 525600;

export const EMPTY_FORM = {
  name: '', connectionId: '', enabled: true,
  scopeType: 'workflow', workflowId: '', customKey: '', customValue: '',
  measureType: 'cost', window: '1h', factor: '3', floorUsd: '1', threshold: '',
  actionType: 'notify', model: '', credentialId: '', cooldownMinutes: '60',
};

const text = (value) => (value === undefined || value === null ? '' : String(value));

export function formFromRule(rule) {
  const { scope = {}, measure = {}, action = {} } = rule;
  return {
    ...EMPTY_FORM,
    name: text(rule.name),
    connectionId: text(rule.connectionId),
    enabled: rule.enabled !== false,
    scopeType: scope.type || EMPTY_FORM.scopeType,
    workflowId: text(scope.workflowId),
    customKey: text(scope.key),
    customValue: text(scope.value),
    measureType: measure.type || EMPTY_FORM.measureType,
    window: measure.window || EMPTY_FORM.window,
    factor: measure.type === 'spike' ? text(measure.factor) : EMPTY_FORM.factor,
    floorUsd: measure.type === 'spike' ? text(measure.floorUsd) : EMPTY_FORM.floorUsd,
    threshold: text(rule.threshold),
    actionType: action.type || EMPTY_FORM.actionType,
    model: text(action.model),
    credentialId: text(action.credentialId),
    cooldownMinutes: text(rule.cooldownMinutes ?? EMPTY_FORM.cooldownMinutes),
  };
}

// A stored rule (with its id and last trip) as the service takes it back,
// switched on or off and otherwise unchanged.
export function switchedRule(stored, enabled) {
  const rule = { ...stored, enabled };
  delete rule.id;
  delete rule.lastTrip;
  return rule;
}

// A number typed in a field, or NaN for an empty or malformed one.
function numberOf(value) {
  const trimmed = String(value).trim();
  return trimmed === '' ? NaN : Number(trimmed);
}

function scopeOf(form, problems) {
  if (form.scopeType === 'instance') return { type: 'instance' };
  if (form.scopeType === 'customData') {
    const key = form.customKey.trim();
    const value = form.customValue.trim();
    if (!key) problems.push(t('请填写自定义数据的键'));
    if (!value) problems.push(t('请填写自定义数据的值'));
    return { type: 'customData', key, value };
  }
  const workflowId = form.workflowId.trim();
  if (!workflowId) problems.push(t('请选择或填写工作流 ID'));
  return { type: 'workflow', workflowId };
}

function measureOf(form, problems) {
  if (form.measureType === 'spike') {
    const factor = numberOf(form.factor);
    const floorUsd = numberOf(form.floorUsd);
    if (!(factor >= 1 && factor <= 1000)) problems.push(t('倍数须在 1 到 1000 之间'));
    if (!(floorUsd >= 0)) problems.push(t('最低金额须为不小于 0 的数'));
    return { type: 'spike', factor, floorUsd };
  }
  if (!WINDOWS.includes(form.window)) problems.push(t('请选择时间窗口'));
  return { type: form.measureType === 'tokens' ? 'tokens' : 'cost', window: form.window };
}

function actionOf(form, problems) {
  if (form.actionType === 'deactivate') return { type: 'deactivate' };
  if (form.actionType !== 'switchModel') return { type: 'notify' };
  const model = form.model.trim();
  if (!model) problems.push(t('请填写要换成的模型'));
  else if (model.includes('=')) problems.push(t('模型名不能含有 “=”'));
  const credentialId = form.credentialId.trim();
  return credentialId ? { type: 'switchModel', model, credentialId } : { type: 'switchModel', model };
}

// { rule, problems }: the rule the service takes, and the faults found
// (empty when the rule may be sent).
export function ruleFromForm(form) {
  const problems = [];
  const name = form.name.trim();
  if (!name) problems.push(t('请填写规则名称'));
  const connectionId = numberOf(form.connectionId);
  if (!Number.isInteger(connectionId)) problems.push(t('请选择 n8n 连接'));
  const scope = scopeOf(form, problems);
  const measure = measureOf(form, problems);
  const rule = { name, connectionId, enabled: Boolean(form.enabled), scope, measure };
  if (measure.type !== 'spike') {
    rule.threshold = numberOf(form.threshold);
    if (!(rule.threshold >= 0)) problems.push(t('阈值须为不小于 0 的数'));
  }
  rule.action = actionOf(form, problems);
  rule.cooldownMinutes = numberOf(form.cooldownMinutes);
  if (!(Number.isInteger(rule.cooldownMinutes) && rule.cooldownMinutes >= 0 && rule.cooldownMinutes <= COOLDOWN_MAX)) {
    problems.push(t('冷却时间须为 0 到 525600 之间的整数分钟'));
  }
  return { rule, problems };
}
