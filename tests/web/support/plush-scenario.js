// The three plush characters (kitten, bunny, bear) alone on a transparent canvas in Chromium
// (SwiftShader WebGL), driven with scripted frames on a virtual clock and a seeded random source:
// poses, settling, the characters' own moves, hit testing, disposal and pictures of each
// character idle, typing, mousing and asleep.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser } from './browser.js';
import { checkPicture } from './golden.js';
import { contextFacts, openEngineHarness } from './engine-page.js';

const goldenDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../pages/plush-golden');

export const PLUSH_CHARACTERS = [
  ['hellokitty', 'createHelloKittyLive'],
  ['usagi', 'createUsagiLive'],
  ['rilakkuma', 'createRilakkumaLive'],
];

// Frames from `from` to `to` (ms) with the state given; returns the last time and the first time
// after `quietAfter` at which the engine stopped asking for frames.
const run = (page, args) =>
  page.evaluate(({ from, to, step = 33, state = {}, quietAfter = Infinity }) => {
    const e = window.harness.engine;
    let quiet = null;
    let t = from;
    for (; t <= to; t += step) {
      e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, ...state, now: t });
      if (quiet === null && t >= quietAfter && !e.isAnimating()) quiet = t;
    }
    return { t: t - step, quiet, debug: e.debugState() };
  }, args);

