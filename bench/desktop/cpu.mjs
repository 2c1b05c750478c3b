// CPU of the whole desktop app (native process, web and network processes) under Xvfb with
// Mesa's software rasteriser, beside a floor measured in the same run: a bare WebKitGTK window of
// the pet window's size drawing a simple three.js scene at 10 and at 40 frames a second.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BARE_WEBVIEW (default
// build/bench/bare_webview), BENCH_DISPLAY (default :99), BENCH_SECONDS (each phase, default 30),
// BENCH_WARMUP (seconds after start, default 20).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BIN = path.resolve(process.env.NIMBALO_BIN || path.join(root, 'build/nimbalo'));
const BARE = path.resolve(process.env.BARE_WEBVIEW || path.join(root, 'build/bench/bare_webview'));
const DISPLAY = process.env.BENCH_DISPLAY || ':99';
const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const WARMUP = Number(process.env.BENCH_WARMUP || 20);
// clock ticks per second of /proc/<pid>/stat
const HZ = Number(spawnSync('getconf', ['CLK_TCK']).stdout?.toString().trim()) || 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const env = { ...process.env, DISPLAY };

// ---- process tree CPU ---------------------------------------------------------------------------

function readStat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const f = text.slice(close + 2).split(' ');
    return { pid, name, ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

// CPU ticks of `pid` and every descendant, by process name.
function treeTicks(pid) {
  const all = fs
    .readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map((d) => readStat(Number(d)))
    .filter(Boolean);
  const kids = new Map();
  for (const p of all) {
    if (!kids.has(p.ppid)) kids.set(p.ppid, []);
    kids.get(p.ppid).push(p);
  }
  const out = new Map();
  const visit = (p) => {
    out.set(p.pid, p);
    for (const k of kids.get(p.pid) || []) visit(k);
  };
  const top = all.find((p) => p.pid === pid);
  if (top) visit(top);
  return out;
}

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
  const result = { label, msPerS: ms(total) };
  console.log(`${label.padEnd(26)} ${result.msPerS.toFixed(1).padStart(7)} ms/s (${(result.msPerS / 10).toFixed(1)}% of a core)   [${parts}]`);
  return result;
}

// ---- X input --------------------------------------------------------------------------------------

function xdo(args) {
  return new Promise((resolve) => {
    const p = spawn('xdotool', args, { env, stdio: 'ignore' });
    p.on('exit', resolve);
    p.on('error', resolve);
  });
}

// Pointer motion in a circle over the lower right quarter, 50 moves a second, until `end`.
async function pointerMotion(end) {
  let i = 0;
  while (Date.now() < end) {
    const args = [];
    for (let k = 0; k < 100; k++, i++) {
      const a = i / 40;
      args.push('mousemove', String(Math.round(900 + 250 * Math.cos(a))), String(Math.round(550 + 180 * Math.sin(a))), 'sleep', '0.02');
    }
    await xdo(args);
  }
}

// Typing at 10 keys a second until `end`.
async function typing(end) {
  const keys = 'the quick brown fox jumps over the lazy dog'.split('').map((c) => (c === ' ' ? 'space' : c));
  let i = 0;
  while (Date.now() < end) {
    const args = [];
    for (let k = 0; k < 20; k++, i++) args.push('key', keys[i % keys.length], 'sleep', '0.1');
    await xdo(args);
  }
}

const idle = (end) => sleep(Math.max(0, end - Date.now()));

// ---- processes ------------------------------------------------------------------------------------

function start(cmd, args, extraEnv = {}, log = null) {
  const out = log ? fs.openSync(log, 'w') : 'ignore';
  return spawn(cmd, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', out, out], detached: true });
}

async function stop(child) {
  if (!child || child.exitCode !== null) return;
  const done = new Promise((r) => child.on('exit', r));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  await Promise.race([done, sleep(5000)]);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    /* gone */
  }
}

// The size of the pet's window (the largest visible window named "Nimbalo"), or null.
function petWindowSize() {
  const ids = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Nimbalo$'], { env }).stdout?.toString().split('\n').filter(Boolean) || [];
  let best = null;
  for (const id of ids) {
    const text = spawnSync('xdotool', ['getwindowgeometry', '--shell', id], { env }).stdout?.toString() || '';
    const w = Number(/WIDTH=(\d+)/.exec(text)?.[1]);
    const h = Number(/HEIGHT=(\d+)/.exec(text)?.[1]);
    if (w > 0 && h > 0 && (!best || w * h > best[0] * best[1])) best = [w, h];
  }
  return best;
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
const xvfb = start('Xvfb', [DISPLAY, '-screen', '0', '1280x800x24', '-nolisten', 'tcp']);
const results = {};
let pet = null;
let bare = null;
let server = null;
try {
  await sleep(1500);
  const renderer = spawnSync('glxinfo', ['-B'], { env }).stdout?.toString().match(/OpenGL renderer string: (.*)/);
  console.log(`display ${DISPLAY}, renderer ${renderer ? renderer[1] : 'unknown'}, ${SECONDS} s per phase, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);

  const home = path.join(work, 'home');
  fs.mkdirSync(home, { recursive: true });
  pet = start(BIN, [], { HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share'), NIMBALO_PORT: String(23000 + (Number(DISPLAY.slice(1)) % 1000)) }, path.join(work, 'pet.log'));
  await sleep(WARMUP * 1000);
  if (pet.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
  const size = petWindowSize() || [364, 413];
  console.log(`pet window ${size[0]} x ${size[1]}`);
  xdo(['mousemove', '10', '10']);
  await sleep(4000);
  results.rest = await measure(pet.pid, 'pet at rest', idle);
  results.motion = await measure(pet.pid, 'pet, pointer moving', pointerMotion);
  results.typing = await measure(pet.pid, 'pet, typing 10 keys/s', typing);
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
