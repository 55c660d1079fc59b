import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { fileSavedText, fileSaveFailedText } from '../../public/src/connection/desktop_save_texts.js';

afterEach(() => setCurrentLang('zh'));

test('a saved file is named by its whole path in both languages', () => {
  const detail = { path: '/home/li/报表/n8n-llm-agents.csv' };
  assert.equal(fileSavedText(detail), '💾 已保存到 /home/li/报表/n8n-llm-agents.csv');
  setCurrentLang('en');
  assert.equal(fileSavedText(detail), '💾 Saved to /home/li/报表/n8n-llm-agents.csv');
});

test('a failed save names the path and the reason, and survives a missing detail', () => {
  setCurrentLang('en');
  assert.equal(fileSaveFailedText({ path: '/mnt/full/a.xls', error: 'No space left on device' }),
    '⚠ The file was not saved: /mnt/full/a.xls (No space left on device)');
  assert.equal(fileSaveFailedText(undefined), '⚠ The file was not saved: ');
  assert.equal(fileSavedText(null), '💾 Saved to ');
});
