// The page's modules form no import cycle: a cycle ties its modules together,
// so that loading any one of them loads them all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findCycles, importGraph, specifiersOf } from './support/import_graph.js';

test('no page module reaches itself through its imports', () => {
  const cycles = findCycles(importGraph()).map((cycle) => cycle.join(' -> '));
  assert.deepEqual(cycles, [], 'import cycles:\n  ' + cycles.join('\n  '));
});

test('import and re-export specifiers are read, code that only looks alike is not', () => {
  const source = [
    "import { a,\n  b } from './one.js';",
    "import * as all from \"../two.js\";",
    "import three, { four } from './three.js';",
    "export { five } from './five.js';",
    "export * from './six.js';",
    "import './seven.js';",
    "export function from() { return 'x from ./eight.js'; }",
    "const text = `import { c } from './nine.js'`;",
  ].join('\n');
  assert.deepEqual(specifiersOf(source).sort(), ['../two.js', './five.js', './one.js', './seven.js', './six.js', './three.js']);
});

test('every cycle is found with its path', () => {
  const cases = [
    [{ a: ['b'], b: ['c'], c: [] }, []],
    [{ a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, []],
    [{ a: ['a'] }, [['a', 'a']]],
    [{ a: ['b'], b: ['c'], c: ['a'] }, [['a', 'b', 'c', 'a']]],
    [{ a: ['b'], b: ['a', 'c'], c: ['b'] }, [['a', 'b', 'a'], ['b', 'c', 'b']]],
  ];
  for (const [edges, cycles] of cases) {
    assert.deepEqual(findCycles(new Map(Object.entries(edges))), cycles, JSON.stringify(edges));
  }
});
