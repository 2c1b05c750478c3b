// The page modules import one way: no module reaches itself again through the modules it imports
// (statically or on demand), so that each one can be loaded and tested alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../../../web');

function pageModules(dir = web) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'vendor') out.push(...pageModules(path));
    } else if (entry.name.endsWith('.js')) {
      out.push(path);
    }
  }
  return out;
}

// module (relative to web/) -> the modules of web/ it imports
function importGraph() {
  // `from '…'`, a bare `import '…'` and `import('…')` with a literal path of this app
  const specifier = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)['"]((?:\.{1,2})?\/[^'"]+)['"]/g;
  const graph = new Map();
  for (const file of pageModules()) {
    const source = readFileSync(file, 'utf8');
    const targets = [...source.matchAll(specifier)].map(([, spec]) =>
      relative(web, spec.startsWith('/') ? join(web, spec) : resolve(dirname(file), spec)));
    graph.set(relative(web, file), targets);
  }
  return graph;
}

test('the scan sees static, multi-line and on-demand imports', () => {
  const graph = importGraph();
  const seen = [
    ['cursor-studio.js', 'cursor/pack-builder.js'],
    ['cursor/pack-builder.js', 'cursor/usagi-renderer.js'],  // import() on demand
    ['cursor/usagi-renderer.js', 'cursor/cursor-kit.js'],  // an import list over several lines
  ];
  for (const [from, to] of seen) assert.ok(graph.get(from)?.includes(to), `${from} -> ${to}`);
});

test('no page module imports itself through others', () => {
  const graph = importGraph();
  const cycles = [];
  const state = new Map(); // module -> 'open' while on the path, 'done' after
  const visit = (module, path) => {
    state.set(module, 'open');
    path.push(module);
    for (const next of graph.get(module) ?? []) {
      if (state.get(next) === 'open') cycles.push([...path.slice(path.indexOf(next)), next].join(' -> '));
      else if (!state.has(next)) visit(next, path);
    }
    path.pop();
    state.set(module, 'done');
  };
  for (const module of graph.keys()) if (!state.has(module)) visit(module, []);
  assert.deepEqual(cycles, []);
});
