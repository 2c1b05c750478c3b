import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  forcedTierFrom,
  detectTier,
  isWeakRenderer,
  frameInterval,
  shouldRender,
  frameDt,
  subSteps,
  createTierGovernor,
  overlayDprCap,
} from '../../../web/perf-tier.js';
import { canvasPixelRatio, pixelRatioLimit, fovForAspect, initialTier, probeTier, damp } from '../../../web/pet/engine-kit.js';

test('tier rules: forced by the address, else cores and memory, else the GPU probe', () => {
  const forced = [['?perf=low', 'low'], ['?perf=high', 'high'], ['?perf=HIGH', null], ['?x=1&perf=low', 'low'], ['', null]];
  for (const [q, want] of forced) assert.equal(forcedTierFrom(q), want, q);
  const hints = [
    [{ cores: 4, memory: 16 }, 'low'],
    [{ cores: 8, memory: 4 }, 'low'],
    [{ cores: 8, memory: 8 }, 'high'],
    [{}, 'high'],
    [{ cores: 16 }, 'high'],
    [{ cores: 0, memory: undefined }, 'high'],
  ];
  for (const [h, want] of hints) assert.equal(detectTier(h), want, JSON.stringify(h));
  const gpus = [
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)', true],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', true],
    ['Intel(R) HD Graphics 4000', true],
    ['Microsoft Basic Render Driver', true],
    ['Mali-400 MP', true],
    ['Intel(R) Iris(R) Xe Graphics', false],
    ['AMD Radeon RX 6600', false],
    ['Mali-G78', false],
    [undefined, false],
  ];
  for (const [s, want] of gpus) assert.equal(isWeakRenderer(s), want, String(s));
});

test('the GPU probe only demotes an unforced high tier', () => {
  const gl = (renderer) => ({
    getExtension: () => ({ UNMASKED_RENDERER_WEBGL: 1 }),
    getParameter: () => renderer,
  });
  assert.equal(probeTier('high', false, gl('SwiftShader')), 'low');
  assert.equal(probeTier('high', true, gl('SwiftShader')), 'high');
  assert.equal(probeTier('low', false, gl('NVIDIA')), 'low');
  assert.equal(probeTier('high', false, gl('NVIDIA GeForce')), 'high');
  assert.equal(probeTier('high', false, { getExtension: () => { throw new Error('lost'); } }), 'high');
  assert.deepEqual(initialTier({ search: '?perf=low', cores: 32, memory: 64 }), { tier: 'low', forced: true });
  assert.deepEqual(initialTier({ search: '', cores: 2 }), { tier: 'low', forced: false });
});

test('frame intervals: the full rate while something moves, else the tier\'s lowest', () => {
  const rows = [
    ['high', [true], 1000 / 60],
    ['high', [false], 1000 / 15],
    ['low', [true], 1000 / 40],
    ['low', [false], 1000 / 10],
    ['high', [true, true], 250],
  ];
  for (const [tier, args, want] of rows) assert.equal(frameInterval(tier, ...args), want, `${tier} ${args}`);
  assert.equal(shouldRender(1000 + 25 - 4, 1000, 25), true);
  assert.equal(shouldRender(1000 + 25 - 4.5, 1000, 25), false);
  assert.equal(shouldRender(1001, 1000, 25, true), true);
  assert.equal(frameDt(10_000, 0), 0.11);
  assert.equal(subSteps(frameDt(10_000, 0)), 7);
  assert.equal(frameDt(1000, 1000), 0.001);
  assert.equal(subSteps(1 / 60), 1);
});

test('the governor times whole frames: lowers a slow page after 2.5 s, raises it after 6 s only from a high base', () => {
  const g = createTierGovernor();
  g.restart('high', 0);
  let t = 0;
  const run = (ms, frame, active = true) => {
    let change = null;
    for (const end = t + ms; t < end; t += 16) change = g.sample(frame, t, active) || change;
    return change;
  };
  // a steady 60 Hz display is not slow, whatever share of the frame the script takes
  assert.equal(run(10000, 1000 / 60), null);
  // 84 ms a frame (a software rasteriser drawing a full-size pet)
  g.restart('high', t);
  assert.equal(run(2000, 84), null, 'boot grace');
  assert.equal(run(2400, 84), null, 'not yet 2.5 s slow');
  assert.equal(run(400, 84), 'low');
  assert.equal(run(5500, 16.7), null);
  assert.equal(run(1500, 16.7), 'high');
  // idle frames never count
  g.restart('high', t);
  t += 2000;
  assert.equal(run(10000, 84, false), null);
  // a low base never rises, a forced tier never changes
  g.restart('low', t);
  t += 2000;
  assert.equal(run(20000, 8), null);
  g.restart('high', t, 'high');
  t += 2000;
  assert.equal(run(20000, 84), null);
  assert.equal(g.tier, 'high');
});

test('a canvas draws at the screen\'s density on a doubled screen, in every tier', () => {
  const rows = [
    // engine limit, canvas width, screen ratio -> ratio
    [1, 900, 2, 2], // the low tier's 1 on a doubled screen: the screen's
    [1.25, 900, 2, 2],
    [1, 900, 3, 2], // at most 2
    [1, 900, 1, 1], // an ordinary screen: the engine's limit
    [1.25, 900, 1, 1], // never above the screen's
    [1.25, 900, 1.5, 1.25],
    [1.25, 360, 1.5, 1.5], // a small canvas's limit of 2, at most the screen's
    [2, 900, 1, 1],
  ];
  for (const [limit, width, screen, want] of rows) assert.equal(canvasPixelRatio(limit, width, screen), want, JSON.stringify([limit, width, screen]));
});

test('pixel-ratio limits and field of view', () => {
  assert.equal(pixelRatioLimit('low', 360), 2);
  assert.equal(pixelRatioLimit('low', 381), 1.25);
  assert.equal(pixelRatioLimit('low', 900, 1.5), 1.5);
  assert.equal(pixelRatioLimit('high', 900), 2);
  assert.equal(pixelRatioLimit('low', 360, 1), 1, 'a ratio of 1 is never raised');
  assert.equal(overlayDprCap('low'), 1);
  assert.equal(overlayDprCap('high'), 2);
  assert.equal(fovForAspect(900 / 400), 31);
  assert.equal(fovForAspect(300 / 500), 38);
  assert.equal(fovForAspect(1), 31);
});

test('the damped spring settles on its target without overshoot and stays finite for long steps', () => {
  let x = 0;
  let v = 0;
  const out = [0, 0];
  let max = 0;
  for (let i = 0; i < 120; i++) {
    damp(x, v, 1, 10, 1 / 60, out);
    [x, v] = out;
    max = Math.max(max, x);
  }
  assert.ok(Math.abs(x - 1) < 1e-3, `x ${x}`);
  assert.ok(max <= 1 + 1e-9, `overshoot ${max}`);
  const [bx, bv] = damp(0, 0, 1, 10, 5);
  assert.ok(Number.isFinite(bx) && Number.isFinite(bv) && bx <= 1);
});
