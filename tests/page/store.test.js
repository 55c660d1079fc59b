import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../public/src/core/store.js';

test('set writes the fields and tells every subscriber, in order, with the state', () => {
  const state = { a: 1, b: 2 };
  const store = createStore(state);
  const heard = [];
  store.subscribe((s) => heard.push(['first', s.a, s.b]));
  store.subscribe((s) => heard.push(['second', s.a, s === state]));
  store.set({ a: 5 });
  assert.deepEqual(state, { a: 5, b: 2 });
  assert.deepEqual(heard, [['first', 5, 2], ['second', 5, true]]);
});

test('an update is announced once, after all its changes, nested ones included', () => {
  const store = createStore(new Map());
  const sizes = [];
  store.subscribe((map) => sizes.push(map.size));
  const result = store.update((map) => {
    map.set('x', 1);
    store.set({});
    store.update((inner) => inner.set('y', 2));
    return 'done';
  });
  assert.equal(result, 'done');
  assert.deepEqual(sizes, [2]);
});

test('an update that throws still announces what it changed, and the store keeps working', () => {
  const store = createStore({ n: 0 });
  let heard = 0;
  store.subscribe(() => (heard += 1));
  assert.throws(() => store.update((s) => {
    s.n = 1;
    throw new Error('half way');
  }), /half way/);
  assert.equal(heard, 1);
  store.set({ n: 2 });
  assert.equal(heard, 2);
});

test('an unsubscribed view hears nothing more; one leaving during a notice does not skip the next', () => {
  const store = createStore({});
  const heard = [];
  const leave = store.subscribe(() => {
    heard.push('a');
    leave();
  });
  store.subscribe(() => heard.push('b'));
  store.set({});
  store.set({});
  assert.deepEqual(heard, ['a', 'b', 'b']);
});
