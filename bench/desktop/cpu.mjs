// CPU of the whole desktop app (native process, web and network processes) under Xvfb with
// Mesa's software rasteriser, beside a floor measured in the same run: a bare WebKitGTK window of
// the pet window's size drawing a simple three.js scene at 10 and at 40 frames a second.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BARE_WEBVIEW (default
// build/bench/bare_webview), BENCH_DISPLAY (default :99), BENCH_SECONDS (each phase, default 30),
// BENCH_WARMUP (seconds after start, default 20).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DISPLAY, HZ, idle, openControlCentre, petWindowSize, pointerMotion, sleep, start, startApp, startXvfb, stop, treeMemory, treeTicks, typing, xdo } from './desk.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BIN = path.resolve(process.env.NIMBALO_BIN || path.join(root, 'build/nimbalo'));
const BARE = path.resolve(process.env.BARE_WEBVIEW || path.join(root, 'build/bench/bare_webview'));
const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const WARMUP = Number(process.env.BENCH_WARMUP || 20);

async function measure(pid, label, during) {
  const a = treeTicks(pid);
  const t0 = Date.now();
  await during(t0 + SECONDS * 1000);
  const b = treeTicks(pid);
  const wall = (Date.now() - t0) / 1000;
  const byName = {};
  let total = 0;
  for (const [p, after] of b) {
    const before = a.get(p);
    const d = after.ticks - (before ? before.ticks : 0);
    total += d;
    byName[after.name] = (byName[after.name] || 0) + d;
  }
  const ms = (ticks) => (ticks * 1000) / HZ / wall;
  const parts = Object.entries(byName)
    .filter(([, t]) => t > 0)
    .sort((x, y) => y[1] - x[1])
    .map(([n, t]) => `${n} ${ms(t).toFixed(0)}`)
    .join(', ');
  const result = { label, msPerS: ms(total), pss: treeMemory(pid).pss };
  console.log(`${label.padEnd(26)} ${result.msPerS.toFixed(1).padStart(7)} ms/s (${(result.msPerS / 10).toFixed(1)}% of a core), PSS ${(result.pss / 1024).toFixed(0)} MB   [${parts}]`);
  return result;
}

function serveFloor() {
  const files = {
    '/floor.html': [path.join(root, 'bench/desktop/floor.html'), 'text/html'],
    '/three.module.js': [path.join(root, 'web/vendor/three.module.js'), 'text/javascript'],
  };
  const server = http.createServer((req, res) => {
    const entry = files[new URL(req.url, 'http://x').pathname];
    if (!entry) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': entry[1] });
    fs.createReadStream(entry[0]).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- run ------------------------------------------------------------------------------------------

for (const f of [BIN, BARE, path.join(root, 'web/vendor/three.module.js')]) {
  if (!fs.existsSync(f)) {
    console.error(`missing ${f} (build first)`);
    process.exit(2);
  }
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-desktop-bench-'));
const xvfb = await startXvfb();
const results = {};
let pet = null;
let bare = null;
let server = null;
try {
  console.log(`display ${DISPLAY}, ${SECONDS} s per phase, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);

  pet = startApp(BIN, work);
  await sleep(WARMUP * 1000);
  if (pet.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
  const size = petWindowSize() || [364, 413];
  console.log(`pet window ${size[0]} x ${size[1]}`);
  xdo(['mousemove', '10', '10']);
  await sleep(4000);
  results.rest = await measure(pet.pid, 'pet at rest', idle);
  results.motion = await measure(pet.pid, 'pet, pointer moving', pointerMotion);
  results.typing = await measure(pet.pid, 'pet, typing 10 keys/s', typing);
  if (!(await openControlCentre())) throw new Error('the pet window was not found');
  const end = Date.now() + SECONDS * 1000;
  await Promise.all([typing(end), pointerMotion(end)]);
  results.memory = treeMemory(pet.pid).pss;
  console.log(`control centre opened and closed, then ${SECONDS} s of typing and pointer motion: tree PSS ${(results.memory / 1024).toFixed(0)} MB`);
  await stop(pet);
  pet = null;

  server = await serveFloor();
  const url = (fps) => `http://127.0.0.1:${server.address().port}/floor.html?fps=${fps}`;
  for (const fps of [10, 40]) {
    bare = start(BARE, [String(size[0]), String(size[1]), url(fps)], {}, path.join(work, `floor-${fps}.log`));
    await sleep(8000);
    if (bare.exitCode !== null) throw new Error(`the bare window ended early: ${fs.readFileSync(path.join(work, `floor-${fps}.log`), 'utf8')}`);
    results[`floor${fps}`] = await measure(bare.pid, `floor: bare window ${fps} fps`, idle);
    await stop(bare);
    bare = null;
  }
  const ratio = (a, b) => (results[b].msPerS > 0 ? results[a].msPerS / results[b].msPerS : NaN);
  console.log(`rest   / floor 10 fps: ${ratio('rest', 'floor10').toFixed(2)}x (target at most 2)`);
  console.log(`motion / floor 40 fps: ${ratio('motion', 'floor40').toFixed(2)}x (target at most 1.5)`);
  console.log(`typing / floor 40 fps: ${ratio('typing', 'floor40').toFixed(2)}x (target at most 1.5)`);
  console.log(`memory (tree PSS) after the control centre / floor 10 fps: ${(results.memory / results.floor10.pss).toFixed(2)}x (target at most 1.3)`);
  const log = fs.readFileSync(path.join(work, 'pet.log'), 'utf8');
  const software = log.split('\n').find((l) => l.includes('software rendering'));
  if (software) console.log(`pet log: ${software.trim()}`);
} finally {
  await stop(pet);
  await stop(bare);
  server?.close();
  await stop(xvfb);
  fs.rmSync(work, { recursive: true, force: true });
}
