// Every pet's tallest poses (the celebration jump, being petted, the jump after a click) stay
// inside its 3D canvas: the canvas takes the room above the stage the engine says its poses rise
// into, and nothing is drawn in its top row. The stage itself keeps its place in the canvas.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from '../support/browser.js';
import { ARCHETYPES } from '../../../web/pet/pet-blueprint.js';

const env = useBrowser();

const biggest = (archetype) => ({ body: { archetype, headScale: 1.32, bodyScale: 1.32, chubbiness: 1.35 }, parts: { accessory: 'witch-hat' } });
const ROWS = [
  ...['capybara', 'cat', 'dimo', 'doll', 'usagi', 'hellokitty', 'rilakkuma'].map((engine) => [engine, null]),
  ['custom', {}],
  ...ARCHETYPES.map((a) => ['custom', biggest(a)]),
];

// In the harness page: mounts the engine, gives its canvas the room it asks for, and runs the
// poses; the highest drawn row of each (0 = touching the canvas's top edge) and the head point at
// rest without and with the room.
function tallestPoses(blueprint) {
  const h = window.harness;
  h.mount(blueprint);
  const e = h.engine;
  h.setDrawing(false);
  const canvas = document.getElementById('pet');
  let t = 0;
  const f = (s = {}) => e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, ...s, now: (t += 33) });
  for (let i = 0; i < 30; i++) f();
  const before = e.headPoint();
  const room = Math.ceil(e.topReach || 0);
  canvas.style.height = `${520 + room}px`;
  canvas.dataset.stageTop = String(room);
  e.resize();
  f();
  const after = e.headPoint();
  const read = document.createElement('canvas');
  const g = read.getContext('2d', { willReadFrequently: true });
  const highestRow = () => {
    h.redraw();
    read.width = canvas.width;
    read.height = canvas.height;
    g.drawImage(canvas, 0, 0);
    const px = g.getImageData(0, 0, read.width, read.height).data;
    for (let y = 0; y < read.height; y++) for (let x = 0; x < read.width; x++) if (px[(y * read.width + x) * 4 + 3] > 8) return y;
    return read.height;
  };
  const poses = {
    celebrate: () => {
      const at = t + 33;
      return (k) => f({ ai: { celebrating: k < 46, celebrateAt: at, workingCount: 0, waitingCount: 0, attentionCount: 0, waiting: false } });
    },
    petted: () => () => f({ petting: true, petSide: 1 }),
    jump: () => {
      e.poke?.('body', 0, 1);
      return () => f();
    },
  };
  const top = {};
  for (const [name, start] of Object.entries(poses)) {
    for (let i = 0; i < 30; i++) f();
    const step = start();
    top[name] = Infinity;
    for (let k = 0; k < 48; k++) {
      step(k);
      if (k % 3 === 0) top[name] = Math.min(top[name], highestRow());
    }
  }
  return { room, top, before, after };
}

test('the 3D canvas holds the tallest pose of every pet', { timeout: 600000 }, async () => {
  for (const design of [...new Set(ROWS.map((r) => r[0]))]) {
    const context = await env.browser.newContext({ viewport: { width: 560, height: 900 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${env.server.url}/__support/engine-harness.html?engine=${design}&perf=low&seed=7`);
    await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 60000 });
    for (const [, blueprint] of ROWS.filter((r) => r[0] === design)) {
      const label = `${design} ${JSON.stringify(blueprint)}`;
      const r = await page.evaluate(tallestPoses, blueprint);
      for (const [pose, row] of Object.entries(r.top)) assert.ok(row >= 1, `${label}: the ${pose} pose reaches the canvas's top edge (room ${r.room})`);
      assert.ok(Math.abs(r.after.x - r.before.x) < 0.5 && Math.abs(r.after.y - r.before.y) < 0.5, `${label}: the stage moved in the canvas: ${JSON.stringify(r)}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});
