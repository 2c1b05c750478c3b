// The cursor studio in the real binary on an X server of its own (Xvfb): the studio window is
// opened by its page command, the real studio page picks a pack and applies it, the cursor the
// X server shows over a "left_ptr" window becomes the pack's frame and the pet is told to switch;
// the restore brings the theme's arrow back. After an apply that the app's death cut short, the
// next start brings it back.
//
// The real studio page is served with one extra module (cursor-pages/studio-driver.js) that
// clicks its buttons for the suite; the main window holds the real pet page, and a window of the
// suite's own (cursor-pages/driver.html) sends page commands and reports pet commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startCollector } from './support/collector.js';
import { binary, runApp } from './support/headless-app.js';
import { startXvfb, appEnv } from './support/xvfb.js';
import { removeWorkDir } from './support/work-dir.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// A label that the grants know and that nothing opens on its own.
const DRIVER = 'updater';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const x = await startXvfb();
const haveXcursor = fs.existsSync('/usr/share/icons/Adwaita/cursors/left_ptr');
const skip = !x
  ? 'no X server could be started here (Xvfb missing or refused)'
  : !haveXcursor && 'the Adwaita cursor theme is not installed';
if (skip) console.log(`# cursor studio suite skipped: ${skip}`);
let collector;
let work;

before(async () => {
  if (skip) return;
  collector = await startCollector();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-cursor-'));
  const pages = path.join(work, 'pages');
  fs.mkdirSync(path.join(work, 'home'));
  fs.cpSync(path.join(root, 'tests/e2e/cursor-pages'), pages, { recursive: true });
  fs.copyFileSync(path.join(root, 'tests/e2e/gtk-pages/harness.js'), path.join(pages, 'harness.js'));
  const studio = fs.readFileSync(path.join(root, 'web/cursor-studio.html'), 'utf8');
  assert.ok(studio.includes('</head>'));
  fs.writeFileSync(
    path.join(pages, 'cursor-studio.html'),
    studio.replace('</head>', '<script type="module" src="studio-driver.js"></script>\n</head>'),
  );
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

function env(home = path.join(work, 'home')) {
  return appEnv(x, home, {
    GSETTINGS_BACKEND: 'memory', // the desktop setting the apply switches stays in the process
    XCURSOR_THEME: 'Adwaita',
    XCURSOR_SIZE: '24',
    NIMBALO_TEST_PAGES: path.join(work, 'pages'),
    NIMBALO_TEST_WINDOWS: `${DRIVER}=driver.html`,
  });
}

// The cursor the X server shows over a window that asked for "left_ptr".
function startProbe() {
  const proc = spawn('python3', [path.join(root, 'tests/e2e/support/cursor-probe.py')], {
    env: env(),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: proc.stdout });
  const queue = [];
  const waiting = [];
  lines.on('line', (l) => (waiting.length ? waiting.shift()(JSON.parse(l)) : queue.push(JSON.parse(l))));
  const next = () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiting.push(r)));
  return {
    ready: next(),
    async read() {
      proc.stdin.write('read\n');
      return next();
    },
    async file(p) {
      proc.stdin.write(`file ${p}\n`);
      return next();
    },
    // Polls until `ok` holds for the shown cursor; gives the last one seen either way.
    async until(ok, ms = 30000) {
      const end = Date.now() + ms;
      let c = await this.read();
      while (!ok(c) && Date.now() < end) {
        await sleep(100);
        c = await this.read();
      }
      return c;
    },
    stop: () => proc.kill('SIGTERM'),
  };
}

function startApp(home) {
  return runApp(binary, env(home));
}

// Sends one order to a window and gives its answer ({ok} or {err}).
async function order(label, o) {
  const from = collector.reports.length;
  collector.order(label, o);
  return (await collector.wait(label, `done:${o.do}`, from, 60000)).data;
}

// Reads the studio page until `ok` holds for what it shows.
async function studioUntil(ok, ms = 180000) {
  const end = Date.now() + ms;
  let shown = (await order('cursor-studio', { do: 'read' })).ok;
  while (!ok(shown) && Date.now() < end) {
    await sleep(250);
    shown = (await order('cursor-studio', { do: 'read' })).ok;
  }
  return shown;
}

