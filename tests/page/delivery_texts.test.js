import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import {
  autoStatusText,
  relayInfoHtml,
  settingsStatusText,
  updateStatusHtml,
} from '../../public/src/reports/delivery_texts.js';

afterEach(() => setCurrentLang('zh'));

const at = (value) => `<${value}>`;
const SENT = { at: '2026-12-01T08:00:00Z', status: 'sent', error: '' };
const FAILED = { at: '2026-12-02T08:00:00Z', status: 'failed', error: '535 5.7.8 Authentication failed' };

test('the dialog status line: stored secrets and the last sending', () => {
  const cases = [
    [null, 'n8n Key: 未保存 · SMTP 密码: 未保存'],
    [{ n8nApiKey: '••••••••wxyz', hasSmtpPass: true }, 'n8n Key: ••••wxyz 已保存 · SMTP 密码: 已保存'],
    [{ hasSmtpPass: false, lastSent: SENT }, 'n8n Key: 未保存 · SMTP 密码: 未保存 · 上次: <2026-12-01T08:00:00Z> · sent'],
    [
      { n8nApiKey: 'abcd', lastSent: FAILED },
      'n8n Key: ••••abcd 已保存 · SMTP 密码: 未保存 · 上次: <2026-12-02T08:00:00Z> · failed · 535 5.7.8 Authentication failed',
    ],
  ];
  for (const [record, text] of cases) assert.equal(settingsStatusText(record, at), text);
  const lost = 'The stored secrets (smtp/pass) do not open with the sealing key: they are kept as they are';
  assert.equal(
    settingsStatusText({ hasSmtpPass: false, sealingProblem: lost, lastSent: SENT }, at),
    'n8n Key: 未保存 · SMTP 密码: 未保存 · ' + lost + ' · 上次: <2026-12-01T08:00:00Z> · sent',
  );
  setCurrentLang('en');
  assert.equal(settingsStatusText({ hasSmtpPass: true }, at), 'n8n Key: not saved · SMTP Password: saved');
});

test('the schedule summary', () => {
  const on = { enabled: true, frequency: 'monthly', time: '08:00', recipient: 'boss@example.com' };
  const cases = [
    [null, '自动报告未开启（点右侧电邮设置开启）'],
    [{ ...on, enabled: false }, '自动报告未开启（点右侧电邮设置开启）'],
    [on, '自动报告已开启: 每月 08:00 → boss@example.com'],
    [{ ...on, frequency: 'daily', recipient: '' }, '自动报告已开启: 每天 08:00 → 未填收件人'],
    [{ ...on, frequency: 'weekly', lastSent: SENT }, '自动报告已开启: 每周 08:00 → boss@example.com · 上次: <2026-12-01T08:00:00Z> (sent)'],
    [{ ...on, lastSent: FAILED }, '自动报告已开启: 每月 08:00 → boss@example.com · 上次: <2026-12-02T08:00:00Z> (failed · 535 5.7.8 Authentication failed)'],
  ];
  for (const [record, text] of cases) assert.equal(autoStatusText(record, at), text);
  setCurrentLang('en');
  assert.equal(autoStatusText({ ...on, frequency: 'weekly' }, at), 'Auto reports on: Weekly 08:00 → boss@example.com');
  assert.equal(autoStatusText(null, at), 'Auto reports off (open Email settings to enable)');
});

test('the update-status line: hidden until configured, versions escaped', () => {
  assert.equal(updateStatusHtml(null), '');
  assert.equal(updateStatusHtml({ configured: false, updateAvailable: true, latestVersion: '9.9.9' }), '');
  assert.equal(
    updateStatusHtml({ configured: true, updateAvailable: true, latestVersion: '1.2.0<script>', currentVersion: '1.1.0' }),
    '🆕 <b>新版本已发布: 1.2.0&lt;script&gt;</b>（当前版本 1.1.0）· 重新部署最新版镜像即可更新',
  );
  assert.equal(
    updateStatusHtml({ configured: true, updateAvailable: false, currentVersion: '1.1.0', pricingVersion: 7, pricingUpdatedAt: '2026-12-01' }),
    '当前版本: 1.1.0 · 价格库 v7 · 价格库已自动更新',
  );
  assert.equal(updateStatusHtml({ configured: true }), '当前版本:  · 价格库 v');
  setCurrentLang('en');
  assert.equal(
    updateStatusHtml({ configured: true, currentVersion: '1.1.0', pricingVersion: '2026.12' }),
    'Current version: 1.1.0 · Pricing table v2026.12',
  );
});

test('the relay info line links the new workflow and names the Gmail authorization, escaped', () => {
  const reply = {
    webhookUrl: 'http://n8n.lab/webhook/abc',
    activated: true,
    workflowUrl: 'http://n8n.lab/workflow/wf"1',
    workflowId: 'wf"1',
    credential: { name: 'Gmail <me>' },
  };
  assert.equal(
    relayInfoHtml(reply),
    '转发 workflow 已创建并启用 ✓ · <a href="http://n8n.lab/workflow/wf&quot;1" target="_blank" rel="noopener">#wf&quot;1 ↗</a>' +
      ' · Gmail 授权：Gmail &lt;me&gt;',
  );
  setCurrentLang('en');
  assert.match(
    relayInfoHtml({ ...reply, activated: false }),
    /^Relay workflow created but not published automatically — activate it in n8n · <a .*> · Gmail authorization: Gmail &lt;me&gt;$/,
  );
});
