import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from '../support/browser.js';

const env = useBrowser();

// Every character engine draws the key badge over its scene, in its design's colours, in the same
// frame (SwiftShader). The badge is anchored in the canvas's empty top-left corner; one pixel of its
// face is read back with and without it.
test('every engine draws the key badge over its scene in its own colours', async () => {
  const context = await env.browser.newContext({ viewport: { width: 560, height: 520 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${env.server.url}/shell.js`);
  const rows = await page.evaluate(async () => {
    document.documentElement.innerHTML = '<body style="margin:0"></body>';
    const { createLiveCat, SKIN_LOADERS } = await import('/pet/live3d.js');
    const { badgeStyle } = await import('/pet/key-badge-layer.js');
    const out = [];
    for (const design of Object.keys(SKIN_LOADERS)) {
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'width:560px;height:520px;display:block';
      document.body.replaceChildren(canvas);
      const engine = await createLiveCat(canvas, design);
      const gl = canvas.getContext('webgl2');
      // a badge anchored at (40, 30), not risen: its face spans x 31..48, y 21..38
      const keyBadge = { text: 'A', x: 40, y: 30, rise: 0, opacity: 0.88, scale: 1 };
      const read = (state) => {
        engine.frame({ now: performance.now(), ...state });
        const px = new Uint8Array(4);
        gl.readPixels(33, gl.drawingBufferHeight - 1 - 30, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
        return [...px];
      };
      const style = badgeStyle(design);
      const probe = document.createElement('canvas').getContext('2d');
      const rgba = (css) => {
        probe.clearRect(0, 0, 1, 1);
        probe.fillStyle = css;
        probe.fillRect(0, 0, 1, 1);
        return [...probe.getImageData(0, 0, 1, 1).data];
      };
      const [top, bottom] = [rgba(style.top), rgba(style.bottom)];
      out.push({
        design,
        engine: engine.id,
        without: read({}),
        with: read({ keyBadge }),
        face: top.map((v, i) => (v + bottom[i]) / 2),
      });
      engine.dispose();
    }
    return out;
  });
  assert.equal(rows.length, 8);
  for (const r of rows) {
    assert.equal(r.engine, r.design);
    assert.equal(r.without[3], 0, `${r.design}: the corner is empty without the badge`);
    const alpha = (r.face[3] / 255) * 0.88;
    assert.ok(Math.abs(r.with[3] - alpha * 255) <= 8, `${r.design}: badge alpha ${r.with} for ${alpha}`);
    // the canvas holds premultiplied colour
    for (let i = 0; i < 3; i++) assert.ok(Math.abs(r.with[i] / alpha - r.face[i]) <= 14, `${r.design}: ${r.with} for face ${r.face}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
