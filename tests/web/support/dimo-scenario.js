// The Dimo engine alone on a transparent canvas in Chromium (SwiftShader WebGL), driven with
// scripted frames on a virtual clock and a seeded random source: press results and paws, quiet
// settling, work mouse against a pointer inside the pet, the strike, sleep, hit shapes, pokes,
// and disposal freeing every geometry and texture (also over many mounts in one page).
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser } from './browser.js';
import { checkPicture } from './golden.js';
import { assertDisposalFreesAll, assertHitShapesInView, contextFacts, openEngineHarness, runIdle, runWorkMouse, typeUntilStrike } from './engine-page.js';

const goldenDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../pages/dimo-golden');

export async function runDimoScenario(perf, { mounts = 3 } = {}) {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const { page, context, errors } = await openEngineHarness(browser, server, { engine: 'dimo', perf });
    assert.deepEqual(await contextFacts(page), { tier: perf, antialias: perf === 'high', stencil: true, preserveDrawingBuffer: false });
    await page.evaluate(() => window.harness.setDrawing(false));

    // Idle: the quiet pet stops asking for the full frame rate; its hit shapes follow the model.
    const idle = await runIdle(page, 4000, 2500);
    assert.equal(idle.busyLate, 0, 'a sitting, idle Dimo asks for no frames');
    assert.ok(idle.version >= 1);
    assertHitShapesInView(idle.hit);
    await checkPicture(page, goldenDir, `idle-${perf}`);

    // Typing: which paw, the press delay, the keys' points; settling after the last key.
    const typing = await page.evaluate(() => {
      const e = window.harness.engine;
      const out = {};
      let t = 4050;
      for (const label of ['f', 'j', 'space', 'space', 'k', 'd']) {
        e.frame({ showKeyboard: true, now: t, lastMouse: -1e9 });
        const r = e.press(label);
        (out[label] = out[label] || []).push(r && { side: r.side, delay: r.delay, ok: r.point.x > 0 && r.point.y > 0 });
        for (let k = 0; k < 4; k += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
        e.release(label);
      }
      out.esc = e.press('esc');
      e.press('j');
      e.frame({ showKeyboard: true, now: (t += 20), lastMouse: -1e9 });
      out.last = t;
      return out;
    });
    assert.deepEqual(typing.f[0], { side: 'R', delay: 152, ok: true });
    assert.equal(typing.j[0].side, 'L');
    assert.deepEqual(typing.space.map((r) => r.side), ['R', 'L']);
    assert.equal(typing.esc, null);
    await checkPicture(page, goldenDir, `typing-${perf}`);
    const settle = await page.evaluate((last) => {
      const e = window.harness.engine;
      e.release('j');
      for (let t = last + 33; t <= last + 15000; t += 33) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        if (!e.isAnimating() && t > last + 1000) return t - last;
      }
      return null;
    }, typing.last);
    assert.ok(settle !== null, 'stops animating after the last key');

    // Work mouse: the pointer outside the pet counts, the pointer over the pet does not.
    const start = typing.last + 16000;
    const mouse = await runWorkMouse(page, start);
    assert.equal(mouse.inside, false, 'a pointer moving over the pet is not work');
    assert.equal(mouse.outside, true);
    await checkPicture(page, goldenDir, `mousing-${perf}`);

    // Fast typing: the meter fills within 0..1, the strike starts, keys report it; a head pat ends it.
    const typed = await typeUntilStrike(page, mouse.end + 100);
    const strike = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      const during = e.moodState();
      e.poke('head', 1, 1);
      for (let n = 0; n < 60; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      return { during, after: e.moodState(), end: t };
    }, typed.end);
    assert.deepEqual(typed.r, { strike: true, delay: 0 });
    assert.ok(typed.maxAnnoy <= 1 && strike.during.strike > 0.9 && strike.during.grumpy > 0.9, JSON.stringify(strike.during));
    assert.ok(strike.after.strike < 0.1, 'the pat ended the strike');
    assert.ok(strike.after.annoy >= 0 && strike.after.annoy <= 0.45);

    // A poke on the body hops; the hit shapes move with the pose and come back.
    const poke = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from + 500;
      for (let n = 0; n < 30; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      const hp = e.headPoint();
      // the forehead (ear roots lie inside the head behind it), the chest (leg roots behind it)
      const head = e.hitTest(hp.x, hp.y + 70);
      const chest = e.hitTest(hp.x, hp.y + 200);
      const nothing = e.hitTest(3, 3);
      const v0 = e.hitVersion;
      e.poke('body', 0, 1);
      let top = Infinity;
      let high = null;
      for (let n = 0; n < 12; n += 1) {
        e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
        if (e.headPoint().y < top) {
          top = e.headPoint().y;
          high = e.hit.ellipses[0];
        }
      }
      for (let n = 0; n < 60; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      return { head, chest, nothing, hpY: hp.y, top, raised: e.hitVersion - v0, high, settled: e.hit.ellipses[0], end: t };
    }, strike.end);
    assert.equal(poke.head?.part, 'head');
    assert.equal(poke.chest?.part, 'body');
    assert.equal(poke.nothing, null);
    assert.ok(poke.top < poke.hpY - 10, 'the hop lifts the head');
    assert.ok(poke.raised >= 2, 'hit shapes follow the hop');
    assert.ok(poke.high[1] < poke.settled[1] - 5, `the head's hit ellipse rose with the hop: ${poke.high} / ${poke.settled}`);

    // Sleep: lies down in place, eyes shut, Zzz.
    const sleep = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (; t <= from + 9000; t += 100) e.frame({ showKeyboard: true, sleep: Math.min(1, (t - from) / 4000), lastMouse: -1e9, now: t });
      const d = e.debugState();
      return { act: d.P.act, lie: d.P.lie, lid: d.S.lid, end: t };
    }, poke.end + 100);
    assert.equal(sleep.act, 'sleep');
    assert.ok(sleep.lie > 0.95 && sleep.lid > 0.95);
    await checkPicture(page, goldenDir, `asleep-${perf}`);

    await assertDisposalFreesAll(page, mounts);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
}
