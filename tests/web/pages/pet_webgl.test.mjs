import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';

const webglEngine = fs.readFileSync(
  path.join(path.dirname(fileURLToPath(import.meta.url)), '../support/webgl-engine.js'),
  'utf8',
);

const env = useBrowser();

// One real WebGL run (SwiftShader): the loader mounts an engine on a canvas, it renders,
// answers a hit test and frees its context on dispose.
test('createLiveCat mounts a WebGL engine, renders, hit-tests and disposes', async () => {
  const context = await env.browser.newContext({ viewport: { width: 560, height: 520 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route(/\/pet\/live3d-[a-z]+\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: webglEngine }));
  await page.goto(`${env.server.url}/shell.js`);
  const result = await page.evaluate(async () => {
    document.documentElement.innerHTML = '<body style="margin:0"><canvas id="c" style="width:560px;height:520px"></canvas></body>';
    const canvas = document.getElementById('c');
    const { createLiveCat } = await import('/pet/live3d.js');
    const engine = await createLiveCat(canvas, 'no-such-design');
    engine.frame({ now: performance.now() });
    const gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
    const pixel = new Uint8Array(4);
    gl.readPixels(Math.floor(gl.drawingBufferWidth / 2), Math.floor(gl.drawingBufferHeight * 0.6), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    const head = engine.headPoint();
    const out = {
      id: engine.id,
      tier: engine.tier,
      buffer: [gl.drawingBufferWidth, gl.drawingBufferHeight],
      pixel: [...pixel],
      centre: engine.hitTest(280, 250),
      corner: engine.hitTest(5, 5),
      head,
    };
    engine.dispose();
    engine.dispose();
    engine.frame({ now: performance.now() });
    out.lost = gl.isContextLost();
    return out;
  });
  assert.equal(result.id, 'capybara', 'an unknown design loads the default engine');
  assert.equal(result.tier, 'low', 'the GPU probe sees SwiftShader');
  assert.deepEqual(result.buffer, [560, 520]);
  assert.ok(result.pixel[3] > 0, `the pet was drawn: ${result.pixel}`);
  assert.deepEqual(result.centre, { part: 'body', side: 0 });
  assert.equal(result.corner, null);
  assert.ok(result.head.x > 200 && result.head.x < 360 && result.head.y > 0, JSON.stringify(result.head));
  assert.equal(result.lost, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the page with a WebGL engine: the drawing buffer is not resized on every frame', async () => {
  // 400 x 485 at device ratio 2 in the low tier: the canvas is 400 x 371 at ratio 1.25, whose
  // drawing buffer is 500 x 463 (463.75 floored, where rounding would give 464)
  const { page, context, errors } = await openPetPage(env.browser, env.server, {
    realEngine: true,
    viewport: { width: 400, height: 485 },
    deviceScaleFactor: 2,
  });
  await page.route(/\/pet\/live3d-[a-z]+\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: webglEngine }));
  await page.reload();
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_app_version'));
  // past the start: the engine has drawn
  await page.waitForFunction(() => window.__webglEngine.frameCount >= 3);
  const before = await page.evaluate(() => ({
    resizes: window.__webglEngine.resizeCount,
    frames: window.__webglEngine.frameCount,
    rect: document.getElementById('stage3d').getBoundingClientRect().toJSON(),
    buffer: [document.getElementById('stage3d').width, document.getElementById('stage3d').height],
  }));
  await page.evaluate(() => window.__fakeShell.fire('pet-input', { kind: 'keydown', label: 'a' }));
  await page.waitForFunction((n) => window.__webglEngine.frameCount >= n, before.frames + 20);
  const after = await page.evaluate(() => window.__webglEngine.resizeCount);
  assert.deepEqual([before.rect.width, before.rect.height], [400, 371]);
  assert.deepEqual(before.buffer, [500, 463]);
  assert.equal(after, before.resizes, 'no resize while frames run');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the page with a WebGL engine: stage placement, and a screenshot of the layout', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { realEngine: true });
  await page.route(/\/pet\/live3d-[a-z]+\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: webglEngine }));
  await page.reload();
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_app_version'));
  await page.waitForTimeout(400);
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('stage3d');
    const r = c.getBoundingClientRect();
    return { hidden: c.hidden, rect: [r.left, r.top, r.width, r.height], fallback: document.body.classList.contains('fallback-2d') };
  });
  assert.deepEqual(canvas, { hidden: false, rect: [0, 116, 560, 520], fallback: false });
  const out = process.env.PET_SCREENSHOT;
  if (out) await page.screenshot({ path: out });
  assert.deepEqual(errors, []);
  await context.close();
});
