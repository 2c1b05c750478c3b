// CPU of the whole desktop app (native process, web and network processes) under Xvfb with
// Mesa's software rasteriser, beside a floor measured in the same run: a bare WebKitGTK window of
// the pet window's size drawing a simple three.js scene at 10 and at 40 frames a second.
// App and floor take turns within each phase (the floor stopped while the app is measured, the
// app at rest while the floor is), so a change in the machine's speed during the run moves both
// alike; memory is compared with the 10 fps floor running alone.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BARE_WEBVIEW (default
// build/bench/bare_webview), BENCH_DISPLAY (default :99), BENCH_SECONDS (each phase, default 30),
// BENCH_WARMUP (seconds after start, default 20).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BARE, BIN, bridgeTool, DISPLAY, idle, openControlCentre, petWindowSize, pointerMotion, requireBuilt, serveFloor, sleep, start, startApp, startXvfb, stop, summary, ticksDuring, treeMemory, treeTicks, typing, xdo } from './desk.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const WARMUP = Number(process.env.BENCH_WARMUP || 20);

const SLICES = 3;
const AGENT_STATES = ['working', 'waiting', 'done'];

function signalTree(pid, signal) {
  for (const p of treeTicks(pid).keys()) {
    try {
      process.kill(p, signal);
    } catch {
      /* ended meanwhile */
    }
  }
}

// The app under `during` and `floor` at its own pace, in SLICES turns each; every floor is
// stopped before and after.
async function compare(label, during, appPid, floor) {
  const app = [];
  const base = [];
  for (let i = 0; i < SLICES; i++) {
    if (i > 0) signalTree(floor.child.pid, 'SIGSTOP');
    app.push(await ticksDuring(appPid, during, SECONDS / SLICES));
    signalTree(floor.child.pid, 'SIGCONT');
    await sleep(2000);
    base.push(await ticksDuring(floor.child.pid, idle, SECONDS / SLICES));
  }
  signalTree(floor.child.pid, 'SIGSTOP');
  return { app: summary(label, app), floor: summary(`  ${floor.label}`, base) };
}

// ---- run ------------------------------------------------------------------------------------------

requireBuilt();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-desktop-bench-'));
const xvfb = await startXvfb();
const results = {};
let pet = null;
const floors = [];
let server = null;
try {
  console.log(`display ${DISPLAY}, ${SECONDS} s per phase, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);

  pet = startApp(BIN, work);
  await sleep(WARMUP * 1000);
  if (pet.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
  const size = petWindowSize() || [364, 413];
  console.log(`pet window ${size[0]} x ${size[1]}`);

  // The floors sit side by side at the screen's top left, clear of the pet's window.
  server = await serveFloor();
  const url = (fps) => `http://127.0.0.1:${server.address().port}/floor.html?fps=${fps}`;
  const startFloor = async (fps, x) => {
    const log = path.join(work, `floor-${fps}.log`);
    const child = start(BARE, [String(size[0]), String(size[1]), url(fps), String(x), '0'], {}, log);
    floors.push(child);
    await sleep(8000);
    if (child.exitCode !== null) throw new Error(`the bare window ended early: ${fs.readFileSync(log, 'utf8')}`);
    return { child, label: `floor: bare window ${fps} fps` };
  };
  const floor = { 10: await startFloor(10, 0) };
  signalTree(floor[10].child.pid, 'SIGSTOP');
  floor[40] = await startFloor(40, size[0] + 20);
  signalTree(floor[40].child.pid, 'SIGSTOP');
  xdo(['mousemove', '10', '10']);
  await sleep(4000);
  results.rest = await compare('pet at rest', idle, pet.pid, floor[10]);
  results.motion = await compare('pet, pointer moving', pointerMotion, pet.pid, floor[40]);
  results.typing = await compare('pet, typing 10 keys/s', typing, pet.pid, floor[40]);
  // An agent reports its state as over MCP, and nobody touches anything: each state is measured
  // once the pet has answered it (a celebration, stars, the done bubble).
  await xdo(['mousemove', '10', '10']);
  for (const state of AGENT_STATES) {
    await bridgeTool(path.join(work, 'home'), 'set_ai_progress', { id: 'claude', name: 'Claude Code', state, detail: 'Refactor the parser' });
    await sleep(8000);
    results[state] = await compare(`pet, an agent ${state}`, idle, pet.pid, floor[10]);
  }
  await bridgeTool(path.join(work, 'home'), 'set_ai_progress', { id: 'claude', state: 'idle' });
  // Memory is weighed with no other WebKit process beside: they would share the libraries' pages.
  for (const f of floors.splice(0)) {
    signalTree(f.pid, 'SIGCONT');
    await stop(f);
  }

  if (!(await openControlCentre())) throw new Error('the pet window was not found');
  const end = Date.now() + SECONDS * 1000;
  // The web process's memory saws under input (the script engine gives back its garbage in
  // bursts), so the phase is sampled as well as read at its end.
  const samples = [];
  const sampling = (async () => {
    while (Date.now() < end) {
      samples.push(treeMemory(pet.pid).pss);
      await sleep(2000);
    }
  })();
  await Promise.all([typing(end), pointerMotion(end), sampling]);
  results.memory = treeMemory(pet.pid).pss;
  samples.sort((a, b) => a - b);
  const mb = (kb) => (kb / 1024).toFixed(0);
  console.log(`control centre opened and closed, then ${SECONDS} s of typing and pointer motion: tree PSS ${mb(results.memory)} MB (during the phase: ${mb(samples[0])} to ${mb(samples.at(-1))}, median ${mb(samples[samples.length >> 1])})`);
  await stop(pet);
  pet = null;
  results.floorMemory = treeMemory((await startFloor(10, 0)).child.pid).pss;
  console.log(`floor: bare window 10 fps, alone: tree PSS ${(results.floorMemory / 1024).toFixed(0)} MB`);

  const ratio = (phase) => (results[phase].floor > 0 ? results[phase].app / results[phase].floor : NaN);
  console.log(`rest   / floor 10 fps: ${ratio('rest').toFixed(2)}x (target at most 2)`);
  console.log(`motion / floor 40 fps: ${ratio('motion').toFixed(2)}x (target at most 1.5)`);
  console.log(`typing / floor 40 fps: ${ratio('typing').toFixed(2)}x (target at most 1.5)`);
  for (const state of AGENT_STATES) console.log(`agent ${state.padEnd(7)} / floor 10 fps: ${ratio(state).toFixed(2)}x (target at most 2)`);
  console.log(`memory (tree PSS) after the control centre / floor 10 fps: ${(results.memory / results.floorMemory).toFixed(2)}x (target at most 1.3)`);
  const log = fs.readFileSync(path.join(work, 'pet.log'), 'utf8');
  const software = log.split('\n').find((l) => l.includes('software rendering'));
  if (software) console.log(`pet log: ${software.trim()}`);
} finally {
  await stop(pet);
  for (const f of floors) {
    signalTree(f.pid, 'SIGCONT');
    await stop(f);
  }
  server?.close();
  await stop(xvfb);
  fs.rmSync(work, { recursive: true, force: true });
}
