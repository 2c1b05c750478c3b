import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, sent, useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';

const env = useBrowser();

const lastArgs = async (page, cmd) => (await calls(page, cmd)).at(-1)?.args;
const idle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));

// A pet page with the pet held by the mouse (pressed at (300, 400), moved 10 px), no calls recorded yet.
async function grabbedPet() {
  const opened = await openPetPage(env.browser, env.server);
  await sent(opened.page);
  await opened.page.mouse.move(300, 400);
  await opened.page.mouse.down();
  await opened.page.mouse.move(310, 400);
  await clearCalls(opened.page);
  return opened;
}

// Work area 1440 x 875 at (0, 25): recommended scale 0.5, window 280 x 376 at (1136, 516).
test('scale steps resize the window and keep the stage bottom centre in place, inside the work area', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  const rows = [
    // the bottom centre kept would put the right edge at 1556: kept inside the 1440 points instead
    ['scale:1', { scale: 1 }, { x: 880, y: 256 }, '1'],
    ['scale:1.004', null, null, '1.004'],
    [{ act: 'size-up' }, { scale: 1.25 }, { x: 740, y: 126 }, '1.25'],
    [{ act: 'size-down' }, { scale: 1 }, { x: 810, y: 256 }, '1'],
    ['scale:junk', null, null, '1'],
  ];
  for (const [cmd, resize, move, stored] of rows) {
    await clearCalls(page);
    if (typeof cmd === 'string') await fire(page, 'pet-command', cmd);
    else await fire(page, 'pet-menu-action', cmd);
    await idle(page);
    assert.deepEqual(await lastArgs(page, 'resize_window'), resize ?? undefined, JSON.stringify(cmd));
    assert.deepEqual(await lastArgs(page, 'move_window'), move ?? undefined, JSON.stringify(cmd));
    assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.scale')), stored, JSON.stringify(cmd));
  }
  // back to the recommended scale: keys removed, value not stored, window home again
  await page.evaluate(() => localStorage.setItem('tappix.scale', '0.8'));
  await clearCalls(page);
  await fire(page, 'pet-menu-action', { act: 'size-reset' });
  await idle(page);
  assert.deepEqual(await lastArgs(page, 'resize_window'), { scale: 0.5 });
  assert.deepEqual((await lastArgs(page, 'plugin:window|set_position')).value, { type: 'Logical', x: 1136, y: 516 });
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem('nimbalo.scale'), localStorage.getItem('tappix.scale')]),
    [null, null],
  );
  await context.close();
});

test('dragging moves the window once per frame and a drop at the edge tucks it', async () => {
  const rows = [
    // pointer moved so that the window's left edge lands at x; then where it ends
    [18, 'left', { x: 0, y: 516 }],
    [19, null, null],
    [1440 - 280 + 5, 'right', { x: 1160, y: 516 }],
  ];
  for (const [x, side, tucked] of rows) {
    const { page, context } = await grabbedPet();
    // pointer origin on screen: window (1136, 516) + (310, 400)
    await page.evaluate((dx) => {
      for (const step of [dx / 3, dx / 2, dx]) window.__fakeShell.fire('pet-pointer', { x: 1446 + step, y: 916 });
    }, x - 1136);
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'move_window'));
    await idle(page);
    assert.deepEqual((await calls(page, 'move_window')).map((c) => c.args), [{ x, y: 516 }], `one move for x ${x}`);
    await page.mouse.up();
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'sync_geometry'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
    const moves = (await calls(page, 'move_window')).map((c) => c.args);
    assert.deepEqual(moves.slice(1), tucked ? [tucked] : [], `drop at ${x}`);
    assert.ok((await calls(page, 'sync_geometry')).length >= 1);
    const classes = await page.evaluate(() => document.body.className);
    assert.equal(classes.includes(`peeking-${side}`), !!side, classes);
    await context.close();
  }
});

test('a drop past the top or under the panel brings the whole window back inside the work area', async () => {
  // work area 1440 x 875 at (0, 25); the window 280 x 376
  const rows = [
    // window dragged to (x, y) -> where it settles
    [{ x: 600, y: -194 }, { x: 600, y: 25 }],
    [{ x: 600, y: 700 }, { x: 600, y: 900 - 376 }],
    [{ x: 600, y: 300 }, null], // inside: stays
  ];
  for (const [to, settled] of rows) {
    const { page, context } = await grabbedPet();
    await page.evaluate(([dx, dy]) => window.__fakeShell.fire('pet-pointer', { x: 1446 + dx, y: 916 + dy }), [to.x - 1136, to.y - 516]);
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'move_window'));
    await page.mouse.up();
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'sync_geometry'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 150)));
    const moves = (await calls(page, 'move_window')).map((c) => c.args);
    assert.deepEqual(moves, settled ? [to, settled] : [to], JSON.stringify(to));
    assert.deepEqual(await page.evaluate(() => ({ x: window.__fakeWin.x, y: window.__fakeWin.y })), settled || to);
    await context.close();
  }
});

test('a window taller than the work area stands on its bottom edge, and shrinking keeps it inside', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { storage: { 'nimbalo.scale': '2' }, monitor: [0, 0, 1920, 1050] });
  await sent(page);
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'plugin:window|set_position'));
  // 1120 x 1156 on a 1050-high area: its bottom on the area's bottom
  assert.deepEqual(await page.evaluate(() => ({ x: window.__fakeWin.x, y: window.__fakeWin.y })), { x: 776, y: -106 });
  await clearCalls(page);
  await fire(page, 'pet-command', 'scale:0.4');
  await idle(page);
  // the bottom centre kept: (1224, 726), 224 x 324, inside
  assert.deepEqual(await lastArgs(page, 'move_window'), { x: 1224, y: 726 });
  await context.close();
});

