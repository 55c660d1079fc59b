// The page's folders are layers in the order of public/src/layers.json,
// lowest first: a module imports only from its own folder and those below.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { folderOf, importGraph } from './support/import_graph.js';

const LAYERS = JSON.parse(readFileSync(new URL('../../public/src/layers.json', import.meta.url)));

test('every page module sits in a folder of the layer order', () => {
  const strays = [...importGraph().keys()].filter((module) => !LAYERS.includes(folderOf(module)));
  assert.deepEqual(strays, [], `modules outside the folders ${LAYERS.join(', ')}:\n  ${strays.join('\n  ')}`);
});

test('no page module imports from a folder above its own', () => {
  const upward = [];
  for (const [module, imports] of importGraph()) {
    const own = folderOf(module);
    for (const target of imports) {
      const other = folderOf(target);
      if (LAYERS.indexOf(other) > LAYERS.indexOf(own)) upward.push(`${module} imports ${target}: ${own}/ is below ${other}/`);
    }
  }
  assert.deepEqual(upward, [], `imports from a higher layer (order: ${LAYERS.join(' < ')}):\n  ${upward.join('\n  ')}`);
});
