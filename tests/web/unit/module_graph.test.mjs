// The page modules import one way: no module reaches itself again through the modules it imports
// (statically or on demand), so that each one can be loaded and tested alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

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

// module (relative to web/) -> the modules of web/ it imports (only those it imports before it runs
// when staticOnly)
function importGraph({ staticOnly = false } = {}) {
  // `from '…'`, a bare `import '…'` and `import('…')` with a literal path of this app
  const specifier = staticOnly
    ? /(?:\bfrom\s*|\bimport\s+)['"]((?:\.{1,2})?\/[^'"]+)['"]/g
    : /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)['"]((?:\.{1,2})?\/[^'"]+)['"]/g;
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

// Everything a module needs before it runs: the modules it imports statically, and theirs.
function staticClosure(graph, module) {
  const seen = new Set();
  const visit = (m) => {
    for (const next of graph.get(m) ?? []) {
      if (!seen.has(next)) {
        seen.add(next);
        visit(next);
      }
    }
  };
  visit(module);
  return seen;
}

const loaderUrl = pathToFileURL(join(web, 'pet/live3d.js')).href;

// What every character engine needs before it runs.
async function sharedByEngines(graph) {
  const { SKIN_LOADERS } = await import(loaderUrl);
  const engines = Object.values(SKIN_LOADERS).map(({ module }) => staticClosure(graph, join('pet', module)));
  return [...engines[0]].filter((m) => engines.every((g) => g.has(m)));
}

test('the pet page preloads every module app.js needs and the kit every pet engine shares, and nothing else', async () => {
  const graph = importGraph({ staticOnly: true });
  const shared = await sharedByEngines(graph);
  const wanted = new Set([...staticClosure(graph, 'app.js'), ...shared]);
  const html = readFileSync(join(web, 'index.html'), 'utf8');
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="\/([^"]+)">/g)].map(([, href]) => href);
  assert.ok(shared.includes('vendor/three.module.js') && shared.includes('pet/desk-kit.js'), shared.join(' '));
  assert.deepEqual([...preloaded].sort(), [...wanted].sort());
  assert.equal(new Set(preloaded).size, preloaded.length, 'a module is preloaded twice');
});

test('the engine kit loaded ahead of the pet is what every engine imports, and nothing more', async () => {
  const graph = importGraph({ staticOnly: true });
  const { ENGINE_KIT } = await import(loaderUrl);
  const shared = await sharedByEngines(graph);
  const kit = ENGINE_KIT.map((m) => join('pet', m));
  const loaded = new Set(kit.flatMap((m) => [m, ...staticClosure(graph, m)]));
  assert.deepEqual([...loaded].sort(), [...shared].sort());
});
