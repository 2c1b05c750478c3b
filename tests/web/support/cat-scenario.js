// The cat engine alone on a transparent canvas in Chromium (SwiftShader WebGL), driven with scripted
// frames on a virtual clock and a seeded random source: paw assignment and reach, settling after
// input, hours of seeded input, sleep, the shield, hit testing, and pictures of the main poses.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser } from './browser.js';
import { checkPicture } from './golden.js';
import { contextFacts, openEngineHarness } from './engine-page.js';

const goldenDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../pages/cat-golden');

export async function runCatScenario(perf) {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const { page, context, errors } = await openEngineHarness(browser, server, { engine: 'cat', perf });
    assert.equal(await page.evaluate(() => window.harness.engine.id), 'cat');
    assert.deepEqual(await contextFacts(page), { tier: perf, antialias: perf === 'high', stencil: false, preserveDrawingBuffer: false });
    await page.evaluate(() => window.harness.setDrawing(false));
    const picture = (name) => checkPicture(page, goldenDir, `${name}-${perf}`);

    // Idle: after the first seconds only blinks may still ask for frames; the first idle act
    // comes no earlier than 5.6 s.
    const idle = await page.evaluate(() => {
      const e = window.harness.engine;
      const flags = [];
      let firstAct = null;
      for (let t = 0; t <= 5500; t += 50) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        flags.push([t, e.isAnimating()]);
        if (firstAct === null && e.debugState().act) firstAct = t;
      }
      return { flags, firstAct };
    });
    assert.equal(idle.firstAct, null);
    const late = idle.flags.filter(([t]) => t >= 2500);
    const busy = late.filter(([, a]) => a).length;
    assert.ok(busy < late.length / 3, `idle cat still animating in ${busy} of ${late.length} late frames`);
    await picture('idle');

    // Typing: paws, delays, reach; the picture is taken with two keys held.
    const typing = await page.evaluate(() => {
      const e = window.harness.engine;
      const out = { presses: [] };
      let t = 5550;
      const f = (s = {}) => e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, ...s, now: (t += 33) });
      for (const label of ['f', 'j', 'space', 'space', 'space', 'esc', '`']) {
        f();
        const r = e.press(label);
        out.presses.push(r && [r.label, r.side, r.delay, r.point.x > 0 && r.point.x < 560 && r.point.y > 0 && r.point.y < 520]);
        for (let k = 0; k < 5; k += 1) f();
        e.release(label);
      }
      // the far right end of the board ("`" is the owner's leftmost key): reach stays limited
      e.press('`');
      let worst = 0;
      for (let k = 0; k < 20; k += 1) {
        f();
        const d = e.debugState();
        worst = Math.max(worst, d.paws.R.to[0] - d.shoulders.R[0]);
        const [fx, fy, fz] = d.feet[1];
        const [sx, sy, sz] = d.shoulders.R;
        out.maxLeg = Math.max(out.maxLeg || 0, Math.hypot(fx - sx, fy - sy, fz - sz));
      }
      e.release('`');
      out.worstReach = worst;
      for (let k = 0; k < 20; k += 1) f();
      e.press('a');
      e.press('l');
      for (let k = 0; k < 4; k += 1) f();
      out.held = e.debugState().paws;
      out.last = t;
      return out;
    });
    assert.deepEqual(typing.presses, [
      ['f', 'R', 152, true],
      ['j', 'L', 152, true],
      ['space', 'R', 152, true],
      ['space', 'L', 152, true],
      ['space', 'R', 152, true],
      null,
      ['`', 'R', 152, true],
    ]);
    assert.ok(typing.worstReach <= 1.05 + 1e-9, `right paw reaches ${typing.worstReach} past its shoulder`);
    assert.ok(typing.maxLeg <= 1.66 + 1e-6, `leg ${typing.maxLeg}`);
    assert.deepEqual([typing.held.L.keys, typing.held.R.keys], [['l'], ['a']]);
    await picture('typing');

    // After the last key-up the cat settles and stops asking for frames.
    const settle = await page.evaluate((from) => {
      const e = window.harness.engine;
      e.release('a');
      e.release('l');
      let quietAt = null;
      for (let t = from + 33; t <= from + 6000; t += 33) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        if (quietAt === null && !e.isAnimating()) quietAt = t - from;
        if (e.isAnimating()) quietAt = null;
      }
      return quietAt;
    }, typing.last);
    assert.ok(settle !== null && settle < 4000, `settled ${settle} ms after the last key`);

    // Mousing: shift goes to the right paw, the left paw stays on the mouse; a pointer left of the
    // head turns the head left within its limit.
    const mouseStart = typing.last + 6100;
    const mousing = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (; t <= from + 1500; t += 33) e.frame({ showKeyboard: true, now: t, lastMouse: t - 100, pointer: { x: -400, y: 150 } });
      return { d: e.debugState(), end: t };
    }, mouseStart);
    assert.ok(Math.abs(mousing.d.turn + 0.42) < 0.01 && mousing.d.turn >= -0.42 - 1e-9, `head turn ${mousing.d.turn}`);
    assert.ok(mousing.d.gazeX < -0.98 && mousing.d.gazeX >= -1, `gaze ${mousing.d.gazeX}`);
    assert.ok(mousing.d.paws.L.pos[0] < -0.9 && Math.abs(mousing.d.paws.L.pos[1] - 0.28 / 1.1) < 0.02, `left paw at ${mousing.d.paws.L.pos}`);
    await picture('mousing');
    const shift = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      const state = (tt) => ({ showKeyboard: true, now: tt, lastMouse: tt - 100 });
      const r = e.press('shift');
      for (let k = 0; k < 8; k += 1) e.frame(state((t += 33)));
      const d = e.debugState();
      e.release('shift');
      for (let k = 0; k < 8; k += 1) e.frame(state((t += 33)));
      return { r: r && [r.side, r.label], d, mousing: e.isMousing(state(t)), end: t };
    }, mousing.end);
    assert.equal(shift.mousing, true);
    assert.deepEqual(shift.r, ['R', 'shift']);
    assert.deepEqual(shift.d.paws.R.keys, ['shift']);
    assert.ok(shift.d.paws.L.pos[0] < -0.9 && Math.abs(shift.d.paws.L.pos[1] - 0.28 / 1.1) < 0.02, `left paw at ${shift.d.paws.L.pos}`);

    // Hours of seeded input: bursts of typing, mouse use, petting, drags, the shield, AI waits and
    // celebrations, edge peeks and sleep; every figure stays finite and within reach, and once the
    // input stops the cat comes to rest.
    const soak = await page.evaluate((from) => {
      const e = window.harness.engine;
      let seed = 99;
      const rnd = () => {
        seed = (seed * 1664525 + 1013904223) >>> 0;
        return seed / 4294967296;
      };
      const labels = 'asdfjkl;qwertyuiop'.split('').concat(['space', 'shift', 'ret', '`', 'del']);
      let t = from;
      let mode = 'idle';
      let modeUntil = t;
      let modeStart = t;
      let lastMouse = -1e9;
      let celebrateAt = 0;
      let bad = null;
      const seen = new Set();
      const end = from + 3 * 3600e3;
      for (; t < end; t += 120) {
        if (t >= modeUntil) {
          const r = rnd();
          mode = r < 0.3 ? 'type' : r < 0.45 ? 'mouse' : r < 0.5 ? 'pet' : r < 0.53 ? 'grab' : r < 0.56 ? 'shield' : r < 0.6 ? 'ai' : r < 0.64 ? 'peek' : r < 0.7 ? 'sleep' : 'idle';
          modeStart = t;
          modeUntil = t + 2000 + rnd() * 60000;
          if (mode === 'ai' && rnd() < 0.5) celebrateAt = t;
        }
        if (mode === 'type' && rnd() < 0.5) {
          const l = labels[Math.floor(rnd() * labels.length)];
          e.press(l);
          if (rnd() < 0.8) e.release(l);
        }
        if (mode === 'mouse') lastMouse = t;
        const s = {
          now: t,
          showKeyboard: mode !== 'peek',
          peekSide: mode === 'peek' ? (rnd() < 0.5 ? 'left' : 'right') : null,
          sleep: mode === 'sleep' ? Math.min(1, (t - modeStart) / 4000) : 0,
          lastMouse,
          mouseDown: mode === 'mouse' && rnd() < 0.2,
          petting: mode === 'pet',
          grabbed: mode === 'grab',
          shield: mode === 'shield',
          pointer: rnd() < 0.5 ? { x: rnd() * 560, y: rnd() * 520 } : null,
          hop: mode === 'type' ? rnd() : 0,
          sway: mode === 'type' ? rnd() * 2 - 1 : 0,
          ai: { waiting: mode === 'ai', celebrateAt },
        };
        e.frame(s);
        const d = e.debugState();
        if (d.act) seen.add(d.act);
        const nums = [d.sx, d.fwd, d.turn, d.nod, d.tilt, d.lid, d.gazeX, d.gazeY, d.shiftX, d.catX, ...d.paws.L.pos, ...d.paws.R.pos, ...d.feet.flat()];
        if (!nums.every(Number.isFinite)) bad = bad || `non-finite at ${t} in ${mode}`;
        for (const [i, side] of [[0, 'L'], [1, 'R']]) {
          const f = d.feet[i];
          const sh = d.shoulders[side];
          if (Math.hypot(f[0] - sh[0], f[1] - sh[1], f[2] - sh[2]) > 2.35 + 1e-6) bad = bad || `leg too long at ${t} in ${mode}`;
        }
        if (d.lid < -1e-9 || d.lid > 1 + 1e-9 || Math.abs(d.turn) > 0.6) bad = bad || `pose out of range at ${t}`;
      }
      for (const l of labels) e.release(l);
      let quietAt = null;
      for (let k = 0; k < 200; k += 1) {
        e.frame({ now: (t += 50), showKeyboard: true, sleep: 1, lastMouse: -1e9 });
        if (!e.isAnimating() && quietAt === null) quietAt = k * 50;
        if (e.isAnimating()) quietAt = null;
      }
      return { bad, seen: [...seen].sort(), quietAt, t };
    }, shift.end + 100);
    assert.equal(soak.bad, null);
    assert.deepEqual(soak.seen, ['cat_loaf', 'curious_tail', 'groom_paw']);
    assert.ok(soak.quietAt !== null && soak.quietAt < 8000, `asleep cat settled after ${soak.quietAt} ms`);

    // Sleep: eyes shut, tail down, loaf pose.
    const sleep = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (let k = 0; k < 60; k += 1) e.frame({ now: (t += 100), showKeyboard: true, sleep: 0, lastMouse: -1e9 });
      for (let k = 0; k <= 90; k += 1) e.frame({ now: (t += 100), showKeyboard: true, sleep: Math.min(1, k / 40), lastMouse: -1e9 });
      const d = e.debugState();
      return { lid: d.lid, tail: d.tail, loaf: d.loafAmt, animating: e.isAnimating(), t };
    }, soak.t);
    assert.ok(sleep.lid > 0.99 && sleep.tail === 1 && sleep.loaf > 0.99, JSON.stringify(sleep));
    assert.equal(sleep.animating, false);
    await picture('sleep');
    // the snore bubble reads as a light bubble on the black face: its middle is pale, the fur
    // beside it dark
    const snore = await page.evaluate(() => {
      const p = window.harness.engine.debugState().snore;
      const [mid, fur] = window.harness.pixelsAt([{ x: p.x, y: p.y + 3 }, { x: p.x - 30, y: p.y - 20 }]);
      return { mid, fur };
    });
    const lum = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;
    assert.ok(lum(snore.fur) < 40, `fur beside the bubble is dark: ${snore.fur}`);
    assert.ok(lum(snore.mid) > 110, `the bubble's middle is pale: ${snore.mid}`);

    // The shield: both paws over the eyes, no idle act.
    const shield = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (let k = 0; k < 60; k += 1) e.frame({ now: (t += 50), showKeyboard: true, sleep: 0, lastMouse: -1e9 });
      for (let k = 0; k < 40; k += 1) e.frame({ now: (t += 50), showKeyboard: true, sleep: 0, shield: true, lastMouse: -1e9 });
      const d = e.debugState();
      const hp = e.headPoint();
      const pl = e.pawPoint('L');
      const pr = e.pawPoint('R');
      return { d, hp, pl, pr };
    }, sleep.t);
    assert.ok(shield.d.shield > 0.99 && shield.d.act === null);
    for (const p of [shield.pl, shield.pr]) assert.ok(Math.abs(p.y - shield.hp.y) < 90 && Math.abs(p.x - shield.hp.x) < 110, `paw at ${JSON.stringify(p)} head ${JSON.stringify(shield.hp)}`);

    // Hit test and projections, then disposal.
    const probe = await page.evaluate(() => {
      const e = window.harness.engine;
      for (let k = 0; k < 60; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1e8 + k * 50 });
      const hp = e.headPoint();
      const out = {
        headL: e.hitTest(hp.x - 30, hp.y + 60),
        headR: e.hitTest(hp.x + 30, hp.y + 60),
        body: e.hitTest(hp.x, hp.y + 220),
        desk: e.hitTest(280, 470),
        nothing: e.hitTest(5, 5),
        paw: e.pawPoint('X'),
      };
      e.dispose();
      e.dispose();
      e.frame({ now: 2e8 });
      out.afterDispose = [e.press('a'), e.hitTest(hp.x, hp.y + 60)];
      return out;
    });
    assert.deepEqual(probe.headL, { part: 'head', side: -1 });
    assert.deepEqual(probe.headR, { part: 'head', side: 1 });
    assert.deepEqual(probe.body, { part: 'body', side: 0 });
    assert.deepEqual(probe.desk, { part: 'desk', side: 0 });
    assert.equal(probe.nothing, null);
    assert.equal(probe.paw, null);
    assert.deepEqual(probe.afterDispose, [null, null]);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
}
