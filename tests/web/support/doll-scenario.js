// The hoodie doll engine alone on a transparent canvas in Chromium (SwiftShader WebGL), driven
// with scripted frames on a virtual clock and a seeded random source: press results and the body
// sliding to the keys, quiet settling, the ear resting on the mouse, the strike leaving the keys
// dark, pokes, sleep, long seeded runs, hit shapes, and disposal freeing every resource.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser } from './browser.js';
import { checkPicture } from './golden.js';
import { assertDisposalFreesAll, assertHitShapesInView, contextFacts, openEngineHarness, runIdle, runWorkMouse, typeUntilStrike } from './engine-page.js';

const goldenDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../pages/doll-golden');

export async function runDollScenario(perf, { mounts = 3 } = {}) {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openEngineHarness(browser, server, { engine: 'doll', perf });
    assert.deepEqual(await contextFacts(page), { tier: perf, antialias: perf === 'high', stencil: true, preserveDrawingBuffer: false });
    await page.evaluate(() => window.harness.setDrawing(false));

    // Idle: the quiet doll stops asking for the full frame rate before its first idle act.
    const idle = await runIdle(page, 3500, 2000);
    assert.equal(idle.busyLate, 0, 'an idle doll asks for no frames');
    assert.equal(idle.version, 0);
    assertHitShapesInView(idle.hit);
    await checkPicture(page, goldenDir, `idle-${perf}`);
    // the bean brows show over the fringe: their light fill at both centres
    const brows = await page.evaluate(() => window.harness.pixelsAt(window.harness.engine.debugState().brows));
    for (const px of brows) assert.ok(Math.abs(px[0] - 138) < 24 && Math.abs(px[1] - 204) < 24 && px[2] > 230, `brow fill at its centre: ${px}`);

    // Typing: which paw, the press delay; the far right key slides the whole doll right while
    // the sleeve stays short.
    const typing = await page.evaluate(() => {
      const e = window.harness.engine;
      const out = {};
      let t = 3550;
      const tick = (n) => {
        for (let k = 0; k < n; k += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      };
      for (const label of ['f', 'j', 'space', 'space']) {
        tick(1);
        const r = e.press(label);
        (out[label] = out[label] || []).push(r && { side: r.side, delay: r.delay, ok: r.point.x > 0 && r.point.y > 0 });
        tick(4);
        e.release(label);
      }
      out.esc = e.press('esc');
      let longest = 0;
      e.press('`');
      for (let k = 0; k < 24; k += 1) {
        tick(1);
        longest = Math.max(longest, ...e.debugState().paws.map((p) => p.len));
      }
      out.far = { x: e.debugState().dollX, longest };
      out.last = t;
      return out;
    });
    assert.deepEqual(typing.f[0], { side: 'R', delay: 217, ok: true });
    assert.equal(typing.j[0].side, 'L');
    assert.deepEqual(typing.space.map((r) => r.side), ['R', 'L']);
    assert.equal(typing.esc, null);
    assert.ok(typing.far.x > 0.8, `slid toward the far right key: ${typing.far.x}`);
    assert.ok(typing.far.longest <= 0.38 + 0.01, `the sleeve stays short: ${typing.far.longest}`);
    await checkPicture(page, goldenDir, `typing-${perf}`);
    const settle = await page.evaluate((last) => {
      const e = window.harness.engine;
      e.release('`');
      for (let t = last + 33; t <= last + 15000; t += 33) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        if (!e.isAnimating() && t > last + 1000) return { after: t - last, x: e.debugState().dollX };
      }
      return null;
    }, typing.last);
    assert.ok(settle !== null, 'stops animating after the last key');
    assert.ok(Math.abs(settle.x) < 0.01, `back home: ${settle.x}`);

    // Work mouse: a pointer over the doll is not work; the left ear lies over the mouse and
    // swings back when the mouse rests.
    const start = typing.last + 16000;
    const mouse = await runWorkMouse(page, start);
    assert.equal(mouse.inside, false, 'a pointer moving over the doll is not work');
    assert.equal(mouse.outside, true);
    const near = (tip, m) => Math.hypot(tip[0] - m[0], tip[2] - m[2]);
    const on = mouse.debug;
    assert.ok(near(on.earTip, on.mouse) < 0.35 && on.earTip[1] < 0.6, `the ear rests on the mouse: ${on.earTip} / ${on.mouse}`);
    await checkPicture(page, goldenDir, `mousing-${perf}`);
    const back = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (; t <= from + 4000; t += 33) e.frame({ showKeyboard: true, now: t, lastMouse: from - 10 });
      return { tip: e.debugState().earTip, mouse: e.debugState().mouse, end: t };
    }, mouse.end);
    assert.ok(near(back.tip, back.mouse) > 0.6, `the ear swung back: ${back.tip}`);

    // Fast typing: the meter fills, the strike starts, keys stay dark; a head pat ends it.
    const typed = await typeUntilStrike(page, back.end + 100);
    const strike = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      e.press('k');
      const lit = e.debugState().lit;
      e.release('k');
      const during = e.moodState();
      e.poke('head', 1, 1);
      for (let n = 0; n < 60; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      return { lit, during, after: e.moodState(), end: t };
    }, typed.end);
    assert.deepEqual(typed.r, { strike: true, delay: 0 });
    assert.equal(strike.lit, 0, 'keys pressed during the strike do not light');
    assert.ok(typed.maxAnnoy <= 1 && strike.during.strike > 0.9 && strike.during.grumpy > 0.9, JSON.stringify(strike.during));
    assert.ok(strike.after.strike < 0.1, 'the pat ended the strike');

    // Pokes: a body poke hops; the head and body are found where they are drawn.
    const poke = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from + 500;
      for (let n = 0; n < 30; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      const hp = e.headPoint();
      const head = e.hitTest(hp.x, hp.y + 40);
      const [bx, by] = e.hit.ellipses[1];
      const body = e.hitTest(bx, by + 10);
      const nothing = e.hitTest(3, 3);
      e.poke('body', 0, 1);
      let top = Infinity;
      for (let n = 0; n < 20; n += 1) {
        e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
        top = Math.min(top, e.headPoint().y);
      }
      for (let n = 0; n < 60; n += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      return { head, body, nothing, hpY: hp.y, top, end: t };
    }, strike.end);
    assert.equal(poke.head?.part, 'head');
    assert.equal(poke.body?.part, 'body');
    assert.equal(poke.nothing, null);
    assert.ok(poke.top < poke.hpY - 10, 'the hop lifts the head');

    // Sleep: eyes shut, sunk into the onesie, Zzz.
    const sleep = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (; t <= from + 9000; t += 100) e.frame({ showKeyboard: true, sleep: Math.min(1, (t - from) / 4000), lastMouse: -1e9, now: t });
      return { lid: e.debugState().S.lid, end: t };
    }, poke.end + 100);
    assert.ok(sleep.lid > 0.95);
    await checkPicture(page, goldenDir, `asleep-${perf}`);

    // Without the desk: the doll peeks from the window's edge and the desk is no longer hit.
    const edge = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      const deskPoint = e.hit.rects[3];
      for (; t <= from + 4000; t += 33) e.frame({ showKeyboard: false, peekSide: 'left', sleep: 0, lastMouse: -1e9, now: t });
      const d = e.debugState();
      const desk = e.hitTest((deskPoint[0] + deskPoint[2]) / 2, deskPoint[3] - 4);
      for (; t <= from + 8000; t += 33) e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
      return { ok: [d.dollX, d.S.turn, ...d.earTip, ...d.paws.flatMap((p) => p.pos)].every(Number.isFinite), desk, end: t };
    }, sleep.end + 100);
    assert.equal(edge.ok, true);
    assert.notEqual(edge.desk?.part, 'desk');

    // An hour of seeded idle time: both idle acts come and alternate, nothing becomes NaN, and
    // most of the time the doll asks for no frames.
    const hour = await page.evaluate((from) => {
      const e = window.harness.engine;
      const seen = [];
      let quiet = 0;
      let n = 0;
      for (let t = from; t <= from + 3600e3; t += 250) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        const d = e.debugState();
        if (d.act && d.act !== seen[seen.length - 1]) seen.push(d.act);
        if (!e.isAnimating()) quiet += 1;
        n += 1;
        if (![d.dollX, d.S.turn, d.S.nod, d.S.lid, ...d.earTip, ...d.paws.flatMap((p) => p.pos)].every(Number.isFinite)) return { bad: t };
      }
      return { seen, quietShare: quiet / n };
    }, edge.end + 100);
    assert.equal(hour.bad, undefined, `NaN at ${hour.bad}`);
    assert.ok(hour.seen.length > 100, `${hour.seen.length} acts`);
    for (let i = 1; i < hour.seen.length; i += 1) assert.notEqual(hour.seen[i], hour.seen[i - 1]);
    assert.ok(hour.quietShare > 0.2, `quiet ${hour.quietShare}`);

    await assertDisposalFreesAll(page, mounts);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
}
