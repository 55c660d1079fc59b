import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrentLang } from '../../public/src/core/i18n.js';
import { versionText } from '../../public/src/connection/n8n_version.js';

afterEach(() => setCurrentLang('zh'));

test('the connection dialog names the release and says when it is not supported', () => {
  setCurrentLang('en');
  const cases = [
    [{ version: '2.40.7', supported: true, savesIntoDraft: true }, 'n8n version: 2.40.7'],
    [{ version: '1.123.81', supported: true, savesIntoDraft: false }, 'n8n version: 1.123.81'],
    [{ version: '1.99.1', supported: false }, 'n8n version: 1.99.1 — not supported: n8n 1.100 or newer is needed'],
    [{ version: null }, 'n8n version: unknown (n8n did not tell)'],
    [null, ''],
  ];
  for (const [info, text] of cases) assert.equal(versionText(info), text, JSON.stringify(info));
  setCurrentLang('zh');
  assert.equal(versionText({ version: '1.99.1', supported: false }), 'n8n 版本：1.99.1 — 不支持：需要 n8n 1.100 或更新版本');
});
