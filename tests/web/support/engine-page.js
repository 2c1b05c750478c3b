// One character engine mounted alone in the harness page (a transparent 560 x 520 canvas) at a
// tier, with a seeded random source, and the facts of its WebGL context.
import assert from 'node:assert/strict';

// The custom engine is mounted with `blueprint`.
export async function openEngineHarness(browser, server, { engine, perf, seed = 7, blueprint = null }) {
  const context = await browser.newContext({ viewport: { width: 560, height: 520 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${server.url}/__support/engine-harness.html?engine=${engine}&perf=${perf}&seed=${seed}`);
  await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 60000 });
  assert.equal(await page.evaluate((bp) => window.harness.mount(bp), blueprint), true);
  return { page, context, errors };
}

// The engine's tier and the context attributes its renderer asked for.
export const contextFacts = (page) =>
  page.evaluate(() => {
    const canvas = document.getElementById('pet');
    const a = (canvas.getContext('webgl2') || canvas.getContext('webgl')).getContextAttributes();
    return { tier: window.harness.engine.tier, antialias: a.antialias, stencil: a.stencil, preserveDrawingBuffer: a.preserveDrawingBuffer };
  });

// Disposal (twice, then a late frame) frees every geometry and texture the renderer knew, and
// remounting the engine `mounts` times in one page leaks none.
export async function assertDisposalFreesAll(page, mounts) {
  const disposal = await page.evaluate((n) => {
    const h = window.harness;
    const rows = [];
    for (let i = 0; i < n; i += 1) {
      if (i > 0) h.mount();
      const e = h.engine;
      e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1e6 });
      const live = e.stats();
      e.dispose();
      e.dispose();
      e.frame({ now: 2e6 });
      const after = e.stats();
      rows.push([live.geometries, live.textures, after.geometries, after.textures]);
    }
    return rows;
  }, mounts);
  for (const [liveG, liveT, g, t] of disposal) {
    assert.ok(liveG > 20 && liveT >= 1, `live ${liveG} geometries, ${liveT} textures`);
    assert.deepEqual([g, t], [0, 0], 'dispose leaves geometries or textures behind');
  }
  assert.ok(new Set(disposal.slice(1).map((r) => `${r[0]},${r[1]}`)).size <= 1, 'every fresh mount holds the same resources');
}

// A quiet pet (desk shown, awake, no mouse) framed every 50 ms from 0 to `until`: how many of the
// frames from `lateFrom` on it still asked for full-rate frames (of `lateFrames`), and its hit shapes.
export const runIdle = (page, until, lateFrom) =>
  page.evaluate(
    ([until, lateFrom]) => {
      const e = window.harness.engine;
      let busyLate = 0;
      let lateFrames = 0;
      for (let t = 0; t <= until; t += 50) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        if (t < lateFrom) continue;
        lateFrames += 1;
        if (e.isAnimating()) busyLate += 1;
      }
      return { busyLate, lateFrames, hit: e.hit, version: e.hitVersion };
    },
    [until, lateFrom],
  );

// The work mouse from `from` on: 1.5 s of a pointer moving over the pet's middle, then 2.5 s of
// the mouse moving outside it; whether the pet thought it mousing after each, and its debug state.
export const runWorkMouse = (page, from) =>
  page.evaluate((from) => {
    const e = window.harness.engine;
    let t = from;
    for (; t <= from + 1500; t += 33) e.frame({ showKeyboard: true, now: t, lastMouse: t - 10, pointer: { x: 280, y: 250 } });
    const inside = e.isMousing({ showKeyboard: true, now: t, grabbed: false });
    for (; t <= from + 4000; t += 33) e.frame({ showKeyboard: true, now: t, lastMouse: t - 10, pointer: null });
    return { inside, outside: e.isMousing({ showKeyboard: true, now: t }), debug: e.debugState(), end: t };
  }, from);

// Fast typing from `from` on ('a' every 60 ms, at most 400 times) until a press reports the strike,
// then 30 more frames: that press's result, the highest annoyance seen, and the time reached.
export const typeUntilStrike = (page, from) =>
  page.evaluate((from) => {
    const e = window.harness.engine;
    let t = from;
    let r = null;
    let maxAnnoy = 0;
    for (let n = 0; n < 400 && !(r && r.strike); n += 1) {
      e.frame({ showKeyboard: true, now: (t += 60), lastMouse: -1e9 });
      r = e.press('a');
      e.release('a');
      maxAnnoy = Math.max(maxAnnoy, e.moodState().annoy);
    }
    for (let n = 0; n < 30; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
    return { r: r && { strike: r.strike, delay: r.delay }, maxAnnoy, end: t };
  }, from);

// The click-through shapes of a desk engine: the head's and the body's ellipses, and four
// non-empty rectangles (two ears, the tail, the desk with its mouse) inside the 560 x 520 view.
export function assertHitShapesInView(hit) {
  assert.equal(hit.ellipses.length, 2);
  assert.equal(hit.rects.length, 4);
  for (const r of hit.rects) assert.ok(r[0] >= 0 && r[1] >= 0 && r[2] <= 560 && r[3] <= 520 && r[0] < r[2] && r[1] < r[3], `rect ${r}`);
}
