// The custom character engine alone on a transparent canvas in Chromium (SwiftShader WebGL),
// driven with scripted frames on a virtual clock.
import test from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from '../support/browser.js';
import { contextFacts, openEngineHarness } from '../support/engine-page.js';
import { styleMatrix } from '../support/random-blueprints.js';
import { ARCHETYPES } from '../../../web/pet/pet-blueprint.js';

const env = useBrowser();

async function openHarness(perf = 'low', blueprint = null) {
  const opened = await openEngineHarness(env.browser, env.server, { engine: 'custom', perf, seed: 5, blueprint });
  await opened.page.evaluate(() => window.harness.setDrawing(false));
  return opened;
}

const CROWNED = {
  body: { archetype: 'pear' },
  parts: { ears: 'bear', accessory: 'crown', accessoryColor: '#fbbf24', outfit: 'cape', tail: 'dragon' },
  keyboard: { board: '#101010', deck: '#202020', key: '#abcdef', mod: '#123456', accent: '#ff0000', hit: '#00ff00' },
};
const BERET = {
  body: { archetype: 'plush' },
  parts: { ears: 'bunny', accessory: 'beret', eyes: 'heart', pattern: 'heart-belly', facewear: 'star-glasses' },
  blocks: Array.from({ length: 24 }, (_, i) => ({ attach: i % 2 ? 'head' : 'body', shape: ['heart', 'torus', 'star', 'capsule'][i % 4], x: (i % 5) * 0.3 - 0.6 })),
};
const ROBOT = { body: { archetype: 'cube' }, parts: { ears: 'antenna', eyes: 'visor', tail: 'backpack', outfit: 'tie', accessory: 'halo' } };

// What the scene holds of the character: accessory groups of the theme controller on the head and
// the first cap's colour.
const sceneFacts = (page) =>
  page.evaluate(() => {
    window.harness.frame();
    const scene = window.harness.scene;
    const accessory = [];
    scene.traverse((o) => o.name === 'nimbalo-accessory-custom' && accessory.push(o));
    const head = accessory[0]?.parent;
    let extraMeshes = 0;
    head?.children[3].traverse((o) => o.isMesh && extraMeshes++);
    // the caps are one instanced mesh: the first cap's colour is its first instance colour
    const caps = scene.getObjectByName('keyboard').children.find((o) => o.isInstancedMesh);
    return {
      accessoryGroups: accessory.length,
      accessoryMeshes: accessory.reduce((n, g) => n + g.children.length, 0),
      headChildren: head?.children.length,
      extraMeshes,
      firstCap: caps.material.color.clone().fromArray(caps.instanceColor.array, 0).getHexString(),
      theme: window.harness.engine.getTheme()?.accessory ?? null,
    };
  });

