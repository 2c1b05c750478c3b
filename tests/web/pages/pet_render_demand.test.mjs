import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sent, useBrowser } from '../support/browser.js';
import { engines, openPetPage } from '../support/pet-page.js';

const env = useBrowser();

// The real capybara engine behind a thin module that records every frame the page asks it to
// draw (its time, and whether the engine still had something moving afterwards).
const recordingModule = `
import { createCapybaraLive as make } from './live3d-capybara.js?recorded';
export * from './live3d-capybara.js?recorded';
export function createCapybaraLive(canvas) {
  const engine = make(canvas);
  if (!engine) return engine;
  const frames = (window.__drawn = []);
  const frame = engine.frame;
  engine.frame = (state) => {
    frame(state);
    frames.push([state.now, engine.isAnimating()]);
    if (frames.length > 4000) frames.splice(0, 2000);
  };
  window.__engine = engine;
  return engine;
}`;

async function openRealPet(query) {
  const opened = await openPetPage(env.browser, env.server, {
    realEngine: true,
    clock: true,
    query,
    // no encouragement: its greeting would bring hearts and stars into the resting window
    // (stored settings make an earlier install, whose default pet is Dimo: the capybara is chosen)
    storage: { 'nimbalo.skin': 'capybara', 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' },
  });
  const { page } = opened;
  await page.route(/\/pet\/live3d-capybara\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: recordingModule }));
  await page.reload();
  await sent(page);
  await page.waitForFunction(() => Array.isArray(window.__drawn));
  return opened;
}

const key = (page, label) =>
  page.evaluate((l) => {
    window.__fakeShell.fire('pet-input', { kind: 'keydown', label: l });
    window.__fakeShell.fire('pet-input', { kind: 'keyup', label: l });
  }, label);

// Runs virtual time in steps until the engine reports nothing moving; the virtual ms it took, or
// null within the limit.
async function settle(page, limitMs) {
  for (let waited = 0; waited <= limitMs; waited += 250) {
    if (!(await page.evaluate(() => window.__engine.isAnimating()))) return waited;
    await page.clock.runFor(250);
  }
  return null;
}

test('render on demand: the real pet settles after typing, then is drawn only at the resting rate', { timeout: 600000 }, async () => {
  const rows = [
    ['?perf=low', 'low', 100],
    ['?perf=high', 'high', 1000 / 15],
  ];
  for (const [query, tier, restingMs] of rows) {
    const { page, context, errors } = await openRealPet(query);
    assert.equal(await page.evaluate(() => window.__engine.tier), tier);
    await page.clock.runFor(3500);
    for (const label of ['f', 'j', 'space', 'k', 'ret']) {
      await key(page, label);
      await page.clock.runFor(120);
    }
    assert.equal(await page.evaluate(() => window.__engine.isAnimating()), true, 'typing moves the pet');
    const typedAt = await page.evaluate(() => performance.now());
    const quiet = await settle(page, 8000);
    assert.ok(quiet !== null, `${tier}: the pet still moves 8 s after the last key`);
    // past the page's own windows of activity after input (3 s) and the engine's settling after
    // the user (6 s), then a resting stretch
    const restFrom = Math.max(typedAt + 6500, await page.evaluate(() => performance.now()));
    await page.clock.runFor(Math.max(0, restFrom - (await page.evaluate(() => performance.now()))));
    await page.clock.runFor(6000);
    const drawn = (await page.evaluate(() => window.__drawn)).filter(([t]) => t >= restFrom);
    assert.ok(drawn.length >= 6000 / restingMs / 2, `${tier}: only ${drawn.length} frames in 6 s of rest (breathing stopped)`);
    // After a frame that left nothing moving, the next frame waits the resting interval (frames
    // come at most 4 ms early); blinks and glances may ask for the full rate while they last.
    const early = [];
    for (let i = 1; i < drawn.length; i++) {
      const [prev, prevMoving] = drawn[i - 1];
      if (!prevMoving && drawn[i][0] - prev < restingMs - 4) early.push(drawn[i][0] - prev);
    }
    assert.deepEqual(early, [], `${tier}: frames drawn sooner than the resting rate after a quiet frame`);
    // blinks, glances and idle acts play at the resting rate: no resting frame asks for more
    const moving = drawn.filter(([, m]) => m).length;
    assert.equal(moving, 0, `${tier}: ${moving} of ${drawn.length} resting frames ask for the full rate`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// The badge rises and grows in over a few frames in the high tier; in the low tier its first frame
// shows it risen.
test('the key badge animates in the high tier only', async () => {
  for (const [query, animated] of [['?perf=high', true], ['?perf=low', false]]) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { query, stub: { recordBadges: true } });
    await sent(page);
    await page.evaluate(() => window.__fakeShell.fire('pet-input', { kind: 'keydown', label: 'a' }));
    await page.waitForFunction(() => window.__stubEngines.at(-1).badges.some((b) => b.rise === 1));
    const badges = (await engines(page)).at(-1).badges;
    assert.ok(badges.every((b) => b.text === 'A'), JSON.stringify(badges));
    assert.equal(badges[0].rise < 1, animated, `${query}: ${JSON.stringify(badges[0])}`);
    if (!animated) assert.deepEqual([badges[0].opacity, badges[0].scale], [0.88, 1]);
    assert.deepEqual(errors, []);
    await context.close();
  }
});
