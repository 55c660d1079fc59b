import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { TEXT_EN } from '../../public/src/core/text_en.js';
import {
  TEXT_ZH_REV, t, lang, getLang, setCurrentLang, langFromStored, localizedText, localizedAttribute,
} from '../../public/src/core/i18n.js';

afterEach(() => setCurrentLang('zh'));

test('the table holds all 485 texts, fragments and quote characters included', () => {
  assert.equal(TEXT_EN.size, 485);
  assert.equal(TEXT_EN.get(' 分钟前'), ' min ago');
  assert.equal(TEXT_EN.get('处）'), ')');
  assert.equal(TEXT_EN.get('已按「'), 'Sorted by "');
  assert.equal(TEXT_EN.get('」排序'), '"');
  assert.equal(
    TEXT_EN.get('（改动存在服务端，重启/重建容器不丢；仓库里的 `public/pricing.json` 是默认底表）'),
    '(saved on the server — survives restarts/rebuilds; `public/pricing.json` in the repo is the default base)',
  );
  assert.match(TEXT_EN.get('Resend 发件人需已验证域名；未验证时可用 onboarding@resend.dev 给账号本人邮箱发测试。'), /use onboarding@resend\.dev to/);
});

test('t returns Chinese in Chinese mode and the English entry in English mode', () => {
  assert.equal(t('运行次数'), '运行次数');
  setCurrentLang('en');
  assert.equal(t('运行次数'), 'Runs');
  assert.equal(t('gpt-4o-mini'), 'gpt-4o-mini', 'a text without entry comes back unchanged');
  assert.equal(t('过去 24 小时没有执行…'), 'No executions in the past 24 hours…');
  assert.equal(t('自定义模型名…'), 'Custom model name…');
  assert.equal(t('深度扫描失败：'), 'Deep scan failed: ');
});

test('the language is a live binding readable by importers', () => {
  setCurrentLang('en');
  assert.equal(lang, 'en');
  assert.equal(getLang(), 'en');
  setCurrentLang('fr');
  assert.equal(lang, 'zh');
});

test('only the exact stored value "en" selects English', () => {
  for (const [stored, expected] of [['en', 'en'], ['EN', 'zh'], ['english', 'zh'], [null, 'zh'], ['zh', 'zh']]) {
    assert.equal(langFromStored(stored), expected, String(stored));
  }
});

test('the reverse table maps each shared English text to its first key', () => {
  assert.equal(TEXT_ZH_REV.get('Runs'), '运行次数');
  assert.equal(TEXT_ZH_REV.get('Est. cost'), '预计花费');
  assert.equal(localizedText('Est. cost', 'zh'), '预计花费');
});

test('a static text is translated only when its whole collapsed text is a key', () => {
  const cases = [
    ['\n   运行次数\n  ', 'en', ' Runs '],
    ['运行次数 and more', 'en', null],
    ['   ', 'en', null],
    ['费用估算', 'en', 'Est. cost'],
    [' Runs ', 'zh', ' 运行次数 '],
    ['预计 $ ↕', 'en', 'Est. $ ↕'],
    ['运行次数', 'zh', null],
  ];
  for (const [text, mode, expected] of cases) {
    assert.equal(localizedText(text, mode), expected, JSON.stringify([text, mode]));
  }
});

test('titles and placeholders switch both ways; bilingual ones stay', () => {
  assert.equal(localizedAttribute('点击按运行次数排序', 'en'), 'Click to sort by runs');
  assert.equal(localizedAttribute('Click to sort by runs', 'zh'), '点击按运行次数排序');
  assert.equal(localizedAttribute('价格表 (Pricing)', 'en'), null);
  assert.equal(localizedAttribute('用户名 Username', 'en'), null);
});