test('the studio page applies a pack to the live cursor, switches the pet and restores', { skip, timeout: 420000 }, async () => {
  const probe = startProbe();
  assert.deepEqual(await probe.ready, { ready: true });
  const theme = await probe.until((c) => c && c.width > 0);
  assert.ok(theme.width > 0 && theme.width < 64, `the theme's arrow first: ${JSON.stringify(theme)}`);

  const app = startApp();
  try {
    await collector.wait(DRIVER, 'ready', 0, 60000);
    const from = collector.reports.length;
    assert.deepEqual(await order(DRIVER, { do: 'invoke', cmd: 'open_cursor_studio' }), { ok: null });
    await collector.wait('cursor-studio', 'ready', from, 60000);

    // A fresh home: the page shows the system default and the native status agrees.
    const initial = await studioUntil((s) => s.on === 'false');
    assert.equal(initial.on, 'false');
    assert.notEqual(initial.petSkin, 'usagi');
    const status0 = (await order('cursor-studio', { do: 'status' })).ok;
    assert.equal(status0.active, false);
    assert.equal(status0.platform, 'linux');

    assert.deepEqual(await order('cursor-studio', { do: 'click', selector: '#cs-tabs [data-pack="usagi"]' }), { ok: true });
    assert.equal((await studioUntil((s) => s.pack === 'usagi')).pack, 'usagi');

    const petFrom = collector.reports.length;
    assert.deepEqual(await order('cursor-studio', { do: 'click', selector: '#cs-apply' }), { ok: true });
    const applied = await studioUntil((s) => s.on === 'true' && !s.busy);
    assert.equal(applied.on, 'true', `the apply did not take: ${applied.feedback}\n${app.output()}`);
    assert.match(applied.pill, /已应用/);

    // The window asking for left_ptr now shows the pack's cursor: animated, so the server
    // reports its 1x1 container under the same name rather than the theme's arrow.
    const live = await probe.until((c) => c.width !== theme.width);
    assert.equal(live.name, 'left_ptr');
    assert.notEqual(live.width, theme.width, JSON.stringify(live));

    // What the server and new windows get: 8 frames of 64 pixels and 8 of 128, frame after frame
    // of the page's vertical strips, the 2x hot spot twice the 1x one.
    const images = await probe.file(path.join(work, 'home/.local/share/icons/Nimbalo/cursors/left_ptr'));
    assert.ok(images, 'the theme file of left_ptr is there');
    const x1 = images.filter((i) => i.size === 64);
    const x2 = images.filter((i) => i.size === 128);
    assert.equal(x1.length, 8);
    assert.equal(x2.length, 8);
    for (const i of x1) assert.deepEqual([i.width, i.height, i.delay], [64, 64, 135]);
    for (const i of x2) assert.deepEqual([i.width, i.height, i.delay], [128, 128, 135]);
    assert.deepEqual([x2[0].xhot, x2[0].yhot], [2 * x1[0].xhot, 2 * x1[0].yhot]);
    assert.ok(x1[0].xhot < 16 && x1[0].yhot < 16, `the arrow's tip is near the top left: ${JSON.stringify(x1[0])}`);
    for (const [a, b] of [[x1, 64 * 64], [x2, 128 * 128]]) {
      for (const i of a) assert.ok(i.opaque > b / 50 && i.opaque < b, `every frame is drawn: ${i.opaque}`);
    }
    // Twice the side holds about four times the drawn pixels: a 2x frame is the same drawing.
    const ratio = x2[0].opaque / x1[0].opaque;
    assert.ok(ratio > 3 && ratio < 5, `2x against 1x drawn pixels: ${ratio}`);

    const status1 = (await order('cursor-studio', { do: 'status' })).ok;
    assert.equal(status1.active, true);
    assert.equal(status1.packId, 'usagi');
    assert.equal(status1.sizePx, 64);

    // The pet is told to wear the pack's character, and the pet page does.
    const pet = await collector.wait(DRIVER, 'pet-command', petFrom, 30000);
    assert.equal(pet.data, 'skin:usagi');
    assert.equal((await studioUntil((s) => s.petSkin === 'usagi', 30000)).petSkin, 'usagi');

    assert.deepEqual(await order('cursor-studio', { do: 'click', selector: '#cs-restore' }), { ok: true });
    const restored = await studioUntil((s) => s.on === 'false' && !s.busy);
    assert.equal(restored.on, 'false', `the restore did not take: ${restored.feedback}`);
    const back = await probe.until((c) => c.width === theme.width);
    assert.equal(back.width, theme.width);
    assert.equal(back.xhot, theme.xhot);
    assert.equal((await order('cursor-studio', { do: 'status' })).ok.active, false);
    assert.ok(!fs.existsSync(path.join(work, 'home/.local/share/icons/Nimbalo')));
  } finally {
    probe.stop();
    const end = await app.stop();
    assert.ok(end.code === 0 || end.signal === 'SIGTERM', `the app ended with ${JSON.stringify(end)}`);
  }
});