test('switching blueprints 100 times leaks no geometry, texture or buffer and never doubles the accessory', { timeout: 240000 }, async () => {
  const { page, context, errors } = await openHarness('low', CROWNED);
  try {
    const run = await page.evaluate(
      ([a, b, c]) => {
        const h = window.harness;
        const list = [a, b, c];
        const infos = [];
        // The renderer uploads what it draws: a mouse button held down keeps idle acts and their
        // effects away and shut eyes keep blinks out, so every frame draws the same objects.
        const busy = { mouseDown: true, close: 1 };
        h.frame(busy);
        for (let i = 1; i <= 102; i++) {
          h.engine.setBlueprint(list[i % 3]);
          h.frame(busy);
          h.frame(busy);
          if (i % 3 === 0) infos.push(h.info());
        }
        return infos;
      },
      [CROWNED, BERET, ROBOT],
    );
    // Each time the first blueprint is back, the renderer holds exactly what it held before.
    assert.equal(run.length, 34);
    for (const [i, info] of run.entries()) assert.deepEqual(info, run[0], `cycle ${i}`);
    const crowned = await sceneFacts(page);
    assert.deepEqual(
      { groups: crowned.accessoryGroups, head: crowned.headChildren, extra: crowned.extraMeshes, theme: crowned.theme },
      { groups: 1, head: 6, extra: 0, theme: 'crown' },
    );
    assert.ok(crowned.accessoryMeshes > 0, 'the theme crown is on the head');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the theme link: beret built by the engine, an outside theme dropped by the next blueprint, keyboard colours reset', { timeout: 120000 }, async () => {
  const { page, context, errors } = await openHarness('low', CROWNED);
  try {
    const crowned = await sceneFacts(page);
    assert.equal(crowned.firstCap, 'ff0000', 'the blueprint keyboard colours the caps');
    await page.evaluate((bp) => window.harness.engine.setBlueprint(bp), BERET);
    const beret = await sceneFacts(page);
    assert.deepEqual(
      { theme: beret.theme, accessoryMeshes: beret.accessoryMeshes, firstCap: beret.firstCap, groups: beret.accessoryGroups },
      { theme: null, accessoryMeshes: 0, firstCap: 'ffdd57', groups: 1 },
    );
    assert.ok(beret.extraMeshes > 0, 'the beret is built on the head');
    const themed = await page.evaluate(() => {
      const e = window.harness.engine;
      const applied = e.setTheme({ accessory: 'halo', keyboard: { accent: '#00ffaa' } });
      return applied?.accessory;
    });
    assert.equal(themed, 'halo');
    assert.equal((await sceneFacts(page)).firstCap, '00ffaa');
    await page.evaluate((bp) => window.harness.engine.setBlueprint(bp), ROBOT);
    const robot = await sceneFacts(page);
    assert.deepEqual({ theme: robot.theme, firstCap: robot.firstCap }, { theme: 'halo', firstCap: 'ffdd57' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('hostile blueprints are clamped or refused, never freeze the page and keep the scene finite', { timeout: 120000 }, async () => {
  const { page, context, errors } = await openHarness('low', { body: 'tall', parts: 7, blocks: { length: 1e9 } });
  try {
    const out = await page.evaluate(() => {
      const h = window.harness;
      const e = h.engine;
      const rows = {};
      rows.created = e.getBlueprint().body.archetype;
      const huge = e.setBlueprint({
        body: { archetype: 'giant', headScale: 1e308, bodyScale: NaN, chubbiness: -Infinity },
        parts: { ears: 'wings-of-doom', earSize: 1e9, earSpread: '9', eyes: { x: 1 }, tail: ['cat'] },
        blocks: Array.from({ length: 5000 }, () => ({ shape: 'tesseract', x: 1e9, y: -1e9, z: NaN, sx: 1e9, sy: 0, sz: -1, color: 'nope' })),
      });
      h.frame();
      rows.clamped = { blocks: huge.blocks.length, head: huge.body.headScale, body: huge.body.bodyScale, ears: huge.parts.ears, shape: huge.blocks[0].shape };
      rows.badAfterHuge = h.badMeshes(8).length;
      const before = e.getBlueprint().id;
      const trap = new Proxy({}, { get() { throw new Error('trap'); }, has() { throw new Error('trap'); } });
      rows.refused = e.setBlueprint(trap);
      rows.kept = e.getBlueprint().id === before;
      h.frame();
      return rows;
    });
    assert.deepEqual(out, {
      created: 'chubby',
      clamped: { blocks: 24, head: 1.32, body: 1, ears: 'cat', shape: 'sphere' },
      badAfterHuge: 0,
      refused: null,
      kept: true,
    });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('every archetype with every part style builds on the page: finite scene, the head under the head point', { timeout: 300000 }, async () => {
  const { page, context, errors } = await openHarness('low');
  try {
    const matrix = ARCHETYPES.map((archetype) => [archetype, styleMatrix(archetype)]);
    const failures = await page.evaluate((rows) => {
      const h = window.harness;
      const out = [];
      for (const [archetype, list] of rows) {
        for (const [i, bp] of list.entries()) {
          h.engine.setBlueprint(bp);
          h.frame();
          const hp = h.engine.headPoint();
          // The head point is the anchor above the crown: the head itself is a little lower.
          const hit = h.engine.hitTest(hp.x, hp.y + 40);
          const bad = h.badMeshes(8);
          if (hit?.part !== 'head' || bad.length) out.push({ archetype, i, hit, bad: bad.slice(0, 2) });
        }
      }
      return out;
    }, matrix);
    assert.deepEqual(failures, []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('idle acts: a doze comes in quiet time, asks for frames while it settles, and a key press ends it at once', { timeout: 120000 }, async () => {
  const { page, context, errors } = await openHarness('low');
  try {
    const r = await page.evaluate(() => {
      const h = window.harness;
      const e = h.engine;
      const eyesOpen = () => {
        let open = true;
        h.scene.traverse((o) => {
          if (o.userData?.role === 'eyeOpen' && !o.visible) open = false;
        });
        return open;
      };
      // A doze closes the eyes for seconds; a blink for 130 ms.
      let shutFor = 0;
      let dozing = false;
      let animatingWhileClosing = false;
      for (let k = 0; k < 1800 && !dozing; k++) {
        h.frame();
        if (!eyesOpen()) {
          shutFor += 33;
          if (shutFor === 33) animatingWhileClosing = e.isAnimating();
        } else shutFor = 0;
        dozing = shutFor > 600;
      }
      const at = h.clock;
      e.press('f');
      let openedAfter = null;
      for (let k = 0; k < 30 && openedAfter === null; k++) {
        h.frame({ lastMouse: -1e9 });
        if (eyesOpen()) openedAfter = h.clock - at;
      }
      e.release('f');
      return { dozing, animatingWhileClosing, openedAfter };
    });
    assert.equal(r.dozing, true, 'a doze came');
    assert.equal(r.animatingWhileClosing, true, 'the doze asks for frames while the eyes close');
    assert.ok(r.openedAfter !== null && r.openedAfter <= 400, `eyes open ${r.openedAfter} ms after the key`);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('engine contract: tiers, press results, render on demand, sleepy eyes, projections and disposal', { timeout: 180000 }, async () => {
  for (const perf of ['high', 'low']) {
    const { page, context, errors } = await openHarness(perf, { parts: { eyes: 'sleepy' } });
    try {
      assert.deepEqual(await contextFacts(page), { tier: perf, antialias: perf === 'high', stencil: true, preserveDrawingBuffer: false });
      const r = await page.evaluate(() => {
        const h = window.harness;
        const e = h.engine;
        const out = {};
        // Quiet: the first idle act may not come before 5.8 s; until then the pet rests.
        const flags = [];
        for (let k = 0; k < 150; k++) {
          h.frame();
          flags.push(e.isAnimating());
        }
        out.busyLate = flags.slice(60).filter(Boolean).length;
        const presses = [];
        for (const label of ['f', 'j', 'space', 'space', 'space', 'shift', 'esc', '']) {
          const p = e.press(label);
          presses.push(p && [p.side, p.delay, p.point.x > 0 && p.point.y > 0]);
          h.frame();
          e.release(label);
        }
        out.presses = presses;
        let shut = true;
        for (const state of [{}, { petting: true }, { shield: true }, { sleep: 1 }]) {
          for (let k = 0; k < 10; k++) h.frame(state);
          h.scene.traverse((o) => {
            if (o.userData?.role === 'eyeOpen' && o.visible) shut = false;
          });
        }
        out.sleepyShut = shut;
        for (let k = 0; k < 120; k++) h.frame();
        e.poke('body');
        out.jumping = (h.frame(), e.isAnimating());
        out.paw = e.pawPoint('L') && e.pawPoint('X');
        out.moods = e.moodState();
        e.dispose();
        e.dispose();
        e.frame({ now: 1e9 });
        out.afterDispose = e.hitTest(280, 260);
        return out;
      });
      assert.ok(r.busyLate <= 3, `resting pet animating in ${r.busyLate} late frames`);
      assert.deepEqual(r.presses, [['R', 152, true], ['L', 152, true], ['R', 152, true], ['L', 152, true], ['R', 152, true], ['R', 152, true], null, null]);
      assert.equal(r.sleepyShut, true);
      assert.equal(r.jumping, true);
      assert.equal(r.paw, null);
      assert.deepEqual(r.moods, { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
      assert.equal(r.afterDispose, null);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
});
