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
