// The real binary on an X server of its own (Xvfb): pages served through the app scheme, page
// commands and events, one local storage shared by two windows and kept across a restart,
// click-through toggled under xdotool's clicks, and a screenshot of the WebGL drawing.
//
// The pages in tests/e2e/gtk-pages replace the embedded ones through NIMBALO_TEST_PAGES; the
// second window comes from NIMBALO_TEST_WINDOWS. Both variables exist for this suite only.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startCollector } from './support/collector.js';
import { runApp, webProcesses } from './support/headless-app.js';
import { have, startXvfb, appEnv } from './support/xvfb.js';
import { removeWorkDir } from './support/work-dir.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// NIMBALO_E2E_BINARY runs the suite against another build (the sanitizer build in `make test`).
const binary = path.resolve(root, process.env.NIMBALO_E2E_BINARY || 'build/nimbalo');
const pagesSource = path.join(root, 'tests/e2e/gtk-pages');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// How long the suite waits for what the app does in answer (generous: a loaded machine and the
// sanitizer build are slow; on an idle one it comes at once).
const DEADLINE_MS = 60000;

// Polls `check` until it holds or the deadline passes; what it answered last.
async function poll(check) {
  const end = Date.now() + DEADLINE_MS;
  let v = await check();
  while (!v && Date.now() < end) {
    await sleep(100);
    v = await check();
  }
  return v;
}

const x = await startXvfb();
const skip = x ? false : 'no X server could be started here (Xvfb missing or refused)';
if (!x) console.log('# desktop shell suite skipped: no X server could be started here');
let collector;
let work;

before(async () => {
  if (!x) return;
  collector = await startCollector();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-gtk-'));
  fs.mkdirSync(path.join(work, 'home'));
  fs.cpSync(pagesSource, path.join(work, 'pages'), { recursive: true });
  fs.writeFileSync(
    path.join(work, 'pages/report.json'),
    JSON.stringify({ report: `${collector.base}/report`, orders: `${collector.base}/orders` }),
  );
});

after(async () => {
  await collector?.close();
  if (x) x.proc.kill('SIGTERM');
  await removeWorkDir(work);
});

function env() {
  return appEnv(x, path.join(work, 'home'), {
    NIMBALO_TEST_PAGES: path.join(work, 'pages'),
    NIMBALO_TEST_WINDOWS: 'pet-menu=second.html',
  });
}

// Apps still running when a test ends (it failed before stopping them): stopped after it, else
// their open pipes would hold the suite forever, and their output shown.
const running = new Set();
afterEach(async () => {
  for (const app of running) {
    await app.stop();
    console.log(`# output of an app the test left running:\n${app.output().replace(/^/gm, '#   ')}`);
  }
});

function startApp() {
  const app = runApp(binary, env());
  running.add(app);
  app.exited.then(() => running.delete(app));
  return app;
}

function xdotool(...args) {
  const r = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display } });
  assert.equal(r.status, 0, `xdotool ${args.join(' ')}: ${r.stderr}`);
}

// The colour of one screen pixel as [r, g, b] (0..255).
function pixel(file, px, py) {
  const r = spawnSync('convert', [file, '-format', `%[fx:int(255*p{${px},${py}}.r)],%[fx:int(255*p{${px},${py}}.g)],%[fx:int(255*p{${px},${py}}.b)]`, 'info:']);
  assert.equal(r.status, 0, String(r.stderr));
  return String(r.stdout).trim().split(',').map(Number);
}

