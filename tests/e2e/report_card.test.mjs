// The real binary with its real pages on an X server of its own (Xvfb): the control centre's
// "生成今日战报" makes a report card, the card window shows the poster, and "保存战报" writes the
// PNG to the Desktop folder; the card's web process ends with its window, and nothing of it stays
// when it is opened again and closed by the window manager (openbox). Driven with xdotool; skipped
// when Xvfb, xdotool or openbox is missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { webProcesses } from './support/headless-app.js';
import { have, startXvfb, appEnv } from './support/xvfb.js';
import { removeWorkDir } from './support/work-dir.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = path.join(root, 'build/nimbalo');
const identifier = JSON.parse(fs.readFileSync(path.join(root, 'config/app.json'), 'utf8')).identifier;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const x = ['xdotool', 'import', 'convert', 'openbox', 'wmctrl'].every(have) ? await startXvfb() : null;
const skip = x ? false : 'no X server with xdotool here';
let work;

before(() => {
  if (!x) return;
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-card-'));
  fs.mkdirSync(path.join(work, 'home'));
});

after(async () => {
  if (x) x.proc.kill('SIGTERM');
  await removeWorkDir(work);
});

const onScreen = () => ({ ...process.env, DISPLAY: x.display });

function xdo(...args) {
  return spawnSync('xdotool', args, { env: onScreen(), encoding: 'utf8' });
}

// The whole screen into the PNG `file`.
function screenshot(file) {
  spawnSync('import', ['-window', 'root', file], { env: onScreen() });
}

// Waits for a visible window whose name matches `name` (a regular expression for xdotool) and
// answers its geometry.
async function windowNamed(name, ms = 30000) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const found = xdo('search', '--onlyvisible', '--name', name);
    const id = found.status === 0 ? found.stdout.trim().split('\n').at(-1) : '';
    if (id) {
      const g = xdo('getwindowgeometry', '--shell', id).stdout;
      const v = Object.fromEntries(g.trim().split('\n').map((l) => l.split('=')));
      if (Number(v.WIDTH) > 1) return { id, x: Number(v.X), y: Number(v.Y), w: Number(v.WIDTH), h: Number(v.HEIGHT) };
    }
    await sleep(250);
  }
  throw new Error(`no window named ${name}`);
}

async function waitFor(what, check, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(250);
  }
}

// Moves there first (the pet window lets clicks through until the pointer is over the pet),
// then clicks.
async function clickAt(px, py, button = 1) {
  xdo('mousemove', String(px - 2), String(py - 2));
  await sleep(1200);
  xdo('mousemove', String(px), String(py));
  await sleep(1200);
  xdo('click', String(button));
}

// The spread of the grey levels in a screen rectangle: 0 for a flat area.
function spread(file, r) {
  const out = spawnSync('convert', [file, '-crop', `${r.w}x${r.h}+${r.x}+${r.y}`, '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' });
  return Number(out.stdout.trim());
}

// Opens the control centre with a right click on the pet and answers its place once it shows its
// page and has kept still for a second (its page sizes the window once drawn, and the window
// moves beside the pet then).
async function openControlCentre() {
  // the pet stands in the middle of the window's stage, its body a little below the middle;
  // until the page has drawn it and sent its shape the window lets clicks through: try again
  let menu = null;
  for (let i = 0; i < 5 && !menu; i++) {
    // read each time: the window moves to its home corner after it first shows
    const main = await windowNamed('^Nimbalo$');
    await clickAt(main.x + Math.round(main.w / 2), main.y + Math.round(main.h * 0.62), 3);
    menu = await windowNamed('控制中心', 10000).catch(() => null);
  }
  assert.ok(menu, 'a right click on the pet opens the control centre');
  const menuShot = path.join(work, 'menu.png');
  let still = null;
  return waitFor('the control centre drawn in its place', async () => {
    const m = await windowNamed('控制中心');
    screenshot(menuShot);
    const drawn = spread(menuShot, { x: m.x + 10, y: m.y + 10, w: m.w - 20, h: m.h - 20 }) > 0.05;
    const same = still && ['x', 'y', 'w', 'h'].every((k) => still.at[k] === m[k]);
    if (!drawn || !same) still = drawn ? { at: m, since: Date.now() } : null;
    return still && Date.now() - still.since >= 1000 ? m : null;
  });
}