// Opens the studio from the driver window of a freshly started app; resolves once its page runs.
async function openStudio() {
  await collector.wait(DRIVER, 'ready', collector.reports.length, 60000);
  const from = collector.reports.length;
  assert.deepEqual(await order(DRIVER, { do: 'invoke', cmd: 'open_cursor_studio' }), { ok: null });
  await collector.wait('cursor-studio', 'ready', from, 60000);
}

test('after an apply cut short by the end of the app, the next start puts the theme back and the studio says so', { skip, timeout: 420000 }, async () => {
  const home = path.join(work, 'home-killed');
  fs.mkdirSync(home);
  const data = path.join(home, '.local/share/dev.pixel.nimbalo');
  const theme = path.join(home, '.local/share/icons/Nimbalo');
  const probe = startProbe();
  assert.deepEqual(await probe.ready, { ready: true });
  const arrow = await probe.until((c) => c && c.width > 0);

  let app = startApp(home);
  let pid;
  try {
    await openStudio();
    assert.deepEqual(await order('cursor-studio', { do: 'click', selector: '#cs-apply' }), { ok: true });
    const applied = await studioUntil((s) => s.on === 'true' && !s.busy);
    assert.equal(applied.on, 'true', `the apply did not take: ${applied.feedback}\n${app.output()}`);
    await probe.until((c) => c.width !== arrow.width);
  } finally {
    pid = app.proc.pid;
    app.proc.kill('SIGKILL');
    await app.exited;
  }
  // What the end of the app in the middle of that apply leaves: its mark, no state recorded and a
  // cursor file half written, while the X server keeps showing the pack's cursor.
  fs.rmSync(path.join(data, 'cursor-theme-state.json'));
  fs.writeFileSync(path.join(data, 'cursor-theme-changing'), '');
  fs.writeFileSync(path.join(theme, `cursors/left_ptr.tmp${pid}`), 'half a cursor');
  assert.notEqual((await probe.read()).width, arrow.width, 'the pack stays on screen after the app ended');

  app = startApp(home);
  try {
    await openStudio();
    const back = await probe.until((c) => c.width === arrow.width);
    assert.deepEqual([back.width, back.xhot, back.yhot], [arrow.width, arrow.xhot, arrow.yhot], `${app.output()}`);
    const shown = await studioUntil((s) => s.on === 'false' && !s.busy);
    assert.equal(shown.pill, '当前：系统默认');
    const status = (await order('cursor-studio', { do: 'status' })).ok;
    assert.equal(status.active, false);
    assert.ok(!fs.existsSync(theme), 'the theme folder and the half-written file are gone');
    assert.ok(!fs.existsSync(path.join(data, 'cursor-theme-changing')));
    assert.equal(JSON.parse(fs.readFileSync(path.join(data, 'cursor-theme-state.json'), 'utf8')).active, false);
    assert.match(app.output(), /a change of the cursors did not finish/);
  } finally {
    probe.stop();
    const end = await app.stop();
    assert.ok(end.code === 0 || end.signal === 'SIGTERM', `the app ended with ${JSON.stringify(end)}`);
  }
});
