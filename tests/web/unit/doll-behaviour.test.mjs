// The hoodie doll's decisions: the body slides to the keys instead of stretching the sleeves,
// paws land on the key within reach, the idle acts alternate over hours of seeded time, the
// mouth and ear schedules keep their timing.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as B from '../../../web/pet/doll-behaviour.js';
import { layoutKeys } from '../../../web/pet/desk-kit.js';
import { seededRandom } from '../support/random-blueprints.js';

const keys = layoutKeys({ unit: B.UNIT, z0: B.Z0, deskDx: B.DESK_DX });
const key = (label) => keys.find((k) => k.label === label);
const rightmost = keys.reduce((a, k) => (k.x > a.x ? k : a));
const leftmost = keys.reduce((a, k) => (k.x < a.x ? k : a));

test('slide goal: toward the typed keys (clamped), to the mouse, or home', () => {
  const rows = [
    ['far right key', { typing: true, keysX: [rightmost.x], keysZ: [rightmost.z] }, { x: 0.92 }],
    ['far left key', { typing: true, keysX: [leftmost.x], keysZ: [leftmost.z] }, { x: -0.92 }],
    ['desk centre', { typing: true, keysX: [B.DESK_DX], keysZ: [B.Z0 + 0.5 * B.UNIT] }, { x: 0, z: 0.16 }],
    ['typing wins over the mouse', { typing: true, mousing: true, keysX: [B.DESK_DX], keysZ: [B.Z0 + 0.5 * B.UNIT] }, { x: 0, rateX: 14 }],
    ['mousing', { mousing: true }, { x: -0.48, z: 0.14, rateX: 9 }],
    ['typing but no key known', { typing: true }, { x: 0, z: 0, rateX: 3.2 }],
    ['home', {}, { x: 0, z: 0, rateX: 3.2 }],
  ];
  for (const [name, input, want] of rows) {
    const g = B.slideGoal(input);
    for (const [k, v] of Object.entries(want)) assert.ok(Math.abs(g[k] - v) < 1e-9, `${name}: ${k} ${g[k]} != ${v}`);
    assert.ok(g.z >= 0 && g.z <= 0.36, `${name}: z within 0..0.36`);
  }
});

test('every key is reachable: after the slide, the paw target lies within the arm and on the key', () => {
  for (const k of keys) {
    const side = k.x < B.DESK_DX ? -1 : 1;
    const g = B.slideGoal({ typing: true, keysX: [k.x], keysZ: [k.z] });
    const t = B.pawKeyTarget(k, side, g.x, B.DOLL_Z + g.z);
    const shoulder = [side * 0.24, 0.6, 0.05];
    const end = B.sleeveEnd(shoulder, t, 0);
    const len = Math.hypot(end[0] - shoulder[0], end[1] - shoulder[1], end[2] - shoulder[2]);
    assert.ok(len <= B.MAX_ARM_LEN + 1e-9, `${k.label}: sleeve ${len}`);
    assert.ok(t[1] >= 0.3 && t[1] <= 0.56 && t[2] >= 0.16 && t[2] <= 0.38, `${k.label}: ${t}`);
  }
});

test('sleeve length: at most 0.38, up to 0.88 while covering the eyes; short reaches untouched', () => {
  const sh = [0.24, 0.6, 0.05];
  const far = [1.5, 0.2, 0.9];
  const len = (p) => Math.hypot(p[0] - sh[0], p[1] - sh[1], p[2] - sh[2]);
  assert.ok(Math.abs(len(B.sleeveEnd(sh, far, 0)) - 0.38) < 1e-9);
  assert.ok(Math.abs(len(B.sleeveEnd(sh, far, 1)) - 0.88) < 1e-9);
  assert.deepEqual(B.sleeveEnd(sh, [0.3, 0.5, 0.2], 0), [0.3, 0.5, 0.2]);
});

test('strike arc: lifts while rising, lands at the end of the rise, springs partly back', () => {
  const from = [0.42, 0.5, 0.28];
  const to = [0.3, 0.3, 0.3];
  const hover = [0.42, 0.5, 0.28];
  const mid = B.strikeArc(from, to, hover, B.RISE / 2);
  assert.equal(mid.landed, false);
  assert.ok(mid.pos[1] > Math.max(from[1], to[1]), 'the paw is lifted mid-rise');
  const land = B.strikeArc(from, to, hover, B.RISE);
  assert.equal(land.landed, true);
  assert.deepEqual(land.pos.map((v) => +v.toFixed(6)), to);
  const end = B.strikeArc(from, to, hover, B.STRIKE);
  assert.ok(Math.abs(end.pos[1] - (to[1] + 0.6 * (hover[1] - to[1]))) < 1e-9);
  assert.equal(B.STRIKE + 70, 217);
});

