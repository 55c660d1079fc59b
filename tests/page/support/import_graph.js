// The static import graph of the page's modules: every `import ... from`,
// `export ... from` and bare `import '...'` of each file under public/src,
// relative specifiers resolved to paths relative to public/src.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGE_SRC = fileURLToPath(new URL('../../../public/src/', import.meta.url));

// Statements start a line; the clause before `from` holds only names, `*`,
// braces and commas, so no declaration passes for one.
const FROM_CLAUSE = /^(?:import|export)\s+[\w$*{},\s]*?from\s*(['"])(.+?)\1/gm;
const BARE_IMPORT = /^import\s*(['"])(.+?)\1/gm;

function moduleFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return moduleFiles(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

export function specifiersOf(source) {
  return [...source.matchAll(FROM_CLAUSE), ...source.matchAll(BARE_IMPORT)].map((match) => match[2]);
}

// Module path (posix, relative to public/src) -> the module paths it imports.
export function importGraph() {
  const graph = new Map();
  for (const file of moduleFiles(PAGE_SRC).sort()) {
    const module = relative(PAGE_SRC, file);
    const imports = specifiersOf(readFileSync(file, 'utf8'))
      .filter((specifier) => specifier.startsWith('.'))
      .map((specifier) => posix.normalize(posix.join(posix.dirname(module), specifier)));
    graph.set(module, imports);
  }
  return graph;
}

// One cycle per back edge of a depth-first walk, each as the module paths
// along it with the first repeated at the end; none when the graph is acyclic.
export function findCycles(graph) {
  const done = new Set();
  const onPath = [];
  const cycles = [];
  const visit = (module) => {
    onPath.push(module);
    for (const target of graph.get(module) ?? []) {
      const at = onPath.indexOf(target);
      if (at >= 0) cycles.push([...onPath.slice(at), target]);
      else if (!done.has(target)) visit(target);
    }
    onPath.pop();
    done.add(module);
  };
  for (const module of graph.keys()) if (!done.has(module)) visit(module);
  return cycles;
}

export function folderOf(module) {
  return dirname(module) === '.' ? '.' : module.split('/')[0];
}
