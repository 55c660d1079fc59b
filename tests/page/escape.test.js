import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml } from '../../public/src/core/escape.js';

test('escapeHtml makes any value safe for element content and attributes', () => {
  const cases = [
    [null, ''],
    [undefined, ''],
    [0, '0'],
    ['<img src=x onerror="a(\'b\')">', '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;'],
    ['&lt;', '&amp;lt;'],
    ['Tom & Jerry', 'Tom &amp; Jerry'],
  ];
  for (const [input, expected] of cases) assert.equal(escapeHtml(input), expected);
});
