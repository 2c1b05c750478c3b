// Shared by the desktop benchmarks: process trees of /proc, X input through xdotool, and the
// processes a run starts. BENCH_DISPLAY (default :99) is the X server they talk to.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const DISPLAY = process.env.BENCH_DISPLAY || ':99';
// The app under test and the bare web view of the floor (NIMBALO_BIN, BARE_WEBVIEW).
export const BIN = path.resolve(process.env.NIMBALO_BIN || path.join(root, 'build/nimbalo'));
export const BARE = path.resolve(process.env.BARE_WEBVIEW || path.join(root, 'build/bench/bare_webview'));
export const env = { ...process.env, DISPLAY };
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// clock ticks per second of /proc/<pid>/stat
export const HZ = Number(spawnSync('getconf', ['CLK_TCK']).stdout?.toString().trim()) || 100;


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
export function treeTicks(pid) {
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

// CPU ticks of the tree at `pid`, by process name, while `during` runs for `seconds`.
export async function ticksDuring(pid, during, seconds) {
  const a = treeTicks(pid);
  const t0 = Date.now();
  await during(t0 + seconds * 1000);
  const b = treeTicks(pid);
  const byName = {};
  for (const [p, after] of b) {
    const before = a.get(p);
    byName[after.name] = (byName[after.name] || 0) + after.ticks - (before ? before.ticks : 0);
  }
  return { byName, wall: (Date.now() - t0) / 1000 };
}

// Prints one line for the slices of one phase: CPU ms per wall-clock second of the tree, the share
// of each process; returns the ms per second.
export function summary(label, slices) {
  const byName = {};
  let wall = 0;
  for (const s of slices) {
    wall += s.wall;
    for (const [n, t] of Object.entries(s.byName)) byName[n] = (byName[n] || 0) + t;
  }
  const ms = (ticks) => (ticks * 1000) / HZ / wall;
  const msPerS = ms(Object.values(byName).reduce((a, b) => a + b, 0));
  const parts = Object.entries(byName)
    .filter(([, t]) => t > 0)
    .sort((x, y) => y[1] - x[1])
    .map(([n, t]) => `${n} ${ms(t).toFixed(0)}`)
    .join(', ');
  console.log(`${label.padEnd(30)} ${msPerS.toFixed(1).padStart(7)} ms/s (${(msPerS / 10).toFixed(1)}% of a core)   [${parts}]`);
  return msPerS;
}

// ---- X input --------------------------------------------------------------------------------------

export function xdo(args, display = DISPLAY) {
  return new Promise((resolve) => {
    const p = spawn('xdotool', args, { env: { ...env, DISPLAY: display }, stdio: 'ignore' });
    p.on('exit', resolve);
    p.on('error', resolve);
  });
}

// The whole screen of `display` into the PNG `file`.
export function screenshot(file, display = DISPLAY) {
  spawnSync('import', ['-window', 'root', file], { env: { ...env, DISPLAY: display } });
}

// Pointer motion in a circle over the lower right quarter, 50 moves a second, until `end`.
export async function pointerMotion(end, display = DISPLAY) {
  let i = 0;
  while (Date.now() < end) {
    const args = [];
    for (let k = 0; k < 100; k++, i++) {
      const a = i / 40;
      args.push('mousemove', String(Math.round(900 + 250 * Math.cos(a))), String(Math.round(550 + 180 * Math.sin(a))), 'sleep', '0.02');
    }
    await xdo(args, display);
  }
}

// Typing at 10 keys a second until `end`.
export async function typing(end, display = DISPLAY) {
  const keys = 'the quick brown fox jumps over the lazy dog'.split('').map((c) => (c === ' ' ? 'space' : c));
  let i = 0;
  while (Date.now() < end) {
    const args = [];
    for (let k = 0; k < 20; k++, i++) args.push('key', keys[i % keys.length], 'sleep', '0.1');
    await xdo(args, display);
  }
}

export const idle = (end) => sleep(Math.max(0, end - Date.now()));

// ---- processes ------------------------------------------------------------------------------------

export function start(cmd, args, extraEnv = {}, log = null) {
  const out = log ? fs.openSync(log, 'w') : 'ignore';
  return spawn(cmd, args, { env: { ...env, ...extraEnv }, stdio: ['ignore', out, out], detached: true });
}

// Xvfb on `display` (a screen of `size`), once it answers: an app started before would run
// without a display.
export async function startXvfb(size = '1280x800', display = DISPLAY) {
  const xvfb = start('Xvfb', [display, '-screen', '0', `${size}x24`, '-nolisten', 'tcp', '-noreset']);
  for (let i = 0; i < 100; i++) {
    if (xvfb.exitCode !== null) throw new Error(`Xvfb ${display} ended (is the display taken?)`);
    if (spawnSync('xdotool', ['getdisplaygeometry'], { env: { ...env, DISPLAY: display }, stdio: 'ignore' }).status === 0) return xvfb;
    await sleep(200);
  }
  await stop(xvfb);
  throw new Error(`Xvfb ${display} did not answer`);
}

export async function stop(child) {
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

// The largest visible window that `xdotool search` finds for `query` (['--pid', pid], say): its
// id, top-left corner and size, or null.
export function largestWindow(query) {
  const ids = spawnSync('xdotool', ['search', '--onlyvisible', ...query], { env }).stdout?.toString().split('\n').filter(Boolean) || [];
  let best = null;
  for (const id of ids) {
    const text = spawnSync('xdotool', ['getwindowgeometry', '--shell', id], { env }).stdout?.toString() || '';
    const [x, y, width, height] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) => Number(new RegExp(`^${k}=(\\d+)`, 'm').exec(text)?.[1]));
    if (width > 0 && height > 0 && (!best || width * height > best.width * best.height)) best = { id, x, y, width, height };
  }
  return best;
}

