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
