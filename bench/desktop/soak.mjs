// A user's working day, compressed into SOAK_MINUTES: the desktop app under Xvfb with Mesa's
// software rasteriser (a window manager and a compositor when openbox and picom are installed),
// typing in bursts with pauses, pointer motion and clicks, three agents cycling through working,
// waiting and done in growing logs and the custom status file, bubbles, an MCP client's calls, a
// poller of the bridge's state, the overlay page in Chromium reopened every 5 minutes, and the
// control centre, a widget and the report card opened and closed every 10 minutes (day.mjs).
//
// Every SOAK_SAMPLE seconds it samples each process of the app (native, the web process the pet
// and most windows share, network, and the web processes of windows with one of their own while
// they are open) and the overlay's Chromium: RSS, PSS, anonymous memory, CPU, threads and
// descriptors; and it times a fixed piece of work on its own cores ("probe", the machine's own
// speed). At the end it prints the growth after the warm-up, the slope per hour over the run and
// over its last hour, the CPU of the last 10 minutes against minutes 10 to 20, also against the
// probe's (soak-figures.mjs), and writes samples.csv, a plot (plot.svg and plot.png) and the
// app's log (pet.log) to SOAK_OUT. Then it measures the app at the end of its day against a fresh
// one at the same moment (fresh.mjs): the machine's load drifts over hours, and only this tells
// the CPU the day left in the app from the machine's.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BENCH_DISPLAY (default :99), SOAK_MINUTES
// (default 120), SOAK_SAMPLE (default 30), SOAK_WARMUP (minutes not counted, default 10),
// SOAK_OUT (default a new folder in the temporary folder), SOAK_SCREEN (default 1920x1080),
// SOAK_PARTS (the parts of the day to run, comma-separated; default all of them),
// SOAK_FRESH_DISPLAY (the fresh app's X display, default BENCH_DISPLAY + 100; "none" skips that
// comparison).
// SIGUSR1 ends the run early with the figures of what ran.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { appEnv, BIN, DISPLAY, HZ, openControlCentre, sleep, start, startApp, startXvfb, stop, treeTicks } from './desk.mjs';
import { agentsThroughFiles, appWindows, bubbles, endpoint, mcpAgent, mcpAgentIdle, overlay, pointerDay, pollState, tally, typingBursts, windows } from './day.mjs';
import { againstFresh } from './fresh.mjs';
import { plot } from './plot.mjs';
import { printFigures } from './soak-figures.mjs';

const MINUTES = Number(process.env.SOAK_MINUTES || 120);
const SAMPLE = Number(process.env.SOAK_SAMPLE || 30);
const WARMUP = Number(process.env.SOAK_WARMUP || 10);
const OUT = process.env.SOAK_OUT || fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-soak-out-'));
fs.mkdirSync(OUT, { recursive: true });
const FRESH_DISPLAY = process.env.SOAK_FRESH_DISPLAY || `:${Number(DISPLAY.slice(1)) + 100}`;

const have = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;
// An X server on `display` with a window manager and a compositor when they are installed.
async function desktop(display) {
  const children = [await startXvfb(process.env.SOAK_SCREEN || '1920x1080', display)];
  for (const cmd of ['openbox', 'picom']) if (have(cmd)) children.push(start(cmd, [], { DISPLAY: display }));
  return children;
}

// The app's processes; "windows" are the web processes of windows that have their own (the
// report card's), which end with their window and so count in the app's sum only.
const APP_CLASSES = ['native', 'web', 'windows', 'network', 'other'];
// `sharedWeb`: the web processes there at the start of the day, null before they are known.
const classOf = (p, appPid, sharedWeb) => {
  if (p.pid === appPid) return 'native';
  if (p.name.startsWith('WebKitWebProces')) return !sharedWeb || sharedWeb.includes(p.pid) ? 'web' : 'windows';
  return p.name.startsWith('WebKitNetworkP') ? 'network' : 'other';
};

function readProcess(pid) {
  const out = { rss: 0, pss: 0, anon: 0, threads: 0, fds: 0 };
  try {
    const roll = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    for (const [key, re] of [['rss', /^Rss:\s+(\d+)/m], ['pss', /^Pss:\s+(\d+)/m], ['anon', /^Anonymous:\s+(\d+)/m]]) out[key] = Number(re.exec(roll)?.[1] || 0);
    out.threads = Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] || 0);
    out.fds = fs.readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    /* ended meanwhile */
  }
  return out;
}