const PET_WINDOW = ['--name', '^Nimbalo$'];

// The pet's window (the largest visible window named "Nimbalo"): its id, top-left corner and
// size, or null.
export const petWindow = () => largestWindow(PET_WINDOW);

// The size of the pet's window, or null.
export function petWindowSize() {
  const win = petWindow();
  return win && [win.width, win.height];
}

// A point on the pet's body in its window `win` (the pet stands at the bottom centre of a stage of
// 560 × 520 scaled to the window).
export function petPoint(win) {
  const s = Math.min(win.width / 560, win.height / 520);
  return [Math.round(win.x + (win.width - 560 * s) / 2 + 276 * s), Math.round(win.y + Math.max(win.height - 520 * s, 0) + 300 * s)];
}

// Opens the control centre from a right click on the pet, waits for it, and closes it again.
// `whileOpen` runs while it shows. False when the pet window was not found.
export async function openControlCentre(whileOpen = () => {}) {
  // a search while other windows are being destroyed (the floors, just stopped) can come back
  // empty: look again for a while
  let win = petWindow();
  for (let i = 0; i < 20 && !win; i++) {
    await sleep(500);
    win = petWindow();
  }
  if (!win) return false;
  await xdo(['mousemove', ...petPoint(win).map(String), 'click', '3']);
  await sleep(8000);
  await whileOpen();
  await xdo(['key', 'Escape']);
  await xdo(['mousemove', '10', '10', 'click', '1']);
  await sleep(3000);
  return true;
}

// Proportional and resident memory (kB) of `pid` and every descendant.
export function treeMemory(pid) {
  let pss = 0;
  let rss = 0;
  for (const p of treeTicks(pid).keys()) {
    try {
      const text = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] || 0);
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)?.[1] || 0);
    } catch {
      /* ended meanwhile */
    }
  }
  return { pss, rss };
}

// The app with the home under `work` (made when missing) on `display`, its output in
// work/pet.log.
export function startApp(bin, work, extraEnv = {}, display = DISPLAY) {
  return start(bin, [], { DISPLAY: display, ...appEnv(work, display), ...extraEnv }, path.join(work, 'pet.log'));
}

// The environment of the app with the home under `work` (made when missing): its home folders and
// the bridge's port, one per display.
export function appEnv(work, display = DISPLAY) {
  const home = path.join(work, 'home');
  fs.mkdirSync(home, { recursive: true });
  return {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    NIMBALO_PORT: String(23000 + (Number(display.slice(1)) % 1000)),
  };
}

// The file in which the app with the home `home` publishes its bridge's port and token.
export const bridgeEndpoint = (home) => path.join(home, '.config/nimbalo/bridge/mcp.json');

// Calls a tool of the app's bridge as an agent would (its port and token from the endpoint file
// under `home`); resolves to the parsed answer.
export function bridgeTool(home, tool, args) {
  const { port, token } = JSON.parse(fs.readFileSync(bridgeEndpoint(home), 'utf8'));
  const body = JSON.stringify({ tool, args });
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, path: '/api/mcp', method: 'POST', headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' } },
      (res) => {
        let text = '';
        res.on('data', (c) => (text += c));
        res.on('end', () => (res.statusCode === 200 ? resolve(JSON.parse(text)) : reject(new Error(`${tool}: ${res.statusCode} ${text}`))));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

// Ends the run (status 2) unless the app, the bare web view and three.js are built.
export function requireBuilt() {
  for (const f of [BIN, BARE, path.join(root, 'web/vendor/three.module.js')]) {
    if (!fs.existsSync(f)) {
      console.error(`missing ${f} (build first)`);
      process.exit(2);
    }
  }
}

// A loopback server for the floor's page (floor.html and three.js); resolves to the server.
export function serveFloor() {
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
