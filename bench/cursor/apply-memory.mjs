// The native process's memory around the apply of a large cursor pack: the real app under Xvfb
// (BENCH_DISPLAY, default :99), a window of the benchmark's own that fetches the pack and sends
// it with the apply_cursor_pack page command, as the studio does. The pack: the 17 states at
// 128 px with 24 frames, every strip random pixels (so its PNG stays as large as its pixels),
// about 178 MB of JSON. The benchmark prints the resident (RSS) and proportional (PSS) memory of
// the native process at rest, right after each of two applies, once settled after each, and after
// the restore. Target: settled after an apply at most 30 MB above the memory at rest.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BENCH_DISPLAY, BENCH_SETTLE (seconds waited
// before a settled reading, default 15).
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { BIN, DISPLAY, sleep, start, startXvfb, stop } from '../desktop/desk.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SETTLE = Number(process.env.BENCH_SETTLE || 15);
const STATES = ['normal', 'help', 'working', 'busy', 'precision', 'text', 'handwriting', 'unavailable', 'vertical',
  'horizontal', 'diagonal1', 'diagonal2', 'move', 'alternate', 'link', 'pin', 'person'];
const SIZE = 128;
const FRAMES = 24;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// An RGBA PNG of random pixels.
function noisePng(width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const stride = width * 4 + 1;
  const raw = crypto.randomBytes(stride * height);
  for (let y = 0; y < height; y++) raw[y * stride] = 0; // filter: none
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const payload = JSON.stringify({
  packId: 'capybara', packName: '水豚噜噜', sizeId: 'custom', sizePx: SIZE, bitmapPx: SIZE,
  frameCount: FRAMES, frameDurationMs: 135,
  states: STATES.map((id) => ({
    id, winKey: 'Arrow', hotX: 4, hotY: 4,
    strip1xPng: noisePng(SIZE, SIZE * FRAMES).toString('base64'),
    strip2xPng: noisePng(2 * SIZE, 2 * SIZE * FRAMES).toString('base64'),
    framesPng: [],
  })),
});

// ---- the benchmark's server: the pack, the driver's orders and its answers ----------------------
const orders = [];
const waiting = { ready: [], done: [] };
const server = http.createServer((req, res) => {
  const cors = { 'access-control-allow-origin': '*', 'content-type': 'application/json' };
  if (req.url === '/payload.json') return res.writeHead(200, cors).end(payload);
  if (req.url === '/order') return res.writeHead(200, cors).end(JSON.stringify(orders.shift() ?? null));
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', () => {
    const kind = req.url.slice(1);
    for (const w of waiting[kind]?.splice(0) || []) w(JSON.parse(body || 'null'));
    res.writeHead(200, cors).end('null');
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;
const next = (kind, ms) =>
  Promise.race([new Promise((r) => waiting[kind].push(r)), sleep(ms).then(() => { throw new Error(`no ${kind} within ${ms / 1000} s`); })]);

const memory = (pid) => {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(text)?.[1] || 0);
  return { rss: kb('Rss'), pss: kb('Pss') };
};
const mb = (kb) => (kb / 1024).toFixed(1).padStart(7);
const rows = [];
const note = (label, pid) => {
  const m = memory(pid);
  rows.push({ label, ...m });
  console.log(`${label.padEnd(34)} RSS ${mb(m.rss)} MB   PSS ${mb(m.pss)} MB`);
  return m;
};

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-cursor-bench-'));
const pages = path.join(work, 'pages');
fs.mkdirSync(pages);
fs.copyFileSync(path.join(here, 'driver.html'), path.join(pages, 'driver.html'));
fs.writeFileSync(path.join(pages, 'bench.json'), JSON.stringify({ base }));
const home = path.join(work, 'home');
fs.mkdirSync(home);
const xvfb = await startXvfb();
let app = null;
let failed = false;
try {
  console.log(`display ${DISPLAY}, pack of ${(payload.length / 1e6).toFixed(1)} MB, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  const ready = next('ready', 90000);
  app = start(BIN, [], {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    NIMBALO_PORT: String(23000 + (Number(DISPLAY.slice(1)) % 1000)),
    GSETTINGS_BACKEND: 'memory',
    XCURSOR_THEME: 'Adwaita',
    XCURSOR_SIZE: '24',
    NIMBALO_TEST_PAGES: pages,
    NIMBALO_TEST_WINDOWS: 'updater=driver.html',
  }, path.join(work, 'app.log'));
  await ready;
  await sleep(SETTLE * 1000);
  const rest = note('at rest', app.pid);
  const settled = [];
  for (const [round, cmd] of [[1, 'apply_cursor_pack'], [2, 'apply_cursor_pack'], [3, 'restore_system_cursors']]) {
    const done = next('done', 600000);
    orders.push({ cmd });
    const result = await done;
    if (result.err) throw new Error(`${cmd} failed: ${result.err}`);
    const what = cmd === 'apply_cursor_pack' ? `apply ${round}` : 'restore';
    note(`${what}: answered after ${result.ms} ms`, app.pid);
    await sleep(SETTLE * 1000);
    if (cmd === 'apply_cursor_pack') settled.push(note(`${what}: ${SETTLE} s later`, app.pid));
    else note(`${what}: ${SETTLE} s later`, app.pid);
  }
  const worst = Math.max(...settled.map((m) => m.rss - rest.rss));
  console.log(`settled after an apply: at most ${(worst / 1024).toFixed(1)} MB above the memory at rest (target at most 30 MB)`);
} catch (err) {
  failed = true;
  console.log(`FAILED: ${err.message}`);
  const log = path.join(work, 'app.log');
  if (fs.existsSync(log)) console.log(fs.readFileSync(log, 'utf8').split('\n').slice(-20).join('\n'));
} finally {
  await stop(app);
  await stop(xvfb);
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
