import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMotion, stepMotion, noteKeyTime, spawnStars, spawnPuffs, spawnHearts, STAR_CAP, PUFF_CAP } from '../../../web/pet-motion.js';

const ctx = (over = {}) => ({
  now: 0,
  dt: 1 / 60,
  keyboardVisible: true,
  lastKeyAt: -1e9,
  lastInputAt: -1e9,
  lastPointerMoveAt: -1e9,
  sleepIdleSec: undefined,
  keepAwake: false,
  random: () => 0.5,
  ...over,
});

function run(m, from, seconds, over = {}) {
  let t = from;
  for (const end = from + seconds * 1000; t < end; t += 1000 / 60) stepMotion(m, ctx({ now: t, ...over }));
  return t;
}

test('sleep comes after the idle threshold and leaves about three times faster', () => {
  const m = createMotion();
  const last = { lastInputAt: 0, lastPointerMoveAt: 0 };
  let t = run(m, 0, 75, last);
  assert.equal(m.sleep, 0, 'awake up to the threshold');
  t = run(m, t, 1, last);
  assert.ok(m.sleep > 0.85 && m.sleep < 0.95, `sleep after 1 s: ${m.sleep}`);
  t = run(m, t, 2, last);
  assert.ok(m.sleep > 0.99, `deep sleep ${m.sleep}`);
  const woke = t;
  t = run(m, t, 0.35, { lastInputAt: woke, lastPointerMoveAt: 0 });
  assert.ok(m.sleep < 0.11, `awake again: ${m.sleep}`);
});

test('sleep waits for the engine threshold and never comes while something keeps the pet awake', () => {
  const a = createMotion();
  run(a, 0, 100, { lastInputAt: 0, lastPointerMoveAt: 0, sleepIdleSec: 270 });
  assert.equal(a.sleep, 0);
  const b = createMotion();
  run(b, 0, 100, { lastInputAt: 0, lastPointerMoveAt: 0, keepAwake: true });
  assert.equal(b.sleep, 0);
});

test('typing builds energy and a sway that the spring keeps in bounds', () => {
  const m = createMotion();
  let t = 0;
  let maxSway = 0;
  for (let i = 0; i < 300; i++) {
    if (i % 6 === 0) noteKeyTime(m, t);
    stepMotion(m, ctx({ now: t, lastKeyAt: t - (i % 6) * 16, lastInputAt: t }));
    maxSway = Math.max(maxSway, Math.abs(m.sway));
    t += 1000 / 60;
  }
  assert.ok(m.energy > 0.9, `energy ${m.energy}`);
  assert.ok(maxSway > 0.2 && maxSway <= 0.9 + 1e-9, `sway ${maxSway}`);
  // a slow frame of 0.11 s integrates in sub-steps and stays bounded
  m.swayVel = 50;
  stepMotion(m, ctx({ now: t + 110, dt: 0.11 }));
  assert.ok(Math.abs(m.sway) <= 1.2);
  // keys older than 950 ms leave the window
  run(m, t + 110, 1.2);
  assert.equal(m.keyCount, 0);
});

test('particles age out, and stars and puffs are capped with the oldest dropped', () => {
  const m = createMotion();
  spawnStars(m, 25, 100, 100, Math.random);
  assert.equal(m.stars.length, STAR_CAP);
  spawnPuffs(m, 20, 100, 100, Math.random);
  assert.equal(m.puffs.length, PUFF_CAP);
  spawnHearts(m, 30, 250, 104, Math.random);
  assert.equal(m.hearts.length, 30, 'hearts have no cap');
  const first = m.puffs[0];
  spawnPuffs(m, 1, 0, 0, Math.random);
  assert.ok(!m.puffs.includes(first));
  run(m, 0, 0.6);
  assert.equal(m.stars.length, 0, 'stars live 1/1.75 s');
  assert.ok(m.hearts.length > 0);
  run(m, 600, 0.4);
  assert.equal(m.hearts.length + m.puffs.length, 0);
});

test('blink closes the eyes briefly every few seconds', () => {
  const m = createMotion();
  let closedFrames = 0;
  let t = 0;
  for (let i = 0; i < 60 * 6; i++) {
    stepMotion(m, ctx({ now: t, random: () => 0 }));
    if (m.close > 0) closedFrames++;
    t += 1000 / 60;
  }
  // timer 2.5 s then every 2.2 s: blinks at 2.5 and 4.7 s, each about 7 frames
  assert.ok(closedFrames >= 12 && closedFrames <= 16, `closed frames ${closedFrames}`);
});