test('a long press starts the drag; with the window position unknown the shell drags', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, {
    clock: true,
    monitor: null,
    answers: { 'plugin:window|outer_position': null },
  });
  await sent(page);
  await page.mouse.move(300, 400);
  await page.mouse.down();
  await page.clock.runFor(290);
  assert.equal((await calls(page, 'start_drag')).length, 0, 'not before 300 ms');
  await page.clock.runFor(20);
  assert.equal((await calls(page, 'start_drag')).length, 1);
  await page.mouse.up();
  await context.close();
});

test('peek: tuck to the nearer edge, pop out on a key, retract, and come back to the old place', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  await page.clock.runFor(500);
  await clearCalls(page);
  await fire(page, 'pet-command', 'toggle:peek');
  await page.clock.runFor(50);
  assert.deepEqual(await lastArgs(page, 'move_window'), { x: 1160, y: 516 });
  assert.deepEqual(await lastArgs(page, 'set_hit_shape'), { live: true, ellipses: [], rects: [[360, 64, 560, 450]] });
  assert.match(await page.evaluate(() => document.body.className), /peeking peeking-right/);

  await fire(page, 'pet-input', { kind: 'keydown', label: 'a' });
  await page.clock.runFor(100);
  const popped = await lastArgs(page, 'set_hit_shape');
  assert.equal(popped.ellipses.length, 1, 'popped out: the pet shape again');
  assert.match(await page.evaluate(() => document.body.className), /peek-popped/);
  await page.clock.runFor(3400);
  assert.match(await page.evaluate(() => document.body.className), /peek-popped/, 'still out before 3600 ms');
  await page.clock.runFor(400);
  assert.doesNotMatch(await page.evaluate(() => document.body.className), /peek-popped/);
  assert.deepEqual(await lastArgs(page, 'set_hit_shape'), { live: true, ellipses: [], rects: [[360, 64, 560, 450]] });

  await fire(page, 'pet-command', 'toggle:peek');
  await page.clock.runFor(50);
  assert.deepEqual(await lastArgs(page, 'move_window'), { x: 1136, y: 516 });
  assert.doesNotMatch(await page.evaluate(() => document.body.className), /peeking/);
  await context.close();
});

test('hit shape: engine shape, fallback for an engine without one, default without an engine, HUD boxes', async () => {
  const withHit = await openPetPage(env.browser, env.server, {
    stub: { hit: { ellipses: [[280, 200, 100, 150]], rects: [[1, 2, 3, 4]] }, hitVersion: 1 },
  });
  await sent(withHit.page);
  assert.deepEqual(await lastArgs(withHit.page, 'set_hit_shape'), {
    live: true,
    ellipses: [[280, 200, 100, 150]],
    rects: [[1, 2, 3, 4]],
  });
  // the engine replaces its shape; the toast is up as well
  await withHit.page.evaluate(async () => {
    const { page } = await import('/app.js');
    page.fx.showToast({ kind: 'latest', text: '已是最新版本' });
    const e = window.__stubEngines[0];
    e.hit = { ellipses: [[280, 300, 90, 90]], rects: [] };
    e.hitVersion = 2;
  });
  await withHit.page.waitForFunction(() =>
    window.__fakeShell.calls.some((c) => c.cmd === 'set_hit_shape' && c.args.ellipses[0]?.[1] === 300),
  );
  // the toast sends the shape again once its entrance has ended (on a slow machine that can be
  // well after the page's own resync)
  await withHit.page.waitForFunction(() => document.getElementById('update-toast').getAnimations().length === 0);
  const box = await withHit.page.evaluate(() => document.getElementById('update-toast').getBoundingClientRect().toJSON());
  const shape = await lastArgs(withHit.page, 'set_hit_shape');
  assert.deepEqual(shape.ellipses, [[280, 300, 90, 90]]);
  assert.equal(shape.rects.length, 1);
  const [x0, y0, x1, y1] = shape.rects[0];
  // viewport 560 x 636 at stage scale 1, offset (0, 116)
  assert.ok(Math.abs(x0 - (box.left - 4)) < 0.01 && Math.abs(y1 - (box.bottom - 116 + 4)) < 0.01, JSON.stringify(shape));
  assert.ok(x1 > x0 && y1 > y0);
  await withHit.context.close();

  const rows = [
    [{}, [[276, 214, 112, 194]], [[340, 236, 478, 340], [40, 372, 536, 496]]],
    [{ fail: ['capybara'] }, [[250, 204, 176, 164]], []],
  ];
  for (const [stub, ellipses, rects] of rows) {
    const { page, context } = await openPetPage(env.browser, env.server, { stub });
    await sent(page);
    assert.deepEqual(await lastArgs(page, 'set_hit_shape'), { live: true, ellipses, rects }, JSON.stringify(stub));
    await context.close();
  }
});

test('lock flips and is sent, never stored', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  await fire(page, 'pet-command', 'toggle:lock');
  await fire(page, 'pet-command', 'toggle:lock');
  await idle(page);
  assert.deepEqual((await calls(page, 'set_lock')).map((c) => c.args), [{ locked: true }, { locked: false }]);
  assert.equal(await page.evaluate(() => Object.keys(localStorage).some((k) => k.includes('lock'))), false);
  await context.close();
});
