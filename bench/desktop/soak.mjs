// A long run of the desktop app under Xvfb with Mesa's software rasteriser: the control centre
// opened once, then continuous typing (10 keys a second) and pointer motion. Every sample prints
// the memory of the whole process tree and of the native process, and the CPU since the last
// sample; the run fails when the app or its first web process ended.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BENCH_DISPLAY (default :99), SOAK_MINUTES
// (default 10), SOAK_SAMPLE (seconds between samples, default 30), SOAK_WARMUP (minutes that
// growth is not counted from, default 2).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BIN, DISPLAY, HZ, openControlCentre, pointerMotion, sleep, startApp, startXvfb, stop, treeMemory, treeTicks, typing } from './desk.mjs';

const MINUTES = Number(process.env.SOAK_MINUTES || 10);
const SAMPLE = Number(process.env.SOAK_SAMPLE || 30);
const WARMUP = Number(process.env.SOAK_WARMUP || 2);

const webProcesses = (pid) => [...treeTicks(pid).values()].filter((p) => p.name.startsWith('WebKitWebProces')).map((p) => p.pid);
const mb = (kb) => (kb / 1024).toFixed(1);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-soak-'));
const xvfb = await startXvfb();
let app = null;
let failed = false;
try {
  console.log(`display ${DISPLAY}, ${MINUTES} min, a sample every ${SAMPLE} s, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  app = startApp(BIN, work);
  await sleep(20000);
  if (app.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
  const firstWeb = webProcesses(app.pid);
  console.log(`first web processes: ${firstWeb.join(' ') || 'none found'}`);
  let memory = treeMemory(app.pid);
  console.log(`pet shown: tree PSS ${mb(memory.pss)} MB, RSS ${mb(memory.rss)} MB`);

  // The control centre, opened from the pet's context menu and closed again.
  await openControlCentre(() => {
    memory = treeMemory(app.pid);
    console.log(`control centre open: tree PSS ${mb(memory.pss)} MB, RSS ${mb(memory.rss)} MB`);
  });

  const end = Date.now() + MINUTES * 60000;
  const input = Promise.all([typing(end), pointerMotion(end)]);
  const t0 = Date.now();
  let baseline = null;
  let summary = '';
  let last = treeTicks(app.pid);
  let lastAt = Date.now();
  console.log('   min  alive  first-web  tree PSS MB  tree RSS MB  native RSS MB  CPU ms/s');
  while (Date.now() < end) {
    await sleep(Math.min(SAMPLE * 1000, Math.max(0, end - Date.now())));
    const alive = app.exitCode === null;
    const web = alive ? webProcesses(app.pid) : [];
    const firstAlive = firstWeb.length > 0 && firstWeb.every((p) => web.includes(p));
    const now = treeTicks(app.pid);
    let ticks = 0;
    for (const [p, after] of now) ticks += after.ticks - (last.get(p)?.ticks || 0);
    const cpu = (ticks * 1000) / HZ / ((Date.now() - lastAt) / 1000);
    last = now;
    lastAt = Date.now();
    const tree = alive ? treeMemory(app.pid) : { pss: 0, rss: 0 };
    const native = alive ? Number(/^Rss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${app.pid}/smaps_rollup`, 'utf8'))?.[1] || 0) : 0;
    const minutes = (Date.now() - t0) / 60000;
    console.log(`${minutes.toFixed(1).padStart(6)}  ${alive ? 'yes' : 'NO '}    ${firstAlive ? 'yes' : 'NO '}        ${mb(tree.pss).padStart(8)}     ${mb(tree.rss).padStart(8)}      ${mb(native).padStart(8)}     ${cpu.toFixed(0).padStart(5)}`);
    if (!alive || !firstAlive) {
      failed = true;
      break;
    }
    if (!baseline && minutes >= WARMUP) baseline = { tree, native };
    if (baseline) {
      const growth = (a, b) => (b > 0 ? ((a - b) / b) * 100 : 0);
      summary = `growth since minute ${WARMUP}: tree PSS ${growth(tree.pss, baseline.tree.pss).toFixed(1)}%, tree RSS ${growth(tree.rss, baseline.tree.rss).toFixed(1)}%, native RSS ${growth(native, baseline.native).toFixed(1)}% (target under 5%)`;
    }
  }
  if (!failed) await input;
  if (summary) console.log(summary);
  const log = fs.readFileSync(path.join(work, 'pet.log'), 'utf8').split('\n').filter((l) => l.includes('网页进程'));
  if (log.length) console.log(`web process deaths logged:\n${log.join('\n')}`);
  console.log(failed ? 'FAILED: the app or its first web process ended' : 'the app and its first web process lived through the run');
} finally {
  await stop(app);
  await stop(xvfb);
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
