// The pack builder in Chromium: the payload for the native apply, strips on this platform and
// single frames elsewhere, hot spots scaled into the bitmap, lazy renderer loading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from '../support/browser.js';

const env = useBrowser();

async function harness(initScript) {
  const context = await env.browser.newContext();
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${env.server.url}/__support/cursor-harness.html`);
  await page.evaluate(() => {
    window.pngSize = (b64) =>
      new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
        img.onerror = reject;
        img.src = `data:image/png;base64,${b64}`;
      });
  });
  return { page, context, errors };
}

test('capybara at md on Linux: 1x and 2x strips, hot spots scaled from the design square', async () => {
  const { page, context, errors } = await harness();
  const r = await page.evaluate(async () => {
    const { buildCursorPackPayloadAsync } = await import('/cursor/pack-builder.js');
    const progress = [];
    const p = await buildCursorPackPayloadAsync('capybara', 'md', (done, total, st) => progress.push([done, total, st.id]));
    const { states, ...head } = p;
    const first = states[0];
    return {
      head,
      keys: Object.keys(p),
      stateKeys: Object.keys(first),
      ids: p.states.map((s) => s.id),
      hot: Object.fromEntries(p.states.map((s) => [s.id, [s.hotX, s.hotY]])),
      framesEmpty: p.states.every((s) => Array.isArray(s.framesPng) && s.framesPng.length === 0),
      size1: await pngSize(first.strip1xPng),
      size2: await pngSize(first.strip2xPng),
      noPrefix: p.states.every((s) => !s.strip1xPng.includes(',') && s.strip1xPng.startsWith('iVBOR')),
      progress,
    };
  });
  assert.deepEqual(r.keys, ['packId', 'packName', 'sizeId', 'sizePx', 'bitmapPx', 'frameCount', 'frameDurationMs', 'states']);
  assert.deepEqual(r.head, {
    packId: 'capybara', packName: '水豚噜噜', sizeId: 'md', sizePx: 64, bitmapPx: 64, frameCount: 8, frameDurationMs: 135,
  });
  assert.deepEqual(r.stateKeys, ['id', 'winKey', 'hotX', 'hotY', 'strip1xPng', 'strip2xPng', 'framesPng']);
  assert.equal(r.ids.length, 17);
  assert.deepEqual(r.hot.normal, [5, 4]);
  assert.deepEqual(r.hot.busy, [32, 32]);
  assert.deepEqual(r.hot.horizontal, [32, 43]);
  assert.deepEqual(r.size1, [64, 512]);
  assert.deepEqual(r.size2, [128, 1024]);
  assert.ok(r.framesEmpty);
  assert.ok(r.noPrefix);
  assert.equal(r.progress.length, 17);
  assert.deepEqual(r.progress.at(-1), [17, 17, 'person']);
  assert.deepEqual(r.progress.map((p) => p[0]), Array.from({ length: 17 }, (_, i) => i + 1));
  assert.deepEqual(errors, []);
  await context.close();
});

test('sizes, pack fallbacks and strip geometry', async () => {
  const { page, context, errors } = await harness();
  const r = await page.evaluate(async () => {
    const b = await import('/cursor/pack-builder.js');
    const encoder = await import('/cursor/strip-encoder.js');
    const usagi = await import('/cursor/usagi-renderer.js');
    const big = await b.buildCursorPackPayloadAsync('hellokitty', 112);
    const custom = await b.buildCursorPackPayloadAsync('nope', '50');
    const strip = encoder.renderStateVerticalStripPngBase64(usagi.drawUsagiCursorFrame, 'busy', 20, 3);
    const frames = encoder.renderStateFramesPngBase64(usagi.drawUsagiCursorFrame, 'busy', 20, 3);
    return {
      big: [big.sizeId, big.sizePx, await pngSize(big.states[0].strip2xPng), big.states.find((s) => s.id === 'horizontal').hotY],
      custom: [custom.packId, custom.sizeId, custom.sizePx],
      strip: await pngSize(strip),
      frames: await Promise.all(frames.map(pngSize)),
      unknownLoadsUsagi: (await b.loadCursorRenderer('nope')) === usagi.drawUsagiCursorFrame,
      cached: (await b.loadCursorRenderer('capybara')) === (await b.loadCursorRenderer('capybara')),
      edge: [b.scaleHotspot(128, 36), b.scaleHotspot(0, 36), b.scaleHotspot(-5, 36), b.scaleHotspot(64, 36)],
    };
  });
  assert.deepEqual(r.big, ['custom', 112, [224, 1792], 84]);
  assert.deepEqual(r.custom, ['capybara', 'custom', 50]);
  assert.deepEqual(r.strip, [20, 60]);
  assert.deepEqual(r.frames, [[20, 20], [20, 20], [20, 20]]);
  assert.ok(r.unknownLoadsUsagi);
  assert.ok(r.cached);
  assert.deepEqual(r.edge, [35, 0, 0, 18]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a strip holds the frames in order, each one as the renderer draws it', async () => {
  const { page, context, errors } = await harness();
  const faults = await page.evaluate(async () => {
    const { renderStateVerticalStripPngBase64 } = await import('/cursor/strip-encoder.js');
    const { drawRilakkumaCursorFrame: draw } = await import('/cursor/rilakkuma-renderer.js');
    const b64 = renderStateVerticalStripPngBase64(draw, 'busy', 32, 8);
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 32;
    c.height = 256;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const f = document.createElement('canvas');
    f.width = 32;
    f.height = 32;
    const out = [];
    for (let i = 0; i < 8; i++) {
      draw(f.getContext('2d'), 'busy', i, 32);
      const want = f.getContext('2d').getImageData(0, 0, 32, 32).data;
      const got = g.getImageData(0, i * 32, 32, 32).data;
      let diff = 0;
      for (let k = 0; k < want.length; k++) diff = Math.max(diff, Math.abs(want[k] - got[k]));
      // PNG round trips premultiplied pixels with at most a rounding step of difference
      if (diff > 3) out.push(`frame ${i} differs by ${diff}`);
    }
    return out;
  });
  assert.deepEqual(faults, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('off macOS and Linux the frames go one by one at the device bitmap size', async () => {
  const init = `Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'Win32' });
    Object.defineProperty(window, 'devicePixelRatio', { get: () => 1.5 });`;
  const { page, context, errors } = await harness(init);
  const r = await page.evaluate(async () => {
    const { buildCursorPackPayloadAsync } = await import('/cursor/pack-builder.js');
    const p = await buildCursorPackPayloadAsync('usagi', 64);
    const s = p.states[0];
    return {
      bitmapPx: p.bitmapPx, sizePx: p.sizePx, strips: [s.strip1xPng, s.strip2xPng], count: s.framesPng.length,
      frame: await pngSize(s.framesPng[0]), hot: [s.hotX, s.hotY],
    };
  });
  assert.deepEqual(r, { bitmapPx: 96, sizePx: 64, strips: [null, null], count: 8, frame: [96, 96], hot: [8, 6] });
  assert.deepEqual(errors, []);
  await context.close();
});