async function checkCharacter(page, id, perf, errors) {
  const tag = `${id}-${perf}`;
  assert.deepEqual(await contextFacts(page), { tier: perf, antialias: perf === 'high', stencil: true, preserveDrawingBuffer: false });
  await page.evaluate(() => window.harness.setDrawing(false));

  // Idle: after the first signature move the pet stops asking for frames before its first act.
  const idle = await run(page, { from: 0, to: 4700, step: 50, quietAfter: 1500 });
  assert.ok(idle.quiet !== null, `${tag}: still animating ${JSON.stringify(idle.debug).slice(0, 200)}`);
  await checkPicture(page, goldenDir, `${id}-idle-${perf}`);

  // Typing: the paws, the key points and the return key's signature move.
  const typing = await page.evaluate((from) => {
    const e = window.harness.engine;
    const out = {};
    let t = from;
    for (const label of ['f', 'j', 'space', 'space', 'ret', 'esc']) {
      e.frame({ showKeyboard: true, now: t, lastMouse: -1e9 });
      const r = e.press(label);
      (out[label] ||= []).push(r && { side: r.side, delay: r.delay, onCanvas: r.point.x > 0 && r.point.x < 560 && r.point.y > 0 && r.point.y < 520 });
      if (label === 'ret') out.signatureAfterRet = e.debugState().signatureEnd - t;
      for (let k = 0; k < 4; k += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      e.release(label);
    }
    // the backquote lies at the far right of the screen: the body slides, the paw stays right
    for (let k = 0; k < 30; k += 1) {
      e.press('`');
      for (let j = 0; j < 3; j += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
      e.release('`');
    }
    e.press('`');
    e.frame({ showKeyboard: true, now: (t += 40), lastMouse: -1e9 });
    const d = e.debugState();
    out.shiftX = d.shiftX;
    out.rightPawX = d.paws.R[0];
    out.t = t;
    return out;
  }, idle.t + 50);
  assert.deepEqual(typing.f[0], { side: 'R', delay: 146, onCanvas: true }, tag);
  assert.equal(typing.j[0].side, 'L');
  assert.deepEqual(typing.space.map((r) => r.side), ['R', 'L']);
  assert.equal(typing.esc[0], null);
  assert.ok(typing.signatureAfterRet >= 1050, `${tag}: "ret" asks for the signature move`);
  assert.ok(typing.shiftX > 0.5, `${tag}: body slid ${typing.shiftX} toward the far-right key`);
  assert.ok(typing.rightPawX >= 0.28 - 1e-6, `${tag}: right paw crossed to x ${typing.rightPawX}`);
  await checkPicture(page, goldenDir, `${id}-typing-${perf}`);
  await page.evaluate(() => window.harness.engine.release('`'));
  // settling once the keys stop, before the next idle act may start
  const settle = await run(page, { from: typing.t + 33, to: typing.t + 5000, quietAfter: typing.t + 1000 });
  assert.ok(settle.quiet !== null && settle.quiet - typing.t < 4500, `${tag}: settled ${settle.quiet && settle.quiet - typing.t} ms after the last key`);

  // Mousing: the whole body slides toward the mouse on the left.
  const mouseFrom = settle.t + 33;
  const mousing = await page.evaluate((from) => {
    const e = window.harness.engine;
    let t = from;
    for (; t <= from + 1500; t += 33) e.frame({ showKeyboard: true, now: t, lastMouse: t - 100, pointer: { x: 120, y: 380 } });
    return { mousing: e.isMousing({ showKeyboard: true, now: t, lastMouse: t - 100 }), asleepMousing: e.isMousing({ showKeyboard: true, now: t, lastMouse: t - 100, sleep: 0.4 }), t, d: e.debugState() };
  }, mouseFrom);
  assert.equal(mousing.mousing, true);
  assert.equal(mousing.asleepMousing, false);
  assert.ok(mousing.d.shiftX < -0.6, `${tag}: mousing shift ${mousing.d.shiftX}`);
  assert.ok(mousing.d.paws.L[0] < -0.3, 'the left paw goes to the mouse side');
  await checkPicture(page, goldenDir, `${id}-mousing-${perf}`);

  // Asleep with the keyboard shown: the nap pose with closed eyes; hidden: only the eyes close.
  const asleep = await run(page, { from: mousing.t + 2000, to: mousing.t + 12000, step: 50, state: { sleep: 1 } });
  const napName = Object.keys(asleep.debug.amounts).find((k) => /nap/.test(k));
  assert.ok(asleep.debug.amounts[napName] > 0.95 && asleep.debug.lid >= 0.5, `${tag}: asleep pose ${JSON.stringify(asleep.debug.amounts)} lid ${asleep.debug.lid}`);
  await checkPicture(page, goldenDir, `${id}-asleep-${perf}`);
  const hidden = await run(page, { from: asleep.t + 50, to: asleep.t + 8000, step: 50, state: { sleep: 1, showKeyboard: false } });
  assert.ok(hidden.debug.amounts[napName] < 0.02 && hidden.debug.lid >= 0.5, `${tag}: keyboard hidden asleep ${hidden.debug.amounts[napName]}`);
  const woke = await run(page, { from: hidden.t + 50, to: hidden.t + 2000, step: 50 });

  assert.deepEqual(errors, []);
  return woke.t + 50;
}

// Moves of each character's own, from the time `t` on.
const OWN = {
  async hellokitty(page, t) {
    // a crown hides the bow: clicks there no longer count as the head and the bow pat never plays
    const at = await page.evaluate(() => {
      const e = window.harness.engine;
      const hp = e.headPoint();
      const heads = [];
      for (let x = hp.x; x < hp.x + 160; x += 4) for (let y = hp.y - 20; y < hp.y + 120; y += 4) if (e.hitTest(x, y)?.part === 'head') heads.push([x, y]);
      e.setTheme({ accessory: 'crown' });
      return { heads: heads.length, lost: heads.filter(([x, y]) => e.hitTest(x, y)?.part !== 'head').length, shown: e.debugState().nativeShown };
    });
    assert.ok(at.lost > 20 && at.lost < at.heads, `bow clicks ${JSON.stringify(at)}`);
    assert.equal(at.shown, false);
    const long = await page.evaluate((from) => {
      const e = window.harness.engine;
      let most = 0;
      const acts = new Set();
      let t = from;
      for (; t < from + 20 * 60000; t += 200) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        const d = e.debugState();
        most = Math.max(most, d.amounts.bow_pat);
        if (d.act) acts.add(d.act);
      }
      e.setTheme(null);
      return { most, acts: [...acts], t };
    }, t);
    assert.ok(long.acts.includes('chin_rest'));
    assert.equal(long.most, 0, 'no bow pat while a crown is worn');
    return long.t;
  },
  async usagi(page, t) {
    const mouth = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      const step = (s = {}) => e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, ...s, now: (t += 33) });
      for (let k = 0; k < 40; k += 1) step();
      const idle = e.debugState().parts.open;
      for (let k = 0; k < 40; k += 1) {
        if (k % 8 === 0) e.press('k');
        step();
        if (k % 8 === 4) e.release('k');
      }
      const typing = e.debugState().parts.open;
      for (let k = 0; k < 150; k += 1) step({ sleep: 1 });
      const asleep = e.debugState().parts.open;
      return { idle, typing, asleep, t };
    }, t);
    assert.ok(mouth.typing > 0.68 && mouth.asleep < 0.05, JSON.stringify(mouth));
    assert.ok(mouth.idle > 0.4, `idle mouth ${mouth.idle}`);
    // the acts: ears straight while peeking, drooping and bent while napping
    const acts = await page.evaluate((from) => {
      const e = window.harness.engine;
      const out = {};
      let t = from;
      for (; t < from + 15 * 60000 && Object.keys(out).length < 2; t += 100) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        const d = e.debugState();
        for (const name of ['sneaky_peek', 'goofy_nap']) {
          if (d.act === name && d.amounts[name] > 0.97 && !out[name]) out[name] = { bends: d.parts.ears.map((x) => x.bend), open: d.parts.open, signature: d.signatureEnd > t };
        }
      }
      return { ...out, t };
    }, mouth.t + 3000);
    assert.ok(acts.sneaky_peek && acts.goofy_nap, 'both acts played');
    assert.ok(acts.sneaky_peek.bends.every((b) => Math.abs(b) < 0.08), `peeking ears ${acts.sneaky_peek.bends}`);
    assert.ok(acts.sneaky_peek.open < 0.2);
    assert.ok(acts.goofy_nap.bends.every((b) => b > 0.3), `napping ears ${acts.goofy_nap.bends}`);
    return acts.t;
  },
  async rilakkuma(page, t) {
    const poke = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      for (let k = 0; k < 60; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: (t += 33) });
      const rest = e.debugState().parts.ears.map((x) => x.angle);
      e.poke('body', 0, 1);
      const kicked = [-Infinity, Infinity];
      for (let k = 0; k < 10; k += 1) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: (t += 33) });
        const [l, r] = e.debugState().parts.ears.map((x) => x.angle);
        kicked[0] = Math.max(kicked[0], l);
        kicked[1] = Math.min(kicked[1], r);
      }
      for (let k = 0; k < 90; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: (t += 33) });
      const settled = e.debugState().parts.ears.map((x) => x.angle);
      return { rest, kicked, settled, t };
    }, t);
    // left ear (index 0) swings out to +z rotation, the right one to -z
    assert.ok(poke.kicked[0] > poke.rest[0] + 0.008 && poke.kicked[1] < poke.rest[1] - 0.008, JSON.stringify(poke));
    assert.ok(poke.settled.every((a, i) => Math.abs(a - poke.rest[i]) < 0.02), 'the ears settle');
    const lounge = await page.evaluate((from) => {
      const e = window.harness.engine;
      let t = from;
      const legY0 = e.debugState().parts.legY;
      for (; t < from + 15 * 60000; t += 100) {
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
        const d = e.debugState();
        if (d.act === 'side_lounge' && d.amounts.side_lounge > 0.98) return { roll: d.roll, legY0, legY: d.parts.legY, t };
      }
      return null;
    }, poke.t + 7000);
    assert.ok(lounge, 'the side lounge played');
    assert.ok(lounge.roll < -0.3, `rolled ${lounge.roll}`);
    lounge.legY.forEach((y, i) => assert.ok(Math.abs(y - lounge.legY0[i]) < 0.12, `leg ${i} left the desk: ${lounge.legY0[i]} -> ${y}`));
    return lounge.t;
  },
};