test('pages run in the desktop shell: commands, events, storage, click-through, WebGL', { skip, timeout: 240000 }, async (t) => {
  // ---- first run ----
  let app = startApp();
  const mainReady = await collector.wait('main', 'ready');
  const secondReady = await collector.wait('pet-menu', 'ready');
  const m = mainReady.data;
  assert.equal(m.origin, 'nimbalo://localhost');
  assert.equal(m.three, '170');
  assert.deepEqual(m.unknown, { err: 'Command e2e_no_such_command not found' });
  assert.ok(m.acl.err, 'a window call that no page is granted went through');
  assert.deepEqual(m.version, { ok: '1.6.11' });
  assert.deepEqual(m.scale, { ok: 1 });
  assert.equal(m.stored, null);
  assert.equal(secondReady.data.stored, null);

  // An event from one window to another, payload carried as data.
  const tricky = { text: "</script><b>\"'`${x}\\u2028 é 🐹", n: [1, 2.5, null] };
  let from = collector.reports.length;
  collector.order('pet-menu', { do: 'ping', payload: tricky });
  const event = await collector.wait('main', 'event', from);
  assert.deepEqual(event.data, tricky);

  // One local storage for every window.
  const token = `t-${process.pid}-${Date.now()}`;
  from = collector.reports.length;
  collector.order('main', { do: 'store', value: token });
  await collector.wait('main', 'done:store', from);
  collector.order('pet-menu', { do: 'read', expect: token });
  assert.deepEqual((await collector.wait('pet-menu', 'done:read', from)).data, { ok: token });

  // Navigation away from the app's pages is refused: the page stays and answers.
  from = collector.reports.length;
  collector.order('main', { do: 'navigate', url: `${collector.base}/elsewhere` });
  await collector.wait('main', 'done:navigate', from);
  await sleep(500);
  collector.order('main', { do: 'where' });
  const where = await collector.wait('main', 'done:where', from);
  assert.match(where.data.ok, /^nimbalo:\/\/localhost\//);
  assert.deepEqual(collector.strays, []);

  // Click-through: clicks reach the page only while it takes the pointer.
  from = collector.reports.length;
  collector.order('pet-menu', { do: 'hide' });
  await collector.wait('pet-menu', 'done:hide', from);
  const pos = m.position.ok;
  const size = m.size.ok;
  const centre = [pos.x + Math.floor(size.width / 2), pos.y + Math.floor(size.height / 2)];
  const clickAt = centre;
  const clicksSoFar = () => collector.reports.filter((r) => r.label === 'main' && r.kind === 'click').length;
  // The pet window starts click-through; the pointer watch lets it take the pointer once the
  // pointer is over the pet. Motion reaches the page only then: move by a pixel until the page
  // sees it, then click once (a click sent while the window still let clicks through would be
  // lost, and one retried too early could land after the count below).
  from = collector.reports.length;
  let nudge = 0;
  const hovered = await poll(() => {
    xdotool('mousemove', String(clickAt[0] + (nudge++ % 2)), String(clickAt[1]));
    return collector.reports.slice(from).some((r) => r.label === 'main' && r.kind === 'hover');
  });
  assert.ok(hovered, 'the pet window never took the pointer');
  xdotool('click', '1');
  await collector.wait('main', 'click', from);
  const before = clicksSoFar();
  from = collector.reports.length;
  collector.order('main', { do: 'ignore', value: true });
  assert.deepEqual((await collector.wait('main', 'done:ignore', from)).data, { ok: null });
  xdotool('click', '1');
  await sleep(800);
  assert.equal(clicksSoFar(), before, 'a click went to the page while it ignored the pointer');
  from = collector.reports.length;
  collector.order('main', { do: 'ignore', value: false });
  await collector.wait('main', 'done:ignore', from);
  xdotool('click', '1');
  await collector.wait('main', 'click', from);
  assert.equal(clicksSoFar(), before + 1);

  // The WebGL drawing is on screen: magenta clear colour around a green square in the middle.
  const shot = path.join(work, 'screenshot.png');
  const r = spawnSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: x.display } });
  assert.equal(r.status, 0, String(r.stderr));
  fs.copyFileSync(shot, path.join(os.tmpdir(), 'nimbalo-gtk-screenshot.png'));
  assert.deepEqual(pixel(shot, centre[0], centre[1]), [0, 255, 0]);
  assert.deepEqual(pixel(shot, pos.x + 10, pos.y + 10), [255, 0, 255]);

  const stopped = await app.stop();
  assert.equal(stopped.code, 0, app.output());
  // plain Xvfb has no compositing manager: said once, since the pet window cannot be transparent
  assert.equal(app.output().split('\n').filter((l) => l.startsWith('[nimbalo] no compositing manager on this screen')).length, 1, app.output());

  // ---- second run: the storage outlived the process ----
  from = collector.reports.length;
  app = startApp();
  assert.equal((await collector.wait('main', 'ready', from)).data.stored, token);
  assert.equal((await collector.wait('pet-menu', 'ready', from)).data.stored, token);
  assert.equal((await app.stop()).code, 0, app.output());
  t.diagnostic(`screenshot kept at ${path.join(os.tmpdir(), 'nimbalo-gtk-screenshot.png')}`);
});

