// The capybara engine alone on a transparent canvas in Chromium (SwiftShader WebGL), driven with
// scripted frames on a virtual clock and a seeded random source. Pictures of the main poses are
// compared with kept regression images within a pixel tolerance; a missing image is written (set
// NIMBALO_UPDATE_GOLDEN=1 to rewrite them after a deliberate change of the model).
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, launchBrowser } from './browser.js';
import { checkPicture as checkGolden } from './golden.js';
import { contextFacts, openEngineHarness, runIdle } from './engine-page.js';

const goldenDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../pages/capybara-golden');
const checkPicture = (page, name) => checkGolden(page, goldenDir, name);

// Opaque pixels of a snapshot of the pet, drawn and copied into a 2D canvas in one task (as the
// report card does).
const opaquePixelsOfSnapshot = (page) =>
  page.evaluate(() => {
    window.harness.redraw();
    const live = document.getElementById('pet');
    const c = document.createElement('canvas');
    c.width = live.width;
    c.height = live.height;
    const g = c.getContext('2d');
    g.drawImage(live, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 200) n += 1;
    return n;
  });

export async function runCapybaraScenario(perf) {
  {
    const server = await startServer();
    const browser = await launchBrowser();
    try {
      const { page, errors } = await openEngineHarness(browser, server, { engine: 'capybara', perf });
      // Software rasterisers get the low tier: no multisampling there, and no tier keeps the
      // drawing buffer between frames.
      assert.deepEqual(await contextFacts(page), { tier: perf, antialias: perf === 'high', stencil: true, preserveDrawingBuffer: false });
      const buffer = await page.evaluate(() => [document.getElementById('pet').width, document.getElementById('pet').height]);
      assert.deepEqual(buffer, [560, 520]);
      await page.evaluate(() => window.harness.setDrawing(false));

      // Idle: a quiet pet stops asking for the full frame rate.
      // Only blinks may still ask for frames after the first seconds.
      const { busyLate, lateFrames } = await runIdle(page, 4000, 2500);
      assert.ok(busyLate < lateFrames / 3, `idle pet still animating in ${busyLate} of ${lateFrames} late frames`);
      await checkPicture(page, `idle-${perf}`);
      assert.ok((await opaquePixelsOfSnapshot(page)) > 20000, 'the snapshot of the pet is not blank');

      // Typing: press results, then settling within a few seconds of the last key.
      const typing = await page.evaluate(() => {
        const h = window.harness;
        const e = h.engine;
        const out = {};
        const seq = ['f', 'j', 'k', 'd', 'space', 'a', 'l', 'space', 'ret'];
        let t = 4050;
        for (const label of seq) {
          e.frame({ showKeyboard: true, now: t, lastMouse: -1e9 });
          const r = e.press(label);
          out[label] = out[label] || [];
          out[label].push(r && { side: r.side, delay: r.delay, ok: r.point.x > 0 && r.point.y > 0 });
          for (let k = 0; k < 4; k += 1) e.frame({ showKeyboard: true, now: (t += 33), lastMouse: -1e9 });
          e.release(label);
        }
        out.cheekyAfterRet = e.debugState().lounge.cheeky;
        out.esc = e.press('esc');
        e.release('esc');
        out.lastKey = t;
        return out;
      });
      assert.deepEqual(typing.ret[0], { side: 'L', delay: 180, ok: true });
      assert.equal(typing.f[0].side, 'R');
      assert.equal(typing.j[0].side, 'L');
      assert.deepEqual(typing.space.map((r) => r.side), ['R', 'L']);
      assert.equal(typing.esc, null);
      assert.ok(typing.cheekyAfterRet > 0.5, 'the return key brings the cheeky grin');
      await checkPicture(page, `typing-${perf}`);
      const settle = await page.evaluate((last) => {
        const e = window.harness.engine;
        let quietAt = null;
        let cheekyLater = null;
        for (let t = last + 33; t <= last + 6000; t += 33) {
          e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: t });
          if (!e.isAnimating() && quietAt === null && t > last + 1800) quietAt = t;
          if (cheekyLater === null && t > last + 1500) cheekyLater = e.debugState().lounge.cheeky;
        }
        return { quiet: quietAt === null ? null : quietAt - last, cheekyLater };
      }, typing.lastKey);
      assert.ok(settle.quiet !== null && settle.quiet < 4000, `settled ${settle.quiet} ms after the last key`);
      assert.ok(settle.cheekyLater < 0.05, 'the grin is gone after 950 ms');

      // Mousing: the left paw goes to the mouse; the pointer on the left turns the head.
      const mouseStart = typing.lastKey + 6100;
      const mousing = await page.evaluate((from) => {
        const e = window.harness.engine;
        let t = from;
        for (; t <= from + 1500; t += 33) e.frame({ showKeyboard: true, now: t, lastMouse: t - 100, pointer: { x: 120, y: 380 } });
        const st = e.debugState().lounge;
        return { mousing: e.isMousing({ showKeyboard: true, now: t, lastMouse: t - 100 }), end: t, squat: st.squat, mouseAmt: st.mouseAmt };
      }, mouseStart);
      assert.equal(mousing.mousing, true);
      assert.ok(mousing.mouseAmt > 0.95 && mousing.squat === 0, 'mousing alone keeps the body upright');
      await checkPicture(page, `mousing-${perf}`);

      // Deep idleness brings a lounge; its hit shape follows the pose and returns to the default.
      const lounge = await page.evaluate((from) => {
        const e = window.harness.engine;
        const lastMouse = from - 100;
        const v0 = e.hitVersion;
        let t = from;
        let kind = null;
        for (; t < from + 400000; t += 400) {
          e.frame({ showKeyboard: true, sleep: 0, lastMouse, now: t });
          const d = e.debugState().director;
          if (d.loungeKind && d.loungeElapsedMs > 6000) {
            kind = d.loungeKind;
            break;
          }
        }
        for (let k = 0; k < 6; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse, now: (t += 100) });
        return { kind, t, lastMouse, hit: e.hit, raised: e.hitVersion - v0 };
      }, mousing.end + 100);
      assert.ok(lounge.kind, 'a lounge started in deep idleness');
      assert.ok(lounge.raised >= 1);
      assert.notDeepEqual(lounge.hit.ellipses, [[278, 200, 140, 212]]);
      await checkPicture(page, `lounge-${perf}`);
      const afterPoke = await page.evaluate(({ t, lastMouse }) => {
        const e = window.harness.engine;
        e.poke('body', 0, 1);
        let lk = 'unset';
        for (let k = 0; k < 90; k += 1) {
          e.frame({ showKeyboard: true, sleep: 0, lastMouse, now: (t += 33) });
          if (k === 0) lk = e.debugState().director.loungeKind;
        }
        return { lk, hit: e.hit, t };
      }, lounge);
      assert.equal(afterPoke.lk, null, 'a poke ends the lounge');
      assert.deepEqual(afterPoke.hit, { ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });

      // Sleep: the page's sleep rises; the pet settles into a sleep pose with Zzz.
      const sleep = await page.evaluate(({ t, lastMouse }) => {
        const e = window.harness.engine;
        const start = t;
        for (; t <= start + 9000; t += 100) {
          const s = Math.min(1, Math.max(0, (t - start) / 4000));
          e.frame({ showKeyboard: true, sleep: s, lastMouse, now: t });
        }
        return e.debugState().director;
      }, afterPoke);
      assert.equal(sleep.tier, 'sleep');
      assert.ok(['nap_floor', 'keyboard_pillow', 'zen_sit'].includes(sleep.sleepPose));
      await checkPicture(page, `sleep-${perf}`);

      // The privacy shield: a shy bow of 0.18 rad from the rest pitch, no Zzz.
      const shield = await page.evaluate(({ t, lastMouse }) => {
        const e = window.harness.engine;
        for (let k = 0; k < 90; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse, now: (t += 33) });
        for (let k = 0; k < 60; k += 1) e.frame({ showKeyboard: true, sleep: 0, shield: true, lastMouse, now: (t += 33) });
        const st = e.debugState().lounge;
        return { nod: st.nod, zzz: st.zzz, shield: st.shield };
      }, { t: afterPoke.t + 9100, lastMouse: lounge.lastMouse });
      assert.ok(shield.shield > 0.99 && Math.abs(shield.nod - (-0.04 + 0.18)) < 0.02, `head pitch ${shield.nod}`);
      assert.equal(shield.zzz, 0);

      // Hit test and projections, then disposal.
      const probe = await page.evaluate(() => {
        const e = window.harness.engine;
        e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1e7 });
        for (let k = 1; k < 60; k += 1) e.frame({ showKeyboard: true, sleep: 0, lastMouse: -1e9, now: 1e7 + k * 50 });
        const hp = e.headPoint();
        const head = e.hitTest(hp.x, hp.y + 120);
        const nothing = e.hitTest(5, 5);
        const paw = e.pawPoint('X');
        e.dispose();
        e.dispose();
        e.frame({ now: 2e7 });
        return { hp, head, nothing, paw, moods: e.moodState() };
      });
      assert.equal(probe.head?.part, 'head');
      assert.equal(probe.nothing, null);
      assert.equal(probe.paw, null);
      assert.deepEqual(probe.moods, { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await server.close();
    }
  }
}