// Hours of virtual time with a scripted owner: typing bursts, mousing, pauses, naps and sleep.
async function soak(page, from, id) {
  const r = await page.evaluate(({ from }) => {
    const e = window.harness.engine;
    const finite = (v) => (typeof v === 'number' ? Number.isFinite(v) : Array.isArray(v) ? v.every(finite) : v && typeof v === 'object' ? Object.values(v).every(finite) : true);
    const runs = [];
    let bad = null;
    let maxShift = 0;
    const keys = 'asdfjkl;ghqwertyuiop';
    for (let t = from, i = 0; t < from + 2 * 3600 * 1000; t += 250, i += 1) {
      const minute = Math.floor((t - from) / 60000) % 30;
      const state = { showKeyboard: minute !== 7, sleep: minute >= 20 && minute < 26 ? 1 : 0, lastMouse: minute === 3 ? t - 50 : -1e9, now: t };
      if (minute < 2 && i % 3 === 0) {
        const k = keys[i % keys.length];
        e.press(k);
        e.frame(state);
        e.release(k);
      } else e.frame(state);
      if (minute === 12 && i % 40 === 0) e.poke('head', 1, 1);
      const d = e.debugState();
      if (!bad && !finite({ shiftX: d.shiftX, shiftZ: d.shiftZ, lid: d.lid, turn: d.turn, nod: d.nod, tilt: d.tilt, paws: d.paws, amounts: d.amounts, petY: d.petY }))
        bad = { t, d };
      maxShift = Math.max(maxShift, Math.abs(d.shiftX));
      if (d.act && runs[runs.length - 1] !== d.act) runs.push(d.act);
      else if (!d.act && runs[runs.length - 1] !== null) runs.push(null);
    }
    const acts = runs.filter((x) => x);
    let repeats = 0;
    for (let i = 1, prev = null; i < runs.length; i += 1) {
      if (runs[i] && prev === runs[i]) repeats += 1;
      if (runs[i]) prev = runs[i];
    }
    return { bad, maxShift, kinds: [...new Set(acts)], count: acts.length, repeats };
  }, { from });
  assert.equal(r.bad, null, `${id}: non-finite pose ${JSON.stringify(r.bad)?.slice(0, 300)}`);
  assert.ok(r.maxShift <= 1, `${id}: slid ${r.maxShift}`);
  assert.equal(r.kinds.length, 3, `${id}: acts ${r.kinds}`);
  assert.equal(r.repeats, 0, `${id}: an act followed itself`);
}

