// The two desktop widgets in the real binary on an X server of its own (Xvfb), opened through the
// commands behind the tray's widget entries: "双卡片同屏显示" pins both to their corners and stores
// the positions, "关闭全部桌面卡片" closes them, and each entry reopens its widget where it was.
// A window of the suite's own (cursor-pages/driver.html) sends the commands. The widget windows
// are transparent: what they show is read back from the window itself (its own 32-bit pixels hold
// the page's picture with or without a compositor).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startCollector } from './support/collector.js';
import { have, startXvfb, appEnv } from './support/xvfb.js';
import { removeWorkDir } from './support/work-dir.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = path.join(root, 'build/nimbalo');
const DRIVER = 'updater'; // a label the grants know and that nothing opens on its own
const QUOTA = 'Nimbalo · AI 额度与桌面卡片';
const ZOMA = 'Nimbalo · 今日战况桌面小组件';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const x = have('xdotool') && have('import') && have('convert') ? await startXvfb('1280x800x24') : null;
const skip = x ? false : 'no X server with xdotool here';
let collector;
let work;

before(async () => {
  if (!x) return;
  collector = await startCollector();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-widgets-'));
  const pages = path.join(work, 'pages');
  fs.mkdirSync(path.join(work, 'home'));
  fs.mkdirSync(pages);
  fs.copyFileSync(path.join(root, 'tests/e2e/cursor-pages/driver.html'), path.join(pages, 'driver.html'));
  fs.copyFileSync(path.join(root, 'tests/e2e/gtk-pages/harness.js'), path.join(pages, 'harness.js'));
  fs.writeFileSync(
    path.join(pages, 'report.json'),
    JSON.stringify({ report: `${collector.base}/report`, orders: `${collector.base}/orders` }),
  );
});

after(async () => {
  await collector?.close();
  if (x) x.proc.kill('SIGTERM');
  await removeWorkDir(work);
});

function xdo(...args) {
  return spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8' });
}

// The id of the visible window named exactly `name`, or ''.
function windowId(name) {
  const found = xdo('search', '--onlyvisible', '--name', `^${name}$`);
  return found.status === 0 ? found.stdout.trim().split('\n').at(-1) : '';
}