test('idle acts alternate over hours of seeded time, with quiet gaps, and stop when not allowed', () => {
  for (const seed of [1, 7, 99]) {
    const acts = B.createDollActs({ now: 0, rng: seededRandom(seed) });
    const starts = [];
    let prev = null;
    let lastEnd = -1e9;
    for (let t = 0; t < 4 * 3600e3; t += 100) {
      // every tenth minute the doll is busy for a while
      const allowed = Math.floor(t / 60000) % 10 !== 3;
      const r = acts.step(t, allowed);
      if (!allowed) assert.equal(r.id, null);
      if (r.id && r.id !== prev) starts.push([t, r.id, lastEnd]);
      if (!r.id && prev) lastEnd = t;
      assert.ok(r.env >= 0 && r.env <= 1);
      prev = r.id;
    }
    assert.ok(starts.length > 500, `seed ${seed}: ${starts.length} acts`);
    assert.ok(starts[0][0] >= 5800);
    for (let i = 1; i < starts.length; i += 1) {
      assert.notEqual(starts[i][1], starts[i - 1][1], `seed ${seed}: act ${i} repeats ${starts[i][1]}`);
      assert.ok(starts[i][0] - starts[i][2] >= 6000 - 100, `seed ${seed}: gap before act ${i}`);
    }
  }
});

test('a press interrupts the act and keeps the next away for 6200 ms', () => {
  const acts = B.createDollActs({ now: 0, rng: seededRandom(3) });
  let t = 0;
  while (!acts.step(t, true).id) t += 50;
  acts.interrupt(t);
  const stoppedAt = t;
  for (; t < stoppedAt + 6200; t += 50) assert.equal(acts.step(t, true).id, null);
});

test('mouth: the doll’s own acts and timing on Dimo’s mood machine', () => {
  const m = B.createDollMouth({ now: 0, rng: seededRandom(5) });
  let first = null;
  const names = new Set();
  for (let t = 0; t < 600000; t += 50) {
    const o = m.step(t, { busy: false, idleMs: 0 });
    if (o.name && first === null) first = t;
    if (o.name) names.add(o.name);
    assert.ok(o.open >= 0 && o.open <= 1 && o.wide > 0.7 && o.wide < 1.3);
  }
  assert.ok(first >= 3200 && first <= 6400, `first act at ${first}`);
  assert.deepEqual([...names].sort(), ['chatter', 'lick', 'pout', 'smile']);
  m.play('grin', 700000);
  const g = m.step(700000 + 325, {});
  assert.ok(Math.abs(g.open - 0.48) < 0.01, `grin opens 0.48 at its peak: ${g.open}`);
});

test('spontaneous ear moves: first after 1800 ms, never while asleep, sides and gaps in range', () => {
  const tw = B.createEarTwitch({ now: 0, rng: seededRandom(11) });
  let starts = [];
  let was = false;
  for (let t = 0; t < 600000; t += 20) {
    const asleep = t > 300000 && t < 360000;
    const r = tw.step(t, asleep);
    if (r.active && !was) starts.push(t);
    if (asleep && !was) assert.equal(r.active, false);
    for (const b of r.bump) assert.ok(b >= 0 && b <= 1);
    was = r.active;
  }
  assert.ok(starts[0] >= 1800 && starts[0] < 1900);
  for (let i = 1; i < starts.length; i += 1) assert.ok(starts[i] - starts[i - 1] >= 650 + 1600 - 20, `gap ${i}`);
  assert.ok(starts.length > 100);
});

test('grumpiness: Dimo’s trigger, the doll’s calming (decay rates, no cooldown after petting)', () => {
  const burst = (mood, from) => {
    let t = from;
    let started = null;
    for (let n = 0; n < 400 && started === null; n += 1) {
      t += 60;
      mood.step(t, 0.06, {});
      if (mood.press(t)) started = t;
    }
    return started;
  };
  const mood = B.createDollMood();
  const start = burst(mood, 0);
  assert.ok(start !== null, 'fast typing starts a strike');
  let t = start;
  for (let n = 0; n < 20; n += 1) mood.step((t += 50), 0.05, {});
  assert.ok(mood.m.strikeAmt > 0.5 && mood.m.grumpy > 0.5);
  // petting ends it at once and leaves no cooldown: a new burst can strike again
  for (let n = 0; n < 40; n += 1) mood.step((t += 50), 0.05, { petted: true });
  assert.ok(mood.m.strikeAmt < 0.05 && mood.m.annoy === 0);
  assert.ok(burst(mood, t) !== null, 'a new burst strikes again after petting');

  // decay per second: [situation, options, key pause ms, rate]
  const rows = [
    ['petted', { petted: true }, 0, 1.85],
    ['keys paused', {}, 1000, 0.14],
    ['typing', {}, 100, 0.025],
  ];
  for (const [name, opts, pause, rate] of rows) {
    const m = B.createDollMood();
    m.m.annoy = 0.8;
    m.m.keys.push(10000 - pause);
    m.step(10000, 0.1, opts);
    assert.ok(Math.abs(m.m.annoy - (0.8 - rate * 0.1)) < 1e-9, `${name}: ${m.m.annoy}`);
  }
  const g = B.createDollMood();
  for (let n = 0; n < 100; n += 1) g.step(n * 50, 0.05, { moodDebug: 'grumpy' });
  assert.ok(Math.abs(g.m.grumpy - 0.8) < 0.01);
});
