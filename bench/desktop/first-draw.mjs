// First pet pixels on the desktop: how long after the app is started the pet window first shows
// the stored pet, for every built-in skin, beside a bare WebKitGTK window (bare_webview showing
// floor.html, a lit sphere on a slab) started in turns with the app in the same run, under Xvfb
// with Mesa's software rasteriser. Each skin has a home of its own, prepared by a first run that
// chose the skin through the bridge (as an agent's switch_skin does) and quit, so every measured
// start is a returning user's start with that skin stored. A window counts as drawn when more
// than 2% of its pixels are no longer clear (read with xwd); times run from the process's spawn.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BARE_WEBVIEW (default
// build/bench/bare_webview), BENCH_DISPLAY (default :99), BENCH_RUNS (starts per skin, default 3;
// medians are printed), BENCH_SKINS (comma-separated, default every built-in skin).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BARE, BIN, bridgeEndpoint, bridgeTool, DISPLAY, env, largestWindow, petWindowSize, requireBuilt, serveFloor, sleep, start, startApp, startXvfb, stop } from './desk.mjs';

const RUNS = Math.max(1, Number(process.env.BENCH_RUNS || 3));
const SKINS = (process.env.BENCH_SKINS || 'capybara,dimo,cat,doll,usagi,hellokitty,rilakkuma').split(',');
const LIMIT_MS = 60000;
const DRAWN_SHARE = 0.02;

// The share of window `id`'s pixels (every second one in each direction) that are not clear.
function drawnShare(id) {
  const dump = spawnSync('xwd', ['-id', id, '-silent'], { env, maxBuffer: 1 << 26 }).stdout;
  if (!dump || dump.length < 100) return 0;
  const header = dump.readUInt32BE(0);
  const [width, height, bits, stride, colours] = [16, 20, 44, 48, 76].map((at) => dump.readUInt32BE(at));
  const data = header + colours * 12;
  const bytes = bits / 8;
  let drawn = 0;
  let seen = 0;
  for (let y = 0; y < height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      const at = data + y * stride + x * bytes;
      if (at + 2 >= dump.length) break;
      seen++;
      if (dump[at] | dump[at + 1] | dump[at + 2]) drawn++;
    }
  }
  return seen ? drawn / seen : 0;
}

// Ms from `spawnedAt` until the largest window of `child` shows pixels; a failure quotes the
// output the child wrote to `log`.
async function firstPixels(child, spawnedAt, label, log) {
  const fail = (what) => new Error(`${label} ${what}: ${fs.existsSync(log) ? fs.readFileSync(log, 'utf8').slice(-2000) : ''}`);
  let id = null;
  while (performance.now() - spawnedAt < LIMIT_MS) {
    if (child.exitCode !== null) throw fail('ended before it drew');
    id ??= largestWindow(['--pid', String(child.pid)])?.id;
    if (id && drawnShare(id) > DRAWN_SHARE) return performance.now() - spawnedAt;
    await sleep(15);
  }
  throw fail(`drew nothing within ${LIMIT_MS} ms`);
}

// Waits until the app at `work` answers on its bridge and shows its pet window.
async function appReady(app, work) {
  const endpoint = bridgeEndpoint(path.join(work, 'home'));
  for (let i = 0; i < 300; i++) {
    if (app.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
    if (fs.existsSync(endpoint) && petWindowSize()) return;
    await sleep(100);
  }
  throw new Error('the app did not start');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

requireBuilt();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-first-draw-'));
const xvfb = await startXvfb();
const server = await serveFloor();
try {
  console.log(`display ${DISPLAY}, ${RUNS} starts each, ${os.cpus().length} cores, medians`);
  const homes = new Map();
  let size = null;
  for (const skin of SKINS) {
    const dir = path.join(work, skin);
    fs.mkdirSync(dir);
    const app = startApp(BIN, dir);
    try {
      await appReady(app, dir);
      size ??= petWindowSize();
      await bridgeTool(path.join(dir, 'home'), 'switch_skin', { skin });
      // the page stores the choice; the web engine writes its storage out within a few seconds
      await sleep(5000);
    } finally {
      await stop(app);
    }
    homes.set(skin, dir);
  }
  const url = `http://127.0.0.1:${server.address().port}/floor.html?fps=10`;
  const bare = [];
  const times = new Map(SKINS.map((skin) => [skin, []]));
  for (let i = 0; i < RUNS; i++) {
    for (const skin of SKINS) {
      // the bare window takes turns with the pets, so a change in the machine's speed moves both
      const floorLog = path.join(work, 'floor.log');
      const floorAt = performance.now();
      const floor = start(BARE, [String(size[0]), String(size[1]), url, '0', '0'], {}, floorLog);
      try {
        bare.push(await firstPixels(floor, floorAt, 'the bare window', floorLog));
      } finally {
        await stop(floor);
      }
      const appAt = performance.now();
      const app = startApp(BIN, homes.get(skin));
      try {
        times.get(skin).push(await firstPixels(app, appAt, skin, path.join(homes.get(skin), 'pet.log')));
      } finally {
        await stop(app);
      }
    }
  }
  const floor = median(bare);
  console.log(`bare WebKitGTK window: ${floor.toFixed(0)} ms (${bare.length} starts); each pet in ms and as a multiple of it (target at most 2.5)`);
  for (const [skin, ms] of times) console.log(`${skin.padEnd(11)} ${median(ms).toFixed(0).padStart(6)} ms ${(median(ms) / floor).toFixed(2).padStart(6)}x`);
} finally {
  server.close();
  await stop(xvfb);
}
