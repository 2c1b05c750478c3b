// Switching skins 100 times in one page, as the pet page does (dispose the engine, mount the next on
// a fresh canvas): every character engine that exists frees all its geometries and textures on
// dispose (materials as well, which the renderer does not count), by the renderer's own count, also after a theme with an accessory was applied.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { SKIN_LOADERS } from '../../../web/pet/live3d.js';
import { startServer, launchBrowser, webRoot } from '../support/browser.js';

const designs = Object.entries(SKIN_LOADERS)
  .filter(([, e]) => fs.existsSync(path.join(webRoot, 'pet', e.module)))
  .map(([id, e]) => ({ id, module: `/pet/${e.module.replace('./', '')}`, factory: e.factory }));

test(`switching skins 100 times leaks no WebGL resources (${designs.map((d) => d.id).join(', ')})`, { timeout: 600000 }, async () => {
  assert.ok(designs.length >= 1);
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 560, height: 520 } })).newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${server.url}/__support/engine-harness.html?perf=low&seed=3`);
    await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 60000 });
    const result = await page.evaluate(async (list) => {
      const THREE = await import('/vendor/three.module.js');
      // The renderer of the engine being mounted, caught at its first render.
      let current = null;
      let currentScene = null;
      THREE.Scene.prototype.onBeforeRender = function (renderer, scene) {
        current = renderer;
        currentScene = scene;
      };
      window.harness.setDrawing(false);
      const factories = [];
      for (const d of list) factories.push({ id: d.id, make: (await import(d.module))[d.factory] });
      const leaks = [];
      const used = {};
      let canvas = document.getElementById('pet');
      let t = 0;
      for (let i = 0; i < 100; i += 1) {
        const { id, make } = factories[i % factories.length];
        const fresh = canvas.cloneNode(false);
        canvas.replaceWith(fresh);
        canvas = fresh;
        current = null;
        const engine = id === 'custom' ? make(canvas, null) : make(canvas);
        if (!engine) {
          leaks.push(`${id}: no engine`);
          continue;
        }
        engine.setTheme?.({ id: 'leak', accessory: ['crown', 'halo', 'headphones', 'visor'][i % 4], keyboard: { key: '#123456' } });
        for (let k = 0; k < 4; k += 1) {
          engine.frame({ showKeyboard: true, sleep: k === 3 ? 1 : 0, lastMouse: -1e9, now: (t += 40) });
          engine.press?.('a');
          engine.release?.('a');
        }
        const r = current;
        const before = { geometries: r.info.memory.geometries, textures: r.info.memory.textures };
        used[id] = before;
        // every material in the scene must be disposed too (the renderer does not count them)
        const materials = new Set();
        currentScene.traverse((o) => [o.material].flat().forEach((m) => m && materials.add(m)));
        const freed = new Set();
        for (const m of materials) m.addEventListener('dispose', () => freed.add(m));
        engine.dispose();
        const kept = materials.size - freed.size;
        if (kept !== 0) leaks.push(`${id} switch ${i}: ${kept} of ${materials.size} materials not disposed`);
        const after = { geometries: r.info.memory.geometries, textures: r.info.memory.textures };
        if (after.geometries !== 0 || after.textures !== 0) leaks.push(`${id} switch ${i}: ${JSON.stringify(after)} left of ${JSON.stringify(before)}`);
      }
      return { leaks: leaks.slice(0, 8), used };
    }, designs);
    assert.deepEqual(result.leaks, []);
    // the count is real: each engine had uploaded geometries and textures before its disposal
    for (const d of designs) assert.ok(result.used[d.id].geometries > 5 && result.used[d.id].textures > 0, `${d.id}: ${JSON.stringify(result.used[d.id])}`);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