// "生成今日战报", the first entry under the skin buttons; answers the card window once it shows
// the poster.
async function openCard(menu) {
  await clickAt(menu.x + 70, menu.y + 160);
  const card = await windowNamed('今日 Zoma Coding 战报');
  const shot = path.join(work, 'card.png');
  await waitFor('the poster in the card window', () => {
    screenshot(shot);
    return spread(shot, { x: card.x + 60, y: card.y + 90, w: 680, h: 420 }) > 0.05;
  });
  return card;
}

// The threads of process `pid`, counted by name.
function threadsByName(pid) {
  const out = {};
  for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = fs.readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim();
      out[name] = (out[name] || 0) + 1;
    } catch {
      /* ended meanwhile */
    }
  }
  return out;
}

// Closes the card with Escape, or with the window manager's close; answers once its window is
// gone.
async function closeCard(card, { byWindowManager = false } = {}) {
  if (byWindowManager) spawnSync('wmctrl', ['-i', '-c', card.id], { env: onScreen() });
  else {
    await clickAt(card.x + 200, card.y + 30);
    xdo('key', 'Escape');
  }
  await waitFor('the card window closed', () => xdo('search', '--onlyvisible', '--name', '今日 Zoma Coding 战报').status !== 0);
}

test('the control centre makes a report card, the card window shows it, save writes the PNG', { skip, timeout: 360000 }, async () => {
  const home = path.join(work, 'home');
  const env = appEnv(x, home);
  const app = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  app.stdout.on('data', (d) => (output += d));
  app.stderr.on('data', (d) => (output += d));
  try {
    const menu = await openControlCentre();
    // the pet and the control centre share one web process
    const shared = webProcesses(app.pid);
    const card = await openCard(menu);
    const cached = path.join(home, '.local/share', identifier, 'zoma-card-latest.png');
    await waitFor('the cached card', () => fs.existsSync(cached));
    assert.deepEqual([card.w, card.h], [800, 624]);

    // "保存战报", bottom right
    await clickAt(card.x + card.w - 57, card.y + card.h - 32);
    const desktop = path.join(home, 'Desktop');
    const saved = await waitFor('the saved card', () =>
      fs.existsSync(desktop) ? fs.readdirSync(desktop).find((f) => /^Nimbalo-Report-\d{4}-\d{2}-\d{2}\.png$/.test(f)) : null,
    );
    const bytes = fs.readFileSync(path.join(desktop, saved));
    assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
    assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [960, 600]);
    assert.deepEqual(bytes, fs.readFileSync(cached));

    // The card decodes its poster in a web process of its own, which ends with the window, so
    // the memory each card takes goes when it closes. Escape closes it.
    const own = webProcesses(app.pid).filter((p) => !shared.includes(p));
    assert.equal(own.length, 1, `web processes ${webProcesses(app.pid)}, shared ${shared}`);
    await closeCard(card);
    await waitFor("the card's web process ended", () => !webProcesses(app.pid).includes(own[0]));
    assert.deepEqual(webProcesses(app.pid), shared);

    // Opened again soon after and closed with the window manager's close, a card leaves nothing
    // of itself behind either: left to end its process on its own, such a card kept a thread of
    // the app's each time, for good.
    const openbox = spawn('openbox', [], { env, stdio: 'ignore' });
    try {
      await waitFor('the window manager', () => spawnSync('wmctrl', ['-m'], { env }).status === 0);
      const before = threadsByName(app.pid);
      for (let i = 0; i < 3; i++) {
        const again = await openCard(await openControlCentre());
        await sleep(8000); // as one reads it
        await closeCard(again, { byWindowManager: true });
        await waitFor("the card's web process ended", () => webProcesses(app.pid).length === shared.length);
      }
      const more = () => Object.entries(threadsByName(app.pid)).filter(([name, n]) => n > (before[name] || 0));
      await waitFor('no more threads of any kind than before', () => more().length === 0, 60000).catch((e) => {
        e.message += `: ${JSON.stringify(more())}`;
        throw e;
      });
    } finally {
      openbox.kill('SIGTERM');
    }
  } catch (err) {
    const shot = path.join(os.tmpdir(), `nimbalo-card-failure-${process.pid}.png`);
    screenshot(shot);
    err.message += `\nscreen: ${shot}\napp output:\n${output}`;
    throw err;
  } finally {
    app.kill('SIGTERM');
    await new Promise((r) => app.once('exit', r));
  }
});