// The geometry of the visible window named exactly `name`, or null.
function windowGeometry(name) {
  const id = windowId(name);
  if (!id) return null;
  const v = Object.fromEntries(xdo('getwindowgeometry', '--shell', id).stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
}

async function until(what, check, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

// The spread of the grey levels in a screen rectangle: 0 for a flat area.
function spread(file, r) {
  const out = spawnSync('convert', [file, '-crop', `${r.w}x${r.h}+${r.x}+${r.y}`, '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' });
  return Number(out.stdout.trim());
}

async function order(o) {
  const from = collector.reports.length;
  collector.order(DRIVER, o);
  return (await collector.wait(DRIVER, `done:${o.do}`, from, 60000)).data;
}

test('both widgets open pinned in their corners, close together and reopen where they were', { skip, timeout: 240000 }, async () => {
  const home = path.join(work, 'home');
  const env = appEnv(x, home, { NIMBALO_TEST_PAGES: path.join(work, 'pages'), NIMBALO_TEST_WINDOWS: `${DRIVER}=driver.html` });
  const app = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  app.stdout.on('data', (d) => (output += d));
  app.stderr.on('data', (d) => (output += d));
  const shot = path.join(work, 'screen.png');
  try {
    await collector.wait(DRIVER, 'ready', 0, 60000);

    // "双卡片同屏显示"
    assert.deepEqual(await order({ do: 'invoke', cmd: 'open_both_desktop_widgets' }), { ok: null });
    const quota = await until('the quota widget', () => windowGeometry(QUOTA));
    const zoma = await until('the daily-usage widget', () => windowGeometry(ZOMA));
    // no panel under plain Xvfb: the work area is the whole 1280 x 800 screen
    assert.deepEqual(quota, { x: 1280 - 420 - 2, y: 2, w: 420, h: 544 });
    assert.deepEqual(zoma, { x: 16, y: 800 - 324 - 24, w: 412, h: 324 });
    const prefs = JSON.parse(fs.readFileSync(path.join(home, '.nimbalo/zoma-widget.json'), 'utf8'));
    assert.deepEqual([prefs.always_on_top, prefs.x, prefs.y], [false, 16, 452]);
    const store = JSON.parse(fs.readFileSync(path.join(home, '.config/nimbalo/ai-quotas.json'), 'utf8'));
    assert.deepEqual([store.widget.always_on_top, store.widget.x, store.widget.y], [false, 858, 2]);

    // both pages draw their cards (no compositor here, so the windows are opaque)
    await until('both pages drawn', () => {
      spawnSync('import', ['-window', 'root', shot], { env });
      return spread(shot, { x: quota.x + 30, y: quota.y + 30, w: 360, h: 200 }) > 0.05 &&
        spread(shot, { x: zoma.x + 30, y: zoma.y + 30, w: 340, h: 220 }) > 0.05;
    }, 60000);
    fs.copyFileSync(shot, path.join(os.tmpdir(), 'nimbalo-widgets-xvfb.png'));

    // "关闭全部桌面卡片"
    assert.deepEqual(await order({ do: 'invoke', cmd: 'close_all_desktop_widgets' }), { ok: null });
    await until('both widgets closed', () => !windowGeometry(QUOTA) && !windowGeometry(ZOMA));

    // "AI 额度卡片" and "今日战况卡片" reopen each widget at its stored place
    assert.deepEqual(await order({ do: 'invoke', cmd: 'open_quota_widget', args: { mode: 'card' } }), { ok: null });
    assert.deepEqual(await order({ do: 'invoke', cmd: 'open_zoma_widget', args: { alwaysOnTop: null } }), { ok: null });
    assert.deepEqual(await until('the quota widget again', () => windowGeometry(QUOTA)), quota);
    assert.deepEqual(await until('the daily-usage widget again', () => windowGeometry(ZOMA)), zoma);
  } catch (err) {
    spawnSync('import', ['-window', 'root', shot], { env });
    err.message += `\nscreen: ${shot}\napp output:\n${output}`;
    throw err;
  } finally {
    app.kill('SIGTERM');
    await new Promise((r) => app.once('exit', r));
  }
});

// A translucent card with an opaque block on it, standing in for the quota widget's page: the block
// goes on the suite's order, as a drawer closes. Opaque red under a half-transparent blue card:
// anything of the block left in the window shows as a red cast on the card, and a card drawn over
// its own earlier frames as a deeper blue. Painted once over nothing, the card's pixels hold
// half its colour (premultiplied): 20, 40, 100.
const CARD_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; overflow: hidden; background: transparent; }
#card { position: absolute; inset: 20px; background: rgba(40, 80, 200, 0.5); }
#block { position: absolute; left: 40px; top: 40px; width: 200px; height: 120px; background: rgb(255, 0, 0); }
</style></head><body><div id="card"><div id="block"></div></div>
<script type="module">
import { report, takeOrders } from './harness.js';
takeOrders({ hide: () => { document.getElementById('block').hidden = true; } });
report('ready');
</script></body></html>`;

// The colour of each point [x, y] of a window's own picture, as [r, g, b].
function windowPixels(name, points) {
  const id = windowId(name);
  if (!id) return null;
  const format = points.map(([px, py]) => ['r', 'g', 'b'].map((c) => `%[fx:round(255*p{${px},${py}}.${c})]`).join(',')).join(' ');
  const out = spawnSync('sh', ['-c', 'import -window "$0" png:- | convert png:- -format "$1" info:', id, format], {
    env: { ...process.env, DISPLAY: x.display },
    encoding: 'utf8',
  });
  if (out.status !== 0 || !out.stdout.trim()) return null;
  return out.stdout.trim().split(' ').map((p) => p.split(',').map(Number));
}

test('a transparent widget window shows what its page paints after a part of it goes away', { skip, timeout: 180000 }, async () => {
  const pages = path.join(work, 'card-pages');
  fs.cpSync(path.join(work, 'pages'), pages, { recursive: true });
  fs.writeFileSync(path.join(pages, 'quota-widget.html'), CARD_PAGE);
  const home = path.join(work, 'card-home');
  fs.mkdirSync(home);
  const env = appEnv(x, home, { NIMBALO_TEST_PAGES: pages, NIMBALO_TEST_WINDOWS: `${DRIVER}=driver.html` });
  const started = collector.reports.length;
  const app = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  app.stdout.on('data', (d) => (output += d));
  app.stderr.on('data', (d) => (output += d));
  // in the window: on the block, and on the card beside it
  const ON_BLOCK = [160, 120];
  const BESIDE = [340, 120];
  const CARD = [20, 40, 100];
  let seen = null;
  try {
    await collector.wait(DRIVER, 'ready', started, 60000);
    const from = collector.reports.length;
    assert.deepEqual(await order({ do: 'invoke', cmd: 'open_quota_widget', args: { mode: 'card' } }), { ok: null });
    await collector.wait('quota-widget', 'ready', from, 60000);
    await until('the block drawn', () => {
      seen = windowPixels(QUOTA, [ON_BLOCK, BESIDE]);
      return seen && seen[0][0] > 200 && seen[0][1] < 60 && seen[1][2] > seen[1][0];
    }, 60000);

    const done = collector.reports.length;
    collector.order('quota-widget', { do: 'hide' });
    await collector.wait('quota-widget', 'done:hide', done, 60000);
    await until('the card alone where the block was', () => {
      seen = windowPixels(QUOTA, [ON_BLOCK, BESIDE]);
      return seen && seen.every((p) => p.every((v, i) => Math.abs(v - CARD[i]) <= 3));
    }, 60000);
  } catch (err) {
    err.message += `\non the block / beside it: ${JSON.stringify(seen)}\napp output:\n${output}`;
    throw err;
  } finally {
    app.kill('SIGTERM');
    await new Promise((r) => app.once('exit', r));
  }
});
