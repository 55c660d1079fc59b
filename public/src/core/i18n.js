// The page's language and the translation of its Chinese source texts.
// Chinese is the source language: each text is its own translation key.
import { createStore } from './store.js';
import { TEXT_EN } from './text_en.js';

// English for the few texts the table leaves out.
const MORE_EN = new Map([
  ['过去 24 小时没有执行…', 'No executions in the past 24 hours…'],
  ['自定义模型名…', 'Custom model name…'],
  ['深度扫描失败：', 'Deep scan failed: '],
  ['Gmail 授权：', 'Gmail authorization: '],
  ['这个 Tokenwarden 需要访问令牌，请输入：', 'This Tokenwarden needs its access token. Enter it:'],
  ['数据截至', 'as of'],
  ['查看者', 'Viewer'],
  ['编辑者', 'Editor'],
  ['管理员', 'Admin'],
]);

const EN = new Map([...TEXT_EN, ...MORE_EN]);

// English back to Chinese; where two keys share an English text, the first wins.
export const TEXT_ZH_REV = new Map();
for (const [zh, en] of EN) {
  if (en && !TEXT_ZH_REV.has(en)) TEXT_ZH_REV.set(en, zh);
}

// "zh" or "en"; importers see every change (live binding).
export let lang = 'zh';

// Only the exact stored value "en" selects English.
export function langFromStored(value) {
  return value === 'en' ? 'en' : 'zh';
}

// Every switch is announced: the views that hold texts draw again.
export const languageStore = createStore({ lang });

export function setCurrentLang(next) {
  lang = next === 'en' ? 'en' : 'zh';
  languageStore.set({ lang });
  return lang;
}

export function t(zh) {
  if (lang !== 'en') return zh;
  return EN.get(zh) || zh;
}

function translationOf(key, mode) {
  return mode === 'en' ? EN.get(key) || undefined : TEXT_ZH_REV.get(key);
}

// A static text of the document in the given language, or null to leave it as
// it is. Only a text whose whole collapsed, trimmed content is a key changes;
// its white space then becomes single spaces.
export function localizedText(text, mode) {
  const collapsed = text.replace(/\s+/g, ' ');
  const key = collapsed.trim();
  if (!key) return null;
  const translated = translationOf(key, mode);
  return translated === undefined ? null : collapsed.replace(key, () => translated);
}

// A placeholder or title in the given language, or null to leave it.
export function localizedAttribute(value, mode) {
  const translated = translationOf(value.trim(), mode);
  return translated === undefined ? null : translated;
}