// One sample of the app's tree and the overlay's: per class, the sums over its processes, and the
// CPU ticks of each process so far.
function sample(appPid, overlayPid, sharedWeb = null) {
  const byClass = {};
  const add = (cls, p) => {
    const c = (byClass[cls] ||= { rss: 0, pss: 0, anon: 0, threads: 0, fds: 0, ticks: new Map(), pids: [] });
    const m = readProcess(p.pid);
    for (const k of ['rss', 'pss', 'anon', 'threads', 'fds']) c[k] += m[k];
    c.ticks.set(p.pid, p.ticks);
    c.pids.push(p.pid);
  };
  for (const p of treeTicks(appPid).values()) add(classOf(p, appPid, sharedWeb), p);
  if (overlayPid) for (const p of treeTicks(overlayPid).values()) add('overlay', p);
  return byClass;
}

// The CPU time of a fixed piece of work (filling and sorting 2 MB of numbers) on the soak's cores:
// what the machine's own speed does over the day (its other guests, the caches the day's other
// programs share), which moves the app's CPU alike.
const PROBE = new Float64Array(1 << 18);
function probe() {
  const t = process.cpuUsage();
  let s = 1;
  for (let i = 0; i < PROBE.length; i++) PROBE[i] = s = (s * 16807) % 2147483647;
  PROBE.sort();
  const d = process.cpuUsage(t);
  return (d.user + d.system) / 1000;
}

