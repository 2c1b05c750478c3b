// Opens the pet window page with the fake shell, a fake window and monitor, and the recording
// stub engine in place of the character modules.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fakeShellPath, installClock } from './browser.js';
import { BUBBLE_TAIL_GAP, TOP_EDGE_PAD, computePetSafeTopY, computeStageLayout } from '../../../web/hud-layout.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const stubEnginePath = path.join(here, 'stub-engine.js');

// Runs in the page before its scripts: answers the window commands like the shell would, keeping
// the window's physical position in __fakeWin.
function installFakeWindow(setup) {
  const shell = window.__fakeShell;
  const w = (window.__fakeWin = { x: setup.position[0], y: setup.position[1], scale: setup.scale });
  const mon = setup.monitor;
  shell.handle('plugin:window|scale_factor', () => w.scale);
  shell.handle('plugin:window|outer_position', () => ({ x: w.x, y: w.y }));
  shell.handle('plugin:window|current_monitor', () =>
    mon
      ? {
          name: 'fake',
          scaleFactor: w.scale,
          position: { x: 0, y: 0 },
          size: { width: mon[2] * w.scale, height: (mon[3] + mon[1]) * w.scale },
          workArea: {
            position: { x: mon[0] * w.scale, y: mon[1] * w.scale },
            size: { width: mon[2] * w.scale, height: mon[3] * w.scale },
          },
        }
      : null,
  );
  shell.handle('plugin:window|primary_monitor', () => null);
  shell.handle('plugin:window|set_position', (a) => {
    w.x = a.value.x * w.scale;
    w.y = a.value.y * w.scale;
  });
  shell.handle('move_window', (a) => {
    w.x = a.x * w.scale;
    w.y = a.y * w.scale;
  });
  const answers = { accessibility_trusted: true, ...setup.answers };
  for (const [cmd, value] of Object.entries(answers)) shell.handle(cmd, () => value);
}

export async function openPetPage(browser, server, opts = {}) {
  const {
    viewport = { width: 560, height: 636 },
    shell = true,
    storage = {},
    stub = {},
    monitor = [0, 25, 1440, 875],
    position = [100, 100],
    scale = 1,
    answers = {},
    query = '',
    clock = false,
    realEngine = false,
    missing = [],
    deviceScaleFactor = 1,
    locale = 'en-US',
    path: pagePath = '/index.html',
    scripts = [], // more init scripts (paths), run before the page's own
    routes = [], // more [url pattern, route handler] pairs, registered before the page loads
  } = opts;
  const context = await browser.newContext({ viewport, deviceScaleFactor, locale });
  // time stands still until the test moves it
  if (clock) await installClock(context, { time: 1_000_000, pauseAt: 1_005_000 });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.addInitScript(
    ([seed, cfg]) => {
      if (!sessionStorage.getItem('__seeded')) {
        localStorage.clear();
        for (const [k, v] of Object.entries(seed)) localStorage.setItem(k, v);
        sessionStorage.setItem('__seeded', '1');
      }
      window.__stubEngineConfig = cfg;
    },
    [storage, stub],
  );
  if (shell) {
    await page.addInitScript({ path: fakeShellPath });
    await page.addInitScript(`(${installFakeWindow})(${JSON.stringify({ monitor, position, scale, answers })});`);
  }
  for (const file of scripts) await page.addInitScript({ path: file });
  if (!realEngine) {
    const body = fs.readFileSync(stubEnginePath, 'utf8');
    await page.route(/\/pet\/live3d-[a-z]+\.js$/, (route) =>
      route.fulfill({ status: 200, contentType: 'text/javascript', body }),
    );
  }
  for (const design of missing) {
    await page.route(new RegExp(`/pet/live3d-${design}\\.js$`), (route) => route.fulfill({ status: 404, body: '' }));
  }
  for (const [pattern, handler] of routes) await page.route(pattern, handler);
  await page.goto(`${server.url}${pagePath}${query}`);
  return { page, context, errors };
}

export const engines = (page) =>
  page.evaluate(() =>
    (window.__stubEngines || []).map((e) => ({
      id: e.id,
      frames: e.frames,
      disposed: e.disposed,
      theme: e.theme,
      blueprint: e.blueprint,
      blueprints: e.blueprints,
      presses: e.presses,
      releases: e.releases,
      pokes: e.pokes,
      last: e.last,
      qualities: e.qualities,
      badges: e.badges,
    })),
  );

// The speech bubble once it shows `text` and its entrance has settled: its box, the boxes of its
// sender chip and text, whether it is clamped to two lines, how many lines the text shows and
// whether the clamp cut some.
export async function settledBubble(page, text, timeout = 30000) {
  await page.waitForFunction(
    (want) => {
      const b = document.getElementById('pet-bubble');
      if (!b.classList.contains('show') || b.querySelector('.pb-text')?.textContent !== want) return false;
      const s = getComputedStyle(b);
      const m = new DOMMatrix(s.transform);
      return s.opacity === '1' && m.a === 1 && m.f === 0;
    },
    text,
    { timeout },
  );
  return page.evaluate(() => {
    const b = document.getElementById('pet-bubble');
    const t = b.querySelector('.pb-text');
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const text = box(t);
    return {
      box: box(b),
      sender: b.querySelector('.pb-sender') ? box(b.querySelector('.pb-sender')) : null,
      text,
      tight: b.classList.contains('is-tight'),
      lines: Math.round((text.bottom - text.top) / parseFloat(getComputedStyle(t).lineHeight)),
      cut: t.scrollHeight > t.clientHeight + 1,
    };
  });
}

// The lowest bottom edge the bubble keeps above the stub engine's head in a viewport of w x h.
export function bubbleBottomAboveHead(w, h, skinId) {
  const L = computeStageLayout(w, h);
  const offY = Math.round(L.offY);
  return Math.min(h - 24, computePetSafeTopY({ skinId, stageOffY: offY, stageH: L.stageH, stageScale: L.scale, headPointY: offY + 104 * L.scale }) - BUBBLE_TAIL_GAP);
}

// A settled bubble holds its sender and its text inside its box and inside the window; the text
// is cut only by its clamp (three lines, two when tight); it reaches below `bottom`, its edge
// above the pet's head, only where that leaves too little room, and then at its shortest, from the
// window's top edge.
export function assertBubbleHolds(b, { w, h, bottom, label }) {
  const where = `${label}: ${JSON.stringify(b)}`;
  const inside = (inner, outer, pad) =>
    inner.left >= outer.left + pad - 0.5 &&
    inner.right <= outer.right - pad + 0.5 &&
    inner.top >= outer.top + pad - 0.5 &&
    inner.bottom <= outer.bottom - pad + 0.5;
  assert.ok(inside(b.text, b.box, 4), `the text inside the box, clear of its edges ${where}`);
  if (b.sender) assert.ok(inside(b.sender, b.box, 4), `the sender inside the box ${where}`);
  assert.ok(b.sender === null || b.sender.bottom <= b.text.top + 0.5, `the sender above the text ${where}`);
  assert.ok(inside(b.box, { left: 0, top: 0, right: w, bottom: h }, 0), `the box inside the window ${where}`);
  if (b.cut) assert.equal(b.lines, b.tight ? 2 : 3, `lines cut only by the clamp ${where}`);
  if (b.box.bottom > bottom + 1) {
    assert.ok(b.tight && Math.abs(b.box.top - TOP_EDGE_PAD) <= 0.5, `below the pet's head only at its shortest, from the top ${where}`);
  }
}
