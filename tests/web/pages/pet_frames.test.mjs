import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sent, useBrowser } from '../support/browser.js';
import { openPetPage, engines } from '../support/pet-page.js';

const env = useBrowser();

const frames = async (page) => (await engines(page)).at(-1).frames;
const key = (page) =>
  page.evaluate(() => {
    window.__fakeShell.fire('pet-input', { kind: 'keydown', label: 'a' });
    window.__fakeShell.fire('pet-input', { kind: 'keyup', label: 'a' });
  });

// Frames per simulated second. Active frames follow the animation frames, which come every 16 ms
// under the test clock, so the active limit of 40 fps in the low tier lands on every 2nd of them;
// a resting pet (idle or asleep) is drawn from a timer at the tier's lowest rate.
test('frames per second in each tier: active, idle and asleep', async () => {
  const rows = [
    ['high', '', { active: [61, 63], idle: [14.5, 15.5], asleep: [14.5, 15.5] }],
    ['low', '?perf=low', { active: [30, 32], idle: [9.5, 10.5], asleep: [9.5, 10.5] }],
  ];
  for (const [tier, query, want] of rows) {
    // no encouragement: its greeting at 10 s would bring hearts and stars into the idle window
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      clock: true,
      query,
      stub: { sleepIdleSec: 5 },
      storage: { 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' },
    });
    await sent(page);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.perf), tier);
    // past the start's own activity
    await page.clock.runFor(3500);
    const measure = async (keys) => {
      const before = await frames(page);
      for (let i = 0; i < 4; i++) {
        if (keys) await key(page);
        await page.clock.runFor(500);
      }
      return (await frames(page) - before) / 2;
    };
    const got = { active: await measure(true) };
    await page.clock.runFor(3200);
    got.idle = await measure(false);
    await page.clock.runFor(6000);
    got.asleep = await measure(false);
    for (const k of Object.keys(want)) {
      assert.ok(got[k] >= want[k][0] && got[k] <= want[k][1], `${tier} ${k}: ${got[k]} fps`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// A key badge ends in a frame hook, which wakes the loop from inside a frame. That wake asks for
// the next frame; the frame's own end must not ask for another beside it, or every badge would
// leave one more loop running on every display frame for the rest of the day.
test('one frame is asked for at a time, also after key badges end inside frames', async () => {
  for (const [tier, query] of [['high', ''], ['low', '?perf=low']]) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true, query, stub: { recordBadges: true } });
    await page.addInitScript(() => {
      const ask = window.requestAnimationFrame.bind(window);
      const asks = (window.__loopAsks = { pending: 0, most: 0 });
      window.requestAnimationFrame = (fn) => {
        if (fn.name !== 'loop') return ask(fn);
        asks.pending += 1;
        asks.most = Math.max(asks.most, asks.pending);
        return ask((t) => {
          asks.pending -= 1;
          fn(t);
        });
      };
    });
    await page.reload();
    await sent(page);
    await page.clock.runFor(3500);
    // each badge shows for 900 ms, then ends in a frame while the typing keeps the loop active
    for (let i = 0; i < 8; i++) {
      await key(page);
      await page.clock.runFor(1200);
    }
    const { badges } = (await engines(page)).at(-1);
    assert.ok(badges.length > 0, `${tier}: no key badge was drawn`);
    await page.clock.runFor(1000);
    const before = await frames(page);
    await key(page);
    await page.clock.runFor(1000);
    assert.ok((await frames(page)) > before, `${tier}: the loop stopped drawing`);
    assert.deepEqual(await page.evaluate(() => window.__loopAsks.most), 1, `${tier}: frames asked for at once`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('an engine that is animating keeps the loop active; a hidden page renders nothing', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true, stub: { animating: true } });
  await sent(page);
  await page.clock.runFor(4000);
  let before = await frames(page);
  await page.clock.runFor(1000);
  assert.ok((await frames(page)) - before >= 61);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  before = await frames(page);
  await page.clock.runFor(2000);
  assert.equal(await frames(page), before);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.clock.runFor(100);
  assert.ok((await frames(page)) > before);
  await context.close();
});

test('data-perf follows the forced tier, the engine tier, and the governor on slow frames', async () => {
  const rows = [
    ['', { tier: 'low' }, 'low'],
    ['?perf=high', { tier: 'low' }, 'high'],
    ['', { tier: 'high' }, 'high'],
  ];
  for (const [query, stub, want] of rows) {
    const { page, context } = await openPetPage(env.browser, env.server, { query, stub });
    await sent(page);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.perf), want, `${query} ${stub.tier}`);
    await context.close();
  }
  // 25 ms of work per frame while active: after the 2 s boot grace and 2.5 s of slow frames the
  // page drops to "low" and tells the engine
  const { page, context } = await openPetPage(env.browser, env.server, { stub: { tier: 'high', busyMs: 25, animating: true } });
  await sent(page);
  await page.waitForFunction(() => document.documentElement.dataset.perf === 'low', null, { timeout: 15000 });
  assert.equal((await engines(page)).at(-1).qualities.at(-1), 'low');
  await context.close();
});

