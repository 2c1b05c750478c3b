import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, sent, useBrowser } from '../support/browser.js';
import { openPetPage, stubEnginePath } from '../support/pet-page.js';
import fs from 'node:fs';

const env = useBrowser();

// The real Dimo module behind a thin wrapper that keeps every engine made, its resources after its
// first drawn frame and whether its frames had a key badge (ever, and in the last one); the
// capybara is the recording stub (cheap to switch to).
const dimoWrapper = `
import { createDimoLive as make } from './live3d-dimo.js?real';
export function createDimoLive(canvas) {
  const e = make(canvas);
  if (!e) return e;
  const frame = e.frame;
  e.frames = 0;
  e.frame = (s) => {
    frame(s);
    e.frames += 1;
    e.badge = !!s.keyBadge;
    e.hadBadge ||= e.badge;
    if (e.frames === 1) e.firstStats = e.stats();
  };
  const press = e.press;
  e.presses = [];
  e.press = (l) => {
    const r = press(l);
    e.presses.push(r && { side: r.side, delay: r.delay });
    return r;
  };
  (window.__dimos = window.__dimos || []).push(e);
  return e;
}`;

const script = (body) => (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body });

test('choosing Dimo mounts its engine in the pet page; a hundred skin switches leave no WebGL resources behind', { timeout: 300000 }, async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, {
    realEngine: true,
    storage: { 'nimbalo.skin': 'capybara' },
    routes: [
      [/\/pet\/live3d-capybara\.js$/, script(fs.readFileSync(stubEnginePath, 'utf8'))],
      [/\/pet\/live3d-dimo\.js$/, script(dimoWrapper)],
    ],
  });
  await sent(page);
  await clearCalls(page);
  await fire(page, 'pet-command', 'skin:dimo');
  await page.waitForFunction(() => window.__dimos?.length === 1 && window.__dimos[0].frames > 3, null, { timeout: 60000 });
  const first = await page.evaluate(() => {
    const e = window.__dimos[0];
    return { id: e.id, hit: e.hit, version: e.hitVersion };
  });
  assert.equal(first.id, 'dimo');
  assert.equal(first.hit.ellipses.length, 2);
  assert.ok(first.version >= 1);
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'set_hit_shape'));
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.skin')), 'dimo');

  // a global key reaches the engine: the owner's left-hand key goes to Dimo's right paw
  await fire(page, 'pet-input', { kind: 'keydown', label: 'f' });
  await fire(page, 'pet-input', { kind: 'keyup', label: 'f' });
  await page.waitForFunction(() => window.__dimos[0].presses.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__dimos[0].presses[0]), { side: 'R', delay: 152 });
  // and its badge comes and goes
  await page.waitForFunction(() => window.__dimos[0].hadBadge && !window.__dimos[0].badge);

  // back and forth a hundred times, the pointer moving now and then so that the pet does not fall
  // asleep (its dream effects would add to what a mount holds) on a slow machine
  for (let i = 0; i < 50; i += 1) {
    await fire(page, 'pet-pointer', { x: 300 + i, y: 300 });
    await fire(page, 'pet-command', 'skin:capybara');
    await page.waitForFunction(() => window.__stubEngines?.at(-1)?.frames > 0 && !window.__stubEngines.at(-1).disposed);
    await fire(page, 'pet-command', 'skin:dimo');
    await page.waitForFunction((n) => window.__dimos.length === n && window.__dimos[n - 1].frames > 0, i + 2, { timeout: 60000 });
  }
  const rows = await page.evaluate(() =>
    window.__dimos.map((e, i) => ({ i, live: [e.firstStats.geometries, e.firstStats.textures], left: [e.stats().geometries, e.stats().textures] })),
  );
  assert.equal(rows.length, 51);
  for (const r of rows.slice(0, -1)) assert.deepEqual(r.left, [0, 0], `engine ${r.i} kept ${r.left} after its switch`);
  assert.equal(new Set(rows.map((r) => r.live.join())).size, 1, `every mount holds the same resources: ${rows.map((r) => r.live.join(' ')).join(', ')}`);
  assert.ok((await calls(page, 'set_hit_shape')).length > 0);
  assert.deepEqual(errors, []);
  await context.close();
});
