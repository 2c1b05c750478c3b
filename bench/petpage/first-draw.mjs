// First pet pixels: how long after the page starts loading the chosen pet is first shown, for
// every skin, beside a bare three.js page (one lit sphere on a slab) measured in the same run, in
// headless Chromium with software WebGL. Two settings: the overlay for streaming software (the
// skin named by the bridge's snapshot, empty storage) and the pet window with the fake shell (the
// skin stored by an earlier run); and for reference the engine alone on a page of its own (the
// least the pet page can take for that pet). A pet counts as shown when the frame holding the
// first drawing on the canvas of the engine showing the chosen skin has been handed to the
// compositor (the second animation frame after the script that drew it: the commit in between
// waits for the GPU process to run that drawing, which is where a software renderer builds its
// shader pipelines); the bare page likewise. Loads are timed from two starts: the start of the
// page's navigation in a browser that is already running, and the start of a browser
// launched for that one load (what the overlay takes when a streaming program starts with it in
// its scene).
//
// Environment: BENCH_RUNS (page loads per skin, setting and start, default 3; medians are
// printed), BENCH_WEB (the pages' folder, default web/: point it at another checkout's to compare).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, fakeShellPath } from '../../tests/web/support/browser.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WEB = path.resolve(process.env.BENCH_WEB || path.join(root, 'web'));
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS || 3));
const THREE = path.join(root, 'node_modules/three/build/three.module.js');
const FLOOR = path.join(root, 'bench/desktop/floor.html');
const ALONE = path.join(root, 'bench/petpage/engine-alone.html');
const KEY = '0123456789abcdef0123456789abcdef';
const SKINS = ['cat', 'dimo', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara', 'custom'];
const PET = { id: 'bench-pet', name: 'Bench', author: 'bench', colors: { primary: '#ff8800' } };
const LIMIT_MS = 60000;

const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.png': 'image/png', '.json': 'application/json' };

// The snapshot the overlay's stream starts with.
let snapshot = null;

function fileFor(urlPath) {
  if (urlPath === '/obs' || urlPath === '/obs/') return path.join(WEB, 'index.html');
  if (urlPath === '/bare.html') return FLOOR;
  if (urlPath === '/engine-alone.html') return ALONE;
  if (urlPath === '/three.module.js' || urlPath === '/vendor/three.module.js') return THREE;
  const file = path.normalize(path.join(WEB, decodeURIComponent(urlPath)));
  return file.startsWith(WEB + path.sep) ? file : null;
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/events') {
    res.writeHead(200, { 'content-type': 'text/event-stream; charset=utf-8', 'cache-control': 'no-cache' });
    res.write(`data: ${JSON.stringify({ type: 'snapshot', payload: snapshot })}\n\n`);
    return;
  }
  const file = fileFor(url.pathname);
  if (!file || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': MIME[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

// Runs before the page's scripts: every canvas remembers when the frame with its first drawing
// was handed on.
function recordFirstDraws() {
  const nextFrame = globalThis.requestAnimationFrame.bind(globalThis);
  for (const proto of [globalThis.WebGLRenderingContext?.prototype, globalThis.WebGL2RenderingContext?.prototype]) {
    if (!proto) continue;
    for (const name of ['drawElements', 'drawArrays', 'drawElementsInstanced', 'drawArraysInstanced', 'drawRangeElements']) {
      const draw = proto[name];
      if (typeof draw !== 'function') continue;
      proto[name] = function (...args) {
        const canvas = this.canvas;
        if (canvas && !canvas.__drawing) {
          // once the script that draws the frame has run to its end, the frame is committed
          // before the next animation frame but one runs
          canvas.__drawing = true;
          queueMicrotask(() => nextFrame(() => nextFrame(() => (canvas.__firstDraw = performance.now()))));
        }
        return draw.apply(this, args);
      };
    }
  }
}

const snapshotFor = (skin) => ({
  skin,
  showKeyboard: true,
  privacy: false,
  shield: false,
  theme: null,
  customPet: skin === 'custom' ? PET : null,
  aiStatuses: [],
  lastBubble: null,
});

// One page load in a fresh context; the ms from `since` (an epoch time; by default the start of
// the page's navigation) until `design`'s canvas shows its first drawing.
async function firstDraw(browser, url, { storage = null, shell = false, design = null, since = null } = {}) {
  const context = await browser.newContext({ viewport: { width: 560, height: 520 } });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    if (storage) await page.addInitScript((s) => Object.entries(s).forEach(([k, v]) => localStorage.setItem(k, v)), storage);
    if (shell) await page.addInitScript({ path: fakeShellPath });
    await page.addInitScript(recordFirstDraws);
    await page.goto(url, { waitUntil: 'commit' });
    const at = await page.waitForFunction(
      (want) => {
        const c = want ? document.getElementById('stage3d') : document.querySelector('canvas');
        if (!c || c.__firstDraw === undefined || (want && c.dataset.design !== want)) return false;
        return [c.__firstDraw, performance.timeOrigin];
      },
      design,
      { timeout: LIMIT_MS, polling: 10 },
    );
    if (errors.length) throw new Error(`${url}: ${errors.join('; ')}`);
    const [shownAt, navigationStart] = await at.jsonValue();
    return since === null ? shownAt : navigationStart + shownAt - since;
  } finally {
    await context.close();
  }
}

const now = () => performance.timeOrigin + performance.now();

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const browser = await launchBrowser();
// the two starts a load is timed from: a browser already running, and one launched for it
const starts = [
  ['from navigation', (url, opts) => firstDraw(browser, url, opts)],
  ['from browser start', async (url, opts) => {
    const since = now();
    const own = await launchBrowser();
    try {
      return await firstDraw(own, url, { ...opts, since });
    } finally {
      await own.close();
    }
  }],
];
try {
  console.log(`pages from ${WEB}, ${RUNS} loads each, medians`);
  const settings = [
    ['overlay', (skin) => {
      snapshot = snapshotFor(skin);
      return [`${base}/obs#key=${KEY}`, { design: skin }];
    }],
    ['pet window', (skin) => {
      const storage = { 'nimbalo.skin': skin === 'custom' ? 'capybara' : skin };
      if (skin === 'custom') Object.assign(storage, { 'nimbalo.customPets': JSON.stringify([PET]), 'nimbalo.activeCustomPetId': PET.id });
      return [`${base}/index.html`, { design: skin, storage, shell: true }];
    }],
    ['engine alone', (skin) => [`${base}/engine-alone.html?engine=${skin}`, { design: skin }]],
  ];
  for (const [start, load] of starts) {
    const bare = [];
    const rows = new Map(SKINS.map((skin) => [skin, []]));
    for (const skin of SKINS) {
      for (const [, open] of settings) {
        const times = [];
        for (let i = 0; i < RUNS; i++) {
          // the bare page takes turns with the pets, so a change in the machine's speed moves both
          bare.push(await load(`${base}/bare.html?fps=10`, {}));
          const [url, opts] = open(skin);
          times.push(await load(url, opts));
        }
        rows.get(skin).push(median(times));
      }
    }
    const floor = median(bare);
    console.log(`\n${start}: bare three.js page ${floor.toFixed(0)} ms (${bare.length} loads); each pet in ms and as a multiple of it (target at most 2.5)`);
    console.log(['skin'.padEnd(11), ...settings.map(([label]) => label.padStart(22))].join(''));
    for (const [skin, times] of rows) {
      console.log([skin.padEnd(11), ...times.map((ms) => `${ms.toFixed(0)} ms ${(ms / floor).toFixed(2)}x`.padStart(22))].join(''));
    }
  }
} finally {
  await browser.close();
  server.close();
}
