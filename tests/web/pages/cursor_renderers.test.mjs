// The four cursor pack renderers drawn in Chromium: every pack and every state must wrap its
// frame index, repaint the whole square, leave the caller's context as it was, fall back to the
// `person` scene for an unknown state and put a drawn pixel under its hot spot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from '../support/browser.js';

const env = useBrowser();

const PACKS = [
  ['capybara', 'drawCapybaraCursorFrame'],
  ['rilakkuma', 'drawRilakkumaCursorFrame'],
  ['hellokitty', 'drawHelloKittyCursorFrame'],
  ['usagi', 'drawUsagiCursorFrame'],
];

async function harness() {
  const page = await env.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${env.server.url}/__support/cursor-harness.html`);
  await page.evaluate(() => {
    window.pixels = (draw, size, steps) => {
      const c = document.createElement('canvas');
      c.width = size;
      c.height = size;
      const g = c.getContext('2d');
      for (const [state, f] of steps) draw(g, state, f, size);
      return g.getImageData(0, 0, size, size).data;
    };
    window.same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
    window.inked = (d) => d.some((v, i) => i % 4 === 3 && v > 0);
  });
  return { page, errors };
}

for (const [pack, fn] of PACKS) {
  test(`${pack}: frame wrap, fresh repaint, unknown state and hot spots for all 17 states`, async () => {
    const { page, errors } = await harness();
    const faults = await page.evaluate(async ([pack, fn]) => {
      const draw = (await import(`/cursor/${pack}-renderer.js`))[fn];
      const { CURSOR_STATES, getPackById } = await import('/cursor/cursor-packs.js');
      const hot = getPackById(pack).hotspots;
      const out = [];
      const S = 64;
      for (const { id } of CURSOR_STATES) {
        const f0 = pixels(draw, S, [[id, 0]]);
        if (!inked(f0)) out.push(`${id}: frame 0 is empty`);
        if (!same(pixels(draw, S, [[id, 8]]), f0)) out.push(`${id}: frame 8 differs from frame 0`);
        if (!same(pixels(draw, S, [[id, -1]]), pixels(draw, S, [[id, 7]]))) out.push(`${id}: frame -1 differs from frame 7`);
        if (!same(pixels(draw, S, [[id, 2], [id, 3]]), pixels(draw, S, [[id, 3]])))
          out.push(`${id}: frame 3 over frame 2 keeps traces of frame 2`);
        if (!same(pixels(draw, S, [['person', 5], [id, 1]]), pixels(draw, S, [[id, 1]])))
          out.push(`${id}: drawing over another state keeps traces of it`);
        // the click point: at 128 px one design unit is one pixel
        const big = pixels(draw, 128, [[id, 0]]);
        const { x, y } = hot[id];
        const alpha = big[(y * 128 + x) * 4 + 3];
        if (alpha < 128) out.push(`${id}: hot spot (${x}, ${y}) has alpha ${alpha}`);
      }
      for (const f of [0, 3, 6]) {
        const unknown = pixels(draw, S, [['no-such-state', f]]);
        if (!inked(unknown) || !same(unknown, pixels(draw, S, [['person', f]])))
          out.push(`unknown state at frame ${f} is not the person scene`);
      }
      return out;
    }, [pack, fn]);
    assert.deepEqual(faults, []);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('every renderer leaves the caller context as found and paints only its square', async () => {
  const { page, errors } = await harness();
  const faults = await page.evaluate(async (packs) => {
    const out = [];
    for (const [pack, fn] of packs) {
      const draw = (await import(`/cursor/${pack}-renderer.js`))[fn];
      const c = document.createElement('canvas');
      c.width = 200;
      c.height = 200;
      const g = c.getContext('2d');
      g.fillStyle = '#123456';
      g.fillRect(0, 0, 200, 200);
      g.save();
      g.translate(3, 4);
      g.scale(1.5, 1.5);
      g.globalAlpha = 0.5;
      g.lineWidth = 7;
      g.strokeStyle = '#abcdef';
      g.globalCompositeOperation = 'multiply';
      g.lineCap = 'square';
      const before = () => ({
        t: String(g.getTransform()), a: g.globalAlpha, lw: g.lineWidth, ss: g.strokeStyle, fs: g.fillStyle,
        op: g.globalCompositeOperation, cap: g.lineCap,
      });
      const want = JSON.stringify(before());
      draw(g, 'busy', 3, 40);
      const got = JSON.stringify(before());
      if (got !== want) out.push(`${pack}: context changed ${want} -> ${got}`);
      // a save too many or too few shows after the caller's own restore
      g.restore();
      if (g.globalAlpha !== 1 || g.lineWidth !== 1) out.push(`${pack}: the save stack was left unbalanced`);
      // the square lies in the caller's space: (3, 4) to (63, 64) here; outside it the old fill stays
      const d = g.getImageData(0, 0, 200, 200).data;
      const at = (x, y) => Array.from(d.slice((y * 200 + x) * 4, (y * 200 + x) * 4 + 4)).join(',');
      for (const [x, y] of [[100, 100], [1, 1], [66, 30], [30, 67]])
        if (at(x, y) !== '18,52,86,255') out.push(`${pack}: painted outside its square at ${x},${y}: ${at(x, y)}`);
      if (at(61, 62) === '18,52,86,255') out.push(`${pack}: the square's corner was not cleared`);
    }
    return out;
  }, PACKS);
  assert.deepEqual(faults, []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a size below 16 px is drawn through a 16 px buffer and stays inside its square', async () => {
  const { page, errors } = await harness();
  const r = await page.evaluate(async () => {
    const { drawCapybaraCursorFrame } = await import('/cursor/capybara-renderer.js');
    const c = document.createElement('canvas');
    c.width = 32;
    c.height = 32;
    const g = c.getContext('2d');
    drawCapybaraCursorFrame(g, 'normal', 0, 12);
    const d = g.getImageData(0, 0, 32, 32).data;
    let inside = 0;
    let outside = 0;
    for (let y = 0; y < 32; y++)
      for (let x = 0; x < 32; x++) {
        const a = d[(y * 32 + x) * 4 + 3];
        if (x < 13 && y < 13) inside += a > 0;
        else outside += a > 0;
      }
    return { inside, outside };
  });
  assert.ok(r.inside > 30, `drawn pixels inside: ${r.inside}`);
  assert.equal(r.outside, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('without offscreen canvases a frame is still drawn, only without the white outline', async () => {
  const { page, errors } = await harness();
  const r = await page.evaluate(async () => {
    const { drawUsagiCursorFrame } = await import('/cursor/usagi-renderer.js');
    const target = document.createElement('canvas');
    target.width = 100;
    target.height = 100;
    const g = target.getContext('2d');
    const whiteRim = () => {
      const d = g.getImageData(0, 0, 100, 100).data;
      let drawn = 0;
      let white = 0;
      for (let i = 0; i < d.length; i += 4) {
        if (d[i + 3] === 0) continue;
        drawn++;
        if (d[i] > 245 && d[i + 1] > 245 && d[i + 2] > 245) white++;
      }
      return { drawn, white };
    };
    drawUsagiCursorFrame(g, 'normal', 0, 100);
    const withRim = whiteRim();
    // a size whose buffers do not exist yet, with no way left to make them
    const create = document.createElement.bind(document);
    const Offscreen = window.OffscreenCanvas;
    window.OffscreenCanvas = undefined;
    document.createElement = (tag) => (tag === 'canvas' ? null : create(tag));
    try {
      drawUsagiCursorFrame(g, 'normal', 0, 99);
    } finally {
      document.createElement = create;
      window.OffscreenCanvas = Offscreen;
    }
    return { withRim, bare: whiteRim() };
  });
  assert.ok(r.bare.drawn > 500, `drawn pixels without buffers: ${r.bare.drawn}`);
  assert.ok(r.bare.drawn < r.withRim.drawn, 'the outline adds pixels around the shapes');
  assert.ok(r.bare.white * 3 < r.withRim.white, `white pixels ${r.bare.white} vs ${r.withRim.white}`);
  assert.deepEqual(errors, []);
  await page.close();
});