test('a second skin switch during a slow engine load leaves only the second engine live', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { stub: { delayMs: { dimo: 300 } } });
  await sent(page);
  await page.evaluate(() => {
    window.__fakeShell.fire('pet-command', 'skin:dimo');
    window.__fakeShell.fire('pet-command', 'skin:cat');
  });
  await page.waitForFunction(() => window.__stubEngines.length === 3);
  const all = await engines(page);
  assert.deepEqual(
    all.map((e) => [e.id, e.disposed]),
    [
      ['capybara', true],
      ['cat', false],
      ['dimo', true],
    ],
  );
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.skin')), 'cat');
  assert.equal(await page.evaluate(() => document.getElementById('stage3d').dataset.design), 'cat');
  await context.close();
});

// Allocation samples whose own function is one of the page's per-frame functions, after the
// code has warmed up. The frame request and the clock reading (in `loop` and `scheduleNext`)
// belong to the browser and the test clock. Anything made on every frame would show up as at
// least 16 bytes a frame; a few stray numbers (a blink's random draw) stay far below one byte.
test('a steady frame allocates nothing of its own', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true, stub: { animating: true } });
  await sent(page);
  await page.clock.runFor(30000);
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  await cdp.send('HeapProfiler.startSampling', {
    samplingInterval: 16,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  const before = await frames(page);
  await page.clock.runFor(5000);
  const { profile } = await cdp.send('HeapProfiler.stopSampling');
  const rendered = (await frames(page)) - before;
  const ours = /\/(app|pet-motion|perf-tier|pet-marks|hud-layout|pet-geometry)\.js$/;
  const found = [];
  let bytes = 0;
  const walk = (node) => {
    const { functionName, url } = node.callFrame;
    if (node.selfSize > 0 && ours.test(url) && !['loop', 'scheduleNext', 'now'].includes(functionName)) {
      found.push(`${functionName} ${node.selfSize}`);
      bytes += node.selfSize;
    }
    node.children.forEach(walk);
  };
  walk(profile.head);
  assert.ok(rendered > 250, `frames ${rendered}`);
  assert.ok(bytes < rendered, `${bytes} bytes in ${rendered} frames: ${found.join(', ')}`);
  await context.close();
});

// An empty window-sized 2D canvas is still a layer the compositor blends on every frame: the marks
// canvas is shown only while it holds marks, and the pet's pointer input does not depend on it.
test('the marks canvas is shown only while marks show; presses on the pet reach the page meanwhile', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  await page.clock.runFor(1000);
  const shown = () => page.evaluate(() => getComputedStyle(document.getElementById('stage')).display !== 'none');
  assert.equal(await shown(), false);
  // a right press on the pet still opens the menu: the pointer lands beneath the canvases
  const center = await page.evaluate(() => {
    const r = document.getElementById('stage3d').getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  });
  assert.equal(await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, center), 'pet-hit');
  const shield = (active) => page.evaluate((a) => window.__fakeShell.fire('pet-privacy-shield', { active: a }), active);
  await shield(true);
  await page.clock.runFor(500);
  assert.equal(await shown(), true);
  await shield(false);
  await page.clock.runFor(500);
  assert.equal(await shown(), false);
  assert.deepEqual(errors, []);
  await context.close();
});