test('desktop services: the clipboard both ways, the window icons, the primary monitor', { skip: skip || (have('xclip') ? false : 'xclip is missing'), timeout: 240000 }, async () => {
  const display = { ...process.env, DISPLAY: x.display };
  const readClipboard = () => {
    const r = spawnSync('xclip', ['-selection', 'clipboard', '-o'], { env: display, timeout: 10000 });
    return r.status === 0 ? String(r.stdout) : null;
  };
  let from = collector.reports.length;
  const app = startApp();
  await collector.wait('main', 'ready', from);
  const invoke = async (cmd, args = {}) => {
    const at = collector.reports.length;
    collector.order('main', { do: 'invoke', cmd, args });
    return (await collector.wait('main', 'done:invoke', at)).data;
  };

  // the app owns the clipboard and answers another program from its loop
  const text = `{"mcpServers":{}} 复制 OBS 透明源 🐹 ${process.pid}`;
  assert.deepEqual(await invoke('write_clipboard_text', { text }), { ok: null });
  assert.equal(readClipboard(), text);

  // another program's copy reaches the page's read
  const other = `elsewhere ${process.pid} é`;
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { env: display, stdio: ['pipe', 'ignore', 'ignore'] });
  owner.stdin.end(other);
  await poll(() => readClipboard() === other);
  assert.deepEqual(await invoke('read_clipboard_text'), { ok: other });
  owner.kill('SIGTERM');

  // the pet window carries the app's icons
  const windows = String(spawnSync('xdotool', ['search', '--name', '^Nimbalo$'], { env: display }).stdout).split('\n').filter(Boolean);
  const icons = windows.map((id) => String(spawnSync('xprop', ['-id', id, '_NET_WM_ICON'], { env: display }).stdout));
  assert.ok(icons.some((p) => p.includes('Icon (32 x 32)') && p.includes('Icon (128 x 128)')), icons.join('\n').slice(0, 400));

  // the screen's only monitor is the primary one
  const primary = await invoke('plugin:window|primary_monitor', { label: 'main' });
  assert.deepEqual([primary.ok.size, primary.ok.scaleFactor], [{ width: 1280, height: 800 }, 1], JSON.stringify(primary));
  assert.equal((await app.stop()).code, 0, app.output());
});

test('global typing, clicks and pointer moves reach the page; the quit shortcut ends the app with 0', { skip, timeout: 240000 }, async () => {
  const from = collector.reports.length;
  const app = startApp();
  await collector.wait('main', 'ready', from);
  await sleep(300);
  xdotool('mousemove', '40', '40');
  xdotool('mousemove', '60', '90');
  const pointer = await collector.wait('main', 'pet-pointer', from);
  assert.equal(typeof pointer.data.x, 'number');
  xdotool('key', 'a');
  xdotool('click', '3');
  const inputs = () =>
    collector.reports.slice(from).filter((r) => r.label === 'main' && r.kind === 'pet-input').map((r) => r.data);
  const allSeen = () => {
    const s = inputs();
    return s.some((e) => e.kind === 'ready') && s.some((e) => e.kind === 'keyup') && s.some((e) => e.kind === 'mousedown');
  };
  await poll(allSeen);
  const seen = inputs();
  // the tap's start reaches the page too (other events may come before it on a slow start)
  assert.ok(seen.some((e) => e.kind === 'ready' && e.label === ''), JSON.stringify(seen));
  assert.ok(seen.some((e) => e.kind === 'keydown' && e.label === 'a'), JSON.stringify(seen));
  assert.ok(seen.some((e) => e.kind === 'keyup' && e.label === 'a'), JSON.stringify(seen));
  assert.ok(seen.some((e) => e.kind === 'mousedown' && e.button === 'right'), JSON.stringify(seen));


  const exited = new Promise((r) => app.proc.on('exit', (code, signal) => r({ code, signal })));
  xdotool('key', 'ctrl+shift+q');
  const timer = setTimeout(() => app.proc.kill('SIGKILL'), DEADLINE_MS);
  const end = await exited;
  clearTimeout(timer);
  assert.deepEqual(end, { code: 0, signal: null }, app.output());
});

