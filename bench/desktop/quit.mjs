// How long quitting takes: the app under Xvfb with Mesa, started with a fresh home, left to settle,
// then Ctrl+Shift+Q through xdotool; the time from sending the key to the app's process being
// reaped, and its exit code. Two series: the app at rest, and the app while its update check
// waits on a server that takes the connection and never answers (the mirror route,
// NIMBALO_UPDATE_MIRROR, pointed at one on loopback), as on a network that drops the packets.
// The orderly exit is forced 700 ms after the request, so every run should end within that and
// the time the key takes to arrive.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BENCH_DISPLAY (default :99), BENCH_RUNS
// (each series, default 10), BENCH_WARMUP (seconds after start, default 12: the update check has
// begun by then).
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { BIN, DISPLAY, petWindow, sleep, startApp, startXvfb, stop, xdo } from './desk.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 10);
const WARMUP = Number(process.env.BENCH_WARMUP || 12);

// A loopback server that takes every connection and never writes; resolves to it.
function silentServer() {
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
    s.on('close', () => sockets.delete(s));
  });
  server.closeAll = () => {
    for (const s of sockets) s.destroy();
    server.close();
  };
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// One start, settle and quit; the milliseconds from the key to the process reaped.
async function quitOnce(extraEnv) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-quit-bench-'));
  let pet = null;
  try {
    pet = startApp(BIN, work, extraEnv);
    const exited = new Promise((resolve) => pet.on('exit', (code, signal) => resolve({ code, signal, at: performance.now() })));
    await sleep(WARMUP * 1000);
    if (pet.exitCode !== null || !petWindow()) throw new Error(`the app is not showing its pet: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
    const sent = performance.now();
    await xdo(['key', 'ctrl+shift+q']);
    const end = await Promise.race([exited, sleep(10000).then(() => null)]);
    if (!end) throw new Error('the app did not end within 10 s of the quit shortcut');
    pet = null;
    return { ms: end.at - sent, code: end.code, signal: end.signal };
  } finally {
    await stop(pet);
    fs.rmSync(work, { recursive: true, force: true });
  }
}

async function series(label, extraEnv) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await quitOnce(extraEnv);
    times.push(r.ms);
    console.log(`${label}, run ${String(i + 1).padStart(2)}: ${r.ms.toFixed(0).padStart(5)} ms, exit code ${r.code}${r.signal ? `, signal ${r.signal}` : ''}`);
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`${label}: quit shortcut to process reaped: median ${sorted[sorted.length >> 1].toFixed(0)} ms, lowest ${sorted[0].toFixed(0)}, highest ${sorted.at(-1).toFixed(0)} (the exit is forced at 700 ms)`);
}

if (!fs.existsSync(BIN)) {
  console.error(`missing ${BIN} (build first)`);
  process.exit(2);
}
const xvfb = await startXvfb();
const silent = await silentServer();
try {
  console.log(`display ${DISPLAY}, ${RUNS} runs a series, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  await series('at rest', {});
  await series('update check waiting', { NIMBALO_UPDATE_MIRROR: `https://127.0.0.1:${silent.address().port}/` });
} finally {
  silent.closeAll();
  await stop(xvfb);
}