const mb = (kb) => (kb / 1024).toFixed(1);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-soak-'));
const children = [];
let app = null;
let failed = '';
const rows = [];
try {
  children.push(...(await desktop(DISPLAY)));
  console.log(`display ${DISPLAY}, ${MINUTES} min, a sample every ${SAMPLE} s, warm-up ${WARMUP} min, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}, window manager ${have('openbox') ? 'openbox' : 'none'}, compositor ${have('picom') ? 'picom' : 'none'}`);
  console.log(`output in ${OUT}`);
  app = startApp(BIN, work);
  const home = path.join(work, 'home');
  for (let i = 0; i < 120 && !fs.existsSync(path.join(home, '.config/nimbalo/bridge/obs.key')); i++) await sleep(500);
  endpoint(home);
  await sleep(10000);
  if (app.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
  // the control centre's first opening loads its page: once before the day, as a user looks first
  await openControlCentre();

  const end = Date.now() + MINUTES * 60000;
  let overlayPid = 0;
  const log = (text) => console.log(`        ${text}`);
  const parts = {
    typing: () => typingBursts(end),
    pointer: () => pointerDay(end),
    agents: () => agentsThroughFiles(home, end),
    poll: () => pollState(home, end),
    bubbles: () => bubbles(home, end),
    mcp: () => mcpAgent(BIN, { ...process.env, ...appEnv(work), DISPLAY: '' }, end),
    overlay: () => overlay(home, end, 5 * 60000, (pid) => (overlayPid = pid)),
    windows: () => sleep(60000).then(() => windows(end, 10 * 60000, log)),
  };
  const chosen = process.env.SOAK_PARTS ? process.env.SOAK_PARTS.split(',') : Object.keys(parts);
  for (const name of chosen) if (!parts[name]) throw new Error(`no part "${name}" (parts: ${Object.keys(parts).join(', ')})`);
  const day = Promise.allSettled(chosen.map((name) => parts[name]()));

  // SIGUSR1 ends the day at once, with the figures of what ran so far
  let stoppedEarly = false;
  let wake = () => {};
  process.on('SIGUSR1', () => {
    stoppedEarly = true;
    wake();
  });
  const t0 = Date.now();
  let last = sample(app.pid, overlayPid);
  let lastAt = Date.now();
  const firstWeb = last.web?.pids || [];
  console.log(`first web processes: ${firstWeb.join(' ') || 'none found'}; windows: ${Object.keys(appWindows()).join(', ')}`);
  console.log('   min  app RSS  native RSS/anon   web RSS/anon  win RSS   net RSS  app PSS  app CPU  overlay RSS  overlay CPU  threads  fds');
  let nextTally = 10;
  while (Date.now() < end && !stoppedEarly) {
    await Promise.race([sleep(Math.min(SAMPLE * 1000, Math.max(0, end - Date.now()))), new Promise((r) => (wake = r))]);
    if (stoppedEarly) break;
    if (app.exitCode !== null) {
      failed = `the app ended (status ${app.exitCode})`;
      break;
    }
    const now = sample(app.pid, overlayPid, firstWeb.length ? firstWeb : null);
    const seconds = (Date.now() - lastAt) / 1000;
    const minute = (Date.now() - t0) / 60000;
    const row = { minute };
    for (const cls of [...APP_CLASSES, 'overlay']) {
      const c = now[cls];
      if (!c) continue;
      // a process that started since the last sample spent all its ticks in between
      let ticks = 0;
      for (const [pid, t] of c.ticks) ticks += t - (last[cls]?.ticks.get(pid) ?? 0);
      row[cls] = { ...c, cpu: (ticks * 1000) / HZ / seconds };
    }
    row.probe = { rss: 0, pss: 0, anon: 0, cpu: probe(), threads: 0, fds: 0 };
    const appKeys = APP_CLASSES.filter((k) => row[k]);
    row.app = Object.fromEntries(['rss', 'pss', 'anon', 'cpu', 'threads', 'fds'].map((k) => [k, appKeys.reduce((s, cls) => s + row[cls][k], 0)]));
    rows.push(row);
    last = now;
    lastAt = Date.now();
    const g = (cls, k) => row[cls]?.[k] ?? 0;
    console.log(
      `${minute.toFixed(1).padStart(6)} ${mb(g('app', 'rss')).padStart(8)}  ${mb(g('native', 'rss')).padStart(7)}/${mb(g('native', 'anon')).padStart(6)}  ${mb(g('web', 'rss')).padStart(7)}/${mb(g('web', 'anon')).padStart(6)}  ${mb(g('windows', 'rss')).padStart(7)}  ${mb(g('network', 'rss')).padStart(7)}  ${mb(g('app', 'pss')).padStart(7)}  ${g('app', 'cpu').toFixed(0).padStart(7)}  ${mb(g('overlay', 'rss')).padStart(11)}  ${g('overlay', 'cpu').toFixed(0).padStart(11)}  ${String(g('app', 'threads')).padStart(7)}  ${String(g('app', 'fds')).padStart(4)}`,
    );
    const web = now.web?.pids || [];
    if (firstWeb.length && !firstWeb.every((p) => web.includes(p))) {
      failed = 'the first web process ended';
      break;
    }
    if (minute >= nextTally) {
      nextTally += 10;
      log(Object.entries(tally).map(([k, t]) => `${k} ${t.done}${t.failed ? ` (${t.failed} failed: ${t.lastError})` : ''}`).join('; '));
    }
  }
  if (stoppedEarly) console.log('stopped early (SIGUSR1)');
  else if (!failed) {
    for (const r of await day) if (r.status === 'rejected') console.log(`a part of the day stopped: ${String(r.reason?.stack || r.reason).split('\n').slice(0, 3).join(' ')}`);
  }

  // samples.csv: a row per sample and class
  const csv = ['minute,class,rss_kb,pss_kb,anon_kb,cpu_ms_per_s,threads,fds'];
  for (const r of rows) for (const cls of ['app', ...APP_CLASSES, 'overlay', 'probe']) if (r[cls]) csv.push([r.minute.toFixed(2), cls, r[cls].rss, r[cls].pss, r[cls].anon, r[cls].cpu.toFixed(1), r[cls].threads, r[cls].fds].join(','));
  fs.writeFileSync(path.join(OUT, 'samples.csv'), `${csv.join('\n')}\n`);

  printFigures(rows, WARMUP);
  console.log(`\n${Object.entries(tally).map(([k, t]) => `${k} ${t.done}${t.failed ? ` (${t.failed} failed: ${t.lastError})` : ''}`).join('; ')}`);
  if (rows.length) await plot(rows, OUT);
  if (!failed && !stoppedEarly && FRESH_DISPLAY !== 'none') {
    const freshWork = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-soak-fresh-'));
    try {
      await againstFresh({ bin: BIN, aged: { pid: app.pid, home, display: DISPLAY }, display: FRESH_DISPLAY, desktop, sameState: mcpAgentIdle, work: freshWork, out: OUT });
    } finally {
      fs.rmSync(freshWork, { recursive: true, force: true });
    }
  }
  const deaths = fs.readFileSync(path.join(work, 'pet.log'), 'utf8').split('\n').filter((l) => l.includes('网页进程'));
  if (deaths.length) console.log(`web process deaths logged:\n${deaths.join('\n')}`);
  console.log(failed ? `FAILED: ${failed}` : 'the app and its first web process lived through the run');
} catch (e) {
  failed = String(e.stack || e);
  console.log(`FAILED: ${failed}`);
} finally {
  await stop(app);
  for (const c of children.reverse()) await stop(c);
  fs.copyFileSync(path.join(work, 'pet.log'), path.join(OUT, 'pet.log'));
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