test('a page whose web process dies is loaded again and takes input', { skip, timeout: 180000 }, async () => {
  let from = collector.reports.length;
  const app = startApp();
  await collector.wait('main', 'ready', from);
  await collector.wait('pet-menu', 'ready', from);
  const victims = webProcesses(app.proc.pid);
  assert.ok(victims.length > 0, 'no web process found');
  // Xvfb has only Mesa's software rasteriser: the web processes paint page content on the CPU.
  for (const pid of victims)
    assert.ok(fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes('WEBKIT_SKIA_ENABLE_CPU_RENDERING=1'));

  for (const round of [1, 2]) {
    from = collector.reports.length;
    for (const pid of webProcesses(app.proc.pid)) process.kill(pid, 'SIGKILL');
    const again = await collector.wait('main', 'ready', from, 60000);
    assert.equal(again.data.origin, 'nimbalo://localhost', `round ${round}`);
    await collector.wait('pet-menu', 'ready', from, 60000);
    // The reloaded page listens again and global typing reaches it.
    const typed = await poll(() => {
      xdotool('key', 'b');
      return collector.reports
        .slice(from)
        .find((r) => r.label === 'main' && r.kind === 'pet-input' && r.data.kind === 'keydown' && r.data.label === 'b');
    });
    assert.ok(typed, `round ${round}: typing after the reload never reached the page`);
  }
  assert.equal(app.proc.exitCode, null, 'the app itself ended');
  for (const pid of victims) assert.ok(!webProcesses(app.proc.pid).includes(pid));
  const lines = app.output().split('\n').filter((l) => l.includes('网页进程'));
  assert.ok(lines.length >= 2, app.output());
  assert.equal((await app.stop()).code, 0, app.output());
});

test('a click on a window reaches the page as a press and a release', { skip, timeout: 240000 }, async () => {
  let from = collector.reports.length;
  const app = startApp();
  const pos = (await collector.wait('main', 'ready', from)).data.position.ok;
  // The window takes the pointer, so each press starts the server's implicit grab.
  from = collector.reports.length;
  collector.order('main', { do: 'ignore', value: false });
  await collector.wait('main', 'done:ignore', from);
  xdotool('mousemove', String(pos.x + 20), String(pos.y + 20));
  await sleep(300);
  for (const round of [1, 2]) {
    from = collector.reports.length;
    const buttons = () =>
      collector.reports
        .slice(from)
        .filter((r) => r.label === 'main' && r.kind === 'pet-input' && r.data.button === 'left')
        .map((r) => r.data.kind);
    xdotool('mousedown', '1');
    await collector.wait('main', 'click', from);
    await sleep(200);
    xdotool('mouseup', '1');
    await poll(() => buttons().includes('mouseup'));
    assert.ok(buttons().includes('mousedown'), `round ${round}: ${buttons()}`);
    assert.ok(buttons().includes('mouseup'), `round ${round}: the release never reached the page`);
  }
  assert.equal((await app.stop()).code, 0, app.output());
});

test('a click on the pet lands at once, a click beside it passes through', { skip, timeout: 240000 }, async () => {
  let from = collector.reports.length;
  const app = startApp();
  const ready = (await collector.wait('main', 'ready', from)).data;
  await collector.wait('pet-menu', 'ready', from);
  const order = async (label, o) => {
    const at = collector.reports.length;
    collector.order(label, o);
    return (await collector.wait(label, `done:${o.do}`, at)).data;
  };
  await order('pet-menu', { do: 'hide' });
  xdotool('mousemove', '0', '0');
  // The pet: one rectangle of the stage (560 x 520 units, bottom-centred in the window).
  const shape = await order('main', { do: 'invoke', cmd: 'set_hit_shape', args: { live: true, rects: [[200, 300, 360, 400]] } });
  assert.deepEqual(shape, { ok: null });
  await order('main', { do: 'invoke', cmd: 'get_app_version' });
  const { x: wx, y: wy } = ready.position.ok;
  const { width, height } = ready.size.ok;
  const s = Math.min(width / 560, height / 520);
  const at = (sx, sy) => [wx + (width - 560 * s) / 2 + sx * s, wy + Math.max(height - 520 * s, 0) + sy * s].map((v) => String(Math.round(v)));
  const clicks = () => collector.reports.slice(from).filter((r) => r.label === 'main' && r.kind === 'click').length;

  from = collector.reports.length;
  xdotool('mousemove', ...at(60, 120), 'click', '1');
  await sleep(800);
  assert.equal(clicks(), 0, 'a click beside the pet went to the page');
  // Straight onto the pet and click in the same breath: the pointer watch has no time to switch
  // the window, the window's input shape takes the click.
  from = collector.reports.length;
  xdotool('mousemove', ...at(280, 350), 'click', '1');
  await collector.wait('main', 'click', from);
  assert.equal((await app.stop()).code, 0, app.output());
});
