import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { debounce } from '../../public/src/core/debounce.js';

test('a burst of calls runs once, after the wait, with the last arguments', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const calls = [];
    const search = debounce((text) => calls.push(text), 250);
    for (const text of ['g', 'gp', 'gpt', 'gpt-', 'gpt-4']) {
      search(text);
      mock.timers.tick(100);
    }
    assert.deepEqual(calls, []);
    mock.timers.tick(149);
    assert.deepEqual(calls, []);
    mock.timers.tick(1);
    assert.deepEqual(calls, ['gpt-4']);
    search('x');
    mock.timers.tick(250);
    assert.deepEqual(calls, ['gpt-4', 'x']);
  } finally {
    mock.timers.reset();
  }
});