// An agent waiting for the user, with no input, and a pet whose wave asks for the full rate. On a
// software rasteriser (the low tier forced by the address) the pet stays at its resting rate,
// still shows the wait mark and moves it, and the pill's style animations are held between the
// pet's frames and moved on with them; drawn by a GPU the waiting pet gets the active rate. On
// both the mark is drawn on a small canvas of its own.
test('an agent waiting: the resting rate and stepped animations on a software rasteriser, the active rate otherwise', async () => {
  const rows = [
    ['?perf=low', [9.5, 10.5], true],
    ['', [61, 63], false],
  ];
  for (const [query, fps, stepped] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      clock: true,
      query,
      stub: { animating: true },
      storage: { 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' },
    });
    await sent(page);
    await page.evaluate(() => window.__stubEngines.at(-1).animating = false);
    await page.evaluate(() =>
      window.__fakeShell.fire('ai-status', [{ id: 'claude', name: 'Claude Code', state: 'attention', detail: '待确认 · 允许写入？', installed: true }]),
    );
    // past the start's activity, the new wait's stars and the pill's entrance
    await page.clock.runFor(3500);
    await page.evaluate(() => window.__stubEngines.at(-1).animating = true);
    // the wait mark on its own small canvas; the window-sized marks canvas stays out of it
    const marks = () => page.evaluate(() => {
      const c = document.getElementById('wait-mark');
      return c.hidden || !document.getElementById('stage').hidden ? null : c.toDataURL();
    });
    const animations = () =>
      page.evaluate(() => document.getAnimations().map((a) => ({ name: a.animationName, state: a.playState, at: a.currentTime })));
    const before = { frames: await frames(page), marks: await marks(), animations: await animations() };
    await page.clock.runFor(2000);
    const after = { frames: await frames(page), marks: await marks(), animations: await animations() };
    const got = (after.frames - before.frames) / 2;
    assert.ok(got >= fps[0] && got <= fps[1], `${query || 'unforced'}: ${got} fps`);
    assert.ok(before.marks && after.marks && before.marks !== after.marks, `${query || 'unforced'}: the wait mark shows and moves`);
    const ring = (list) => list.find((a) => a.name === 'attn-ring');
    assert.ok(ring(before.animations) && ring(after.animations), JSON.stringify(after.animations));
    if (stepped) {
      assert.ok(after.animations.every((a) => a.state === 'paused'), JSON.stringify(after.animations));
      // moved on by the 2 s, give or take a frame of the resting rate
      const moved = ring(after.animations).at - ring(before.animations).at;
      assert.ok(moved >= 1900 && moved <= 2100, `the ring moved ${moved} ms in 2 s`);
    } else {
      assert.ok(after.animations.every((a) => a.state === 'running'), JSON.stringify(after.animations));
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Held by the page on a software rasteriser, a pill's scrolling detail still pauses while the
// pointer is over it (its style says so) and goes on from there when the pointer leaves.
test('a held marquee pauses under the pointer on a software rasteriser', async () => {
  // a long name leaves the one-line detail too little room in a narrow window
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true, query: '?perf=low', viewport: { width: 380, height: 500 } });
  await sent(page);
  const status = { id: 'longname', name: 'An agent whose name takes up most of the pill', state: 'working', detail: '正在改写全部的测试用例和说明', installed: true };
  await page.evaluate((s) => window.__fakeShell.fire('ai-status', [s]), status);
  await page.clock.runFor(1000);
  const marquee = () =>
    page.evaluate(() => {
      const a = document.getAnimations().find((x) => x.animationName === 'marquee');
      return a ? a.currentTime : null;
    });
  const t0 = await marquee();
  assert.ok(t0 !== null, 'the detail scrolls');
  await page.clock.runFor(1000);
  const t1 = await marquee();
  assert.ok(t1 - t0 >= 900, `scrolls on its own: ${t0} -> ${t1}`);
  const box = await page.locator('.ai-pill').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.clock.runFor(300);
  const t2 = await marquee();
  await page.clock.runFor(1000);
  assert.ok((await marquee()) - t2 < 150, 'held under the pointer');
  await page.mouse.move(5, 600);
  await page.clock.runFor(1000);
  assert.ok((await marquee()) - t2 >= 800, 'goes on once the pointer left');
  assert.deepEqual(errors, []);
  await context.close();
});

// The wait mark's own canvas sits where the marks canvas drew the mark: its amber disc centred
// beside the head point by the design's offsets (54 and 14 stage units for the capybara's family,
// 46 and 10 for dimo), bobbing up to 3.5 units, on screens of one and two device pixels a point.
test('the wait mark on its own canvas sits beside the head as on the marks canvas', async () => {
  const rows = [
    ['capybara', 1, [54, 14]],
    ['dimo', 2, [46, 10]],
  ];
  for (const [design, deviceScaleFactor, [dx, dy]] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      clock: true,
      deviceScaleFactor,
      storage: { 'nimbalo.skin': design, 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' },
    });
    await sent(page);
    await page.evaluate(() =>
      window.__fakeShell.fire('ai-status', [{ id: 'claude', name: 'Claude Code', state: 'attention', detail: '待确认 · 允许写入？', installed: true }]),
    );
    await page.clock.runFor(3500);
    const got = await page.evaluate(() => {
      const c = document.getElementById('wait-mark');
      const [, x, y] = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(c.style.transform).map(Number);
      const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let sx = 0;
      let sy = 0;
      let n = 0;
      for (let i = 0; i < px.length; i += 4) {
        // the amber disc (#f59e0b)
        if (px[i] > 230 && px[i + 1] > 140 && px[i + 1] < 170 && px[i + 2] < 40) {
          const p = i / 4;
          sx += p % c.width;
          sy += Math.floor(p / c.width);
          n++;
        }
      }
      const ratio = c.width / c.clientWidth;
      const stage = document.getElementById('stage3d').getBoundingClientRect();
      const head = window.__stubEngines.at(-1).headPoint();
      const scale = stage.width / 560;
      return { n, centre: [x + (sx / n + 0.5) / ratio, y + (sy / n + 0.5) / ratio], stage: [stage.left, stage.top], head: [head.x, head.y], scale };
    });
    assert.ok(got.n > 50, `${design}: the amber disc is drawn (${got.n} pixels)`);
    const want = [got.stage[0] + got.head[0] + dx * got.scale, got.stage[1] + got.head[1] + dy * got.scale];
    assert.ok(Math.abs(got.centre[0] - want[0]) <= 1, `${design} x: ${got.centre[0]} for ${want[0]}`);
    assert.ok(Math.abs(got.centre[1] - want[1]) <= 3.5 * got.scale + 1, `${design} y: ${got.centre[1]} for ${want[1]}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});