// Hit test, projections and disposal: every geometry, texture and program is freed.
async function finish(page, id) {
  const probe = await page.evaluate(() => {
    const e = window.harness.engine;
    for (let k = 0; k < 60; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1e9 + k * 50 });
    const hp = e.headPoint();
    const out = {
      head: e.hitTest(hp.x, hp.y + 110),
      body: (() => {
        for (let dy = 120; dy < 320; dy += 4) if (e.hitTest(hp.x, hp.y + dy)?.part === 'body') return e.hitTest(hp.x, hp.y + dy);
        return null;
      })(),
      nothing: e.hitTest(5, 5),
      paw: e.pawPoint('X'),
      pawL: e.pawPoint('L'),
      moods: e.moodState(),
      stats: Object.keys(e.stats()).sort(),
      hit: e.hit,
    };
    e.dispose();
    e.dispose();
    e.frame({ now: 2e9 });
    out.after = e.debugState().memory;
    out.pressAfter = e.press('a');
    return out;
  });
  assert.equal(probe.head?.part, 'head', id);
  assert.equal(probe.body?.part, 'body', id);
  assert.equal(probe.nothing, null);
  assert.equal(probe.paw, null);
  assert.ok(probe.pawL.x > 0 && probe.pawL.y > 0);
  assert.deepEqual(probe.moods, { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  assert.deepEqual(probe.stats, ['dpr', 'drawCalls', 'id', 'textures', 'tier', 'triangles']);
  assert.equal(probe.hit.rects.length, 1);
  assert.deepEqual({ geometries: probe.after.geometries, textures: probe.after.textures, programs: probe.after.programs }, { geometries: 0, textures: 0, programs: 0 }, `${id}: left after dispose`);
  assert.equal(probe.pressAfter, null);
}

export async function runPlushScenario(perf, { soakHours = false } = {}) {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    for (const [id] of PLUSH_CHARACTERS) {
      const { page, context, errors } = await openEngineHarness(browser, server, { engine: id, perf });
      let t = await checkCharacter(page, id, perf, errors);
      t = await OWN[id](page, t);
      if (soakHours) await soak(page, t + 1000, id);
      await finish(page, id);
      assert.deepEqual(errors, []);
      await context.close();
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

// Mounts and disposes the three engines in turn on fresh canvases, 100 times: the renderer's
// counts at each mount stay the same, everything is freed at each dispose and no WebGL context is
// left behind.
export async function runPlushSwitches(perf) {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 560, height: 520 } });
    const page = await context.newPage();
    const warnings = [];
    page.on('console', (m) => /too many active webgl contexts/i.test(m.text()) && warnings.push(m.text()));
    await page.goto(`${server.url}/__support/engine-harness.html?perf=${perf}&seed=3`);
    await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 60000 });
    const r = await page.evaluate(async (list) => {
      const mods = await Promise.all(list.map(([id]) => import(`/pet/live3d-${id}.js`)));
      const mounted = {};
      const leftovers = [];
      for (let i = 0; i < 100; i += 1) {
        const k = i % list.length;
        const canvas = document.createElement('canvas');
        canvas.style.cssText = 'width:560px;height:520px';
        document.body.append(canvas);
        const e = mods[k][list[k][1]](canvas);
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1000 });
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1033 });
        const m = e.debugState().memory;
        (mounted[list[k][0]] ||= new Set()).add(`${m.geometries}/${m.textures}/${m.programs}`);
        e.dispose();
        const after = e.debugState().memory;
        if (after.geometries || after.textures || after.programs) leftovers.push([i, after]);
        canvas.remove();
      }
      return { mounted: Object.fromEntries(Object.entries(mounted).map(([k, v]) => [k, [...v]])), leftovers };
    }, PLUSH_CHARACTERS);
    for (const [id, counts] of Object.entries(r.mounted)) assert.equal(counts.length, 1, `${id}: renderer counts changed across mounts ${counts}`);
    assert.deepEqual(r.leftovers, []);
    assert.deepEqual(warnings, []);
  } finally {
    await browser.close();
    await server.close();
  }
}
