import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { fmtAgo, fmtDur, fmtMoney, fmtNum, fmtTokens, statusIcon } from '../../public/src/core/format.js';

beforeEach(() => setCurrentLang('zh'));

test('money, tokens and counts', () => {
  const cases = [
    [fmtMoney, 0.004, '$0.00'],
    [fmtMoney, 12.5, '$12.50'],
    [fmtMoney, null, '—'],
    [fmtTokens, 999_999, '1000.0k'],
    [fmtTokens, 1500, '1.5k'],
    [fmtTokens, 999, '999'],
    [fmtTokens, 2_345_678, '2.3M'],
    [fmtTokens, 12.6, '13'],
    [fmtTokens, null, '…'],
    [fmtNum, null, '…'],
    [fmtNum, 0, (0).toLocaleString()],
    [fmtNum, 1234567, (1234567).toLocaleString()],
  ];
  for (const [fn, value, want] of cases) assert.equal(fn(value), want, `${fn.name}(${value})`);
});

test('durations', () => {
  const cases = [
    [850, '850ms'],
    [9900, '9.9s'],
    [10_000, '10s'],
    [90_000, '1m 30s'],
    [185_000, '3m 5s'],
    [119_700, '2m 0s'],
    [undefined, '—'],
    [NaN, '—'],
  ];
  for (const [ms, want] of cases) assert.equal(fmtDur(ms), want, String(ms));
});

test('relative times', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  const ago = (seconds) => new Date(now - seconds * 1000).toISOString();
  const cases = [
    [ago(59), '刚刚', 'just now'],
    [ago(60), '1 分钟前', '1 min ago'],
    [ago(3599), '59 分钟前', '59 min ago'],
    [ago(7200), '2 小时前', '2 h ago'],
    [ago(3 * 86400 + 5), '3 天前', '3 d ago'],
    ['', '—', '—'],
  ];
  for (const [time, zh, en] of cases) {
    setCurrentLang('zh');
    assert.equal(fmtAgo(time, now), zh, time);
    setCurrentLang('en');
    assert.equal(fmtAgo(time, now), en, time);
  }
  const future = new Date(now + 60_000).toISOString();
  assert.match(fmtAgo(future, now), /\d/);
  assert.doesNotMatch(fmtAgo(future, now), /前|ago/);
});

test('execution status markup', () => {
  const cases = [
    ['success', '<span class="st-success">✅ 成功</span>'],
    ['error', '<span class="st-error">❌ 失败</span>'],
    ['running', '<span class="st-running">🏃 运行中</span>'],
    ['waiting', '⏳ 等待'],
    ['canceled', '🛑 已取消'],
    ['cancelled', '🛑 已取消'],
    ['<b>new</b>', '&lt;b&gt;new&lt;/b&gt;'],
    [undefined, '—'],
  ];
  for (const [status, want] of cases) assert.equal(statusIcon(status), want, String(status));
  setCurrentLang('en');
  assert.equal(statusIcon('error'), '<span class="st-error">❌ Failed</span>');
});
