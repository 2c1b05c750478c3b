import test from 'node:test';
import assert from 'node:assert/strict';
import { actEnvelope, clampPawTarget, createActClock, createSignatureClock, headTarget } from '../../../web/pet/plush-acts.js';
import { seededRandom } from '../support/random-blueprints.js';

const ACTS = [
  { name: 'chin_rest', ms: 6400 },
  { name: 'bow_pat', ms: 5400 },
  { name: 'graceful_nap', ms: 9600 },
];
const TIMING = { acts: ACTS, first: 5500, blocked: [6000, 10000], after: [6500, 11000], keyDelay: 6500 };

// Runs the clock over virtual time; allowed(t) says when acts may play. Returns the acts in the
// order they started, with their start and end times.
function simulate(clock, { to, step = 50, allowed = () => true, keys = [] }) {
  const runs = [];
  let current = null;
  const pending = [...keys];
  for (let t = 0; t <= to; t += step) {
    while (pending.length && pending[0] <= t) clock.interrupt(pending.shift());
    const { kind } = clock.update(t, allowed(t));
    if (kind && (!current || current.kind !== kind || current.end !== null)) {
      if (!current || current.end !== null || current.kind !== kind) runs.push((current = { kind, start: t, end: null }));
    }
    if (current && current.end === null && kind !== current.kind) current.end = t;
  }
  return runs;
}

test('over hours of virtual time acts take turns, never the same twice in a row, with pauses between', () => {
  for (const seed of [1, 7, 99]) {
    const runs = simulate(createActClock(TIMING, seededRandom(seed), 0), { to: 3 * 3600 * 1000 });
    assert.ok(runs.length > 300, `${runs.length} acts in three hours`);
    assert.ok(runs[0].start >= 5500, 'the first act waits');
    const seen = new Set(runs.map((r) => r.kind));
    assert.equal(seen.size, 3);
    for (let i = 1; i < runs.length; i += 1) {
      assert.notEqual(runs[i].kind, runs[i - 1].kind, `act ${i} repeats ${runs[i].kind}`);
      assert.ok(runs[i].start - runs[i - 1].end >= 6500 - 50, 'pause after an act');
    }
    for (const r of runs.slice(0, -1)) {
      const ms = ACTS.find((a) => a.name === r.kind).ms;
      assert.ok(Math.abs(r.end - r.start - ms) <= 50, `${r.kind} ran ${r.end - r.start} ms`);
    }
  }
});

test('a key stops the act and holds the next one back; blocking stops it and waits afresh', () => {
  // a key in the middle of the first act
  const key = simulate(createActClock(TIMING, seededRandom(3), 0), { to: 40000 })[0].start + 1000;
  // [what happens, options, check]
  const cases = [
    ['key during an act', { to: 60000, keys: [key] }, (runs) => {
      assert.equal(runs[0].end, key, 'the running act ends at the key');
      assert.ok(runs[1].start >= key + 6500, `next act at ${runs[1].start}`);
    }],
    ['blocked for a while', { to: 60000, allowed: (t) => t < 12000 || t > 30000 }, (runs) => {
      assert.ok(runs.every((r) => r.start < 12000 || r.start >= 36000), 'an act starts no sooner than 6 s after the block ends');
      assert.ok(runs.every((r) => r.end === null || r.end <= 12000 || r.start >= 30000), 'a block ends the act');
    }],
    ['never allowed', { to: 120000, allowed: () => false }, (runs) => assert.deepEqual(runs, [])],
  ];
  for (const [name, opts, check] of cases) {
    const runs = simulate(createActClock(TIMING, seededRandom(3), 0), opts);
    try {
      check(runs);
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }
});

test('the signature: requests extend it, automatic ones only when allowed, spaced by the pause', () => {
  const sig = createSignatureClock({ first: 2100, every: [5400, 10200], autoMs: 1200 }, seededRandom(5), 0);
  assert.equal(sig.update(2000, true), false);
  assert.equal(sig.update(2100, true), true, 'first automatic wink');
  assert.equal(sig.end, 3300);
  sig.request(2500, 1050);
  assert.equal(sig.end, 3550, 'a request lengthens the wink');
  sig.request(2600, 300);
  assert.equal(sig.end, 3550, 'a shorter request never cuts it');
  let autos = 0;
  let last = -1e9;
  for (let t = 3600; t < 600000; t += 50) {
    const before = sig.end;
    sig.update(t, t < 300000);
    if (sig.end !== before) {
      assert.ok(t - last >= 5400 || last < 0, 'automatic winks keep their pause');
      assert.ok(t < 300000, 'no automatic wink while not allowed');
      last = t;
      autos += 1;
    }
  }
  assert.ok(autos > 20);
});

test('head targets: the first matching row wins', () => {
  const base = -0.18;
  const calm = { t: 0, pdx: 0, pdy: 0, side: 1, beat: 0, peekDir: 0, petSide: 1, shield: 0, lastPaw: 'R' };
  // [flags, expected [turn, nod, tilt]]
  const rows = [
    [{ asleep: true, shielding: true, celebrating: true }, [0, -0.06, 0.09]],
    [{ shield: 0.5, celebrating: true }, [-0.06, base + 0.1, 0.06]],
    [{ celebrating: true, petting: true }, [0, base - 0.06, 0]],
    [{ petting: true, petSide: -1, looking: true }, [0.08, base - 0.06, -0.14]],
    [{ looking: true, lastPaw: 'L', aiWaiting: true }, [-0.16, -0.12, 0]],
    [{ signature: true, mousing: true }, [0.06, base - 0.04, -0.08]],
    [{ mousing: true }, [-0.14, -0.14, 0]],
    [{}, [0, base, 0]],
  ];
  for (const [flags, want] of rows) {
    const got = headTarget({ ...calm, ...flags }, base);
    got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-9, `${JSON.stringify(flags)}: ${got} vs ${want}`));
  }
  // following a pointer far above or below never tips the head past its limits
  for (const pdy of [-50, 50]) {
    const [, nod, tilt] = headTarget({ ...calm, following: true, pdx: 40, pdy }, base);
    assert.ok(nod >= -0.34 && nod <= -0.06 && Math.abs(tilt) <= 0.06);
  }
});

test('paw targets stay on their own side, in reach and in front of the body', () => {
  const shoulder = [0.44, 0.6, 0.14];
  // [side, point, expected]
  const cases = [
    ['R', [1.9, 0.05, 0.3], [0.74, 0.2, 0.44]],
    ['R', [-0.5, 0.4, 0.5], [0.3, 0.4, 0.5]],
    ['L', [0.2, 1.2, 0.9], [-0.3, 0.8, 0.64]],
    ['L', [-2, 0.3, 0.5], [-0.74, 0.3, 0.5]],
  ];
  for (const [side, p, want] of cases) {
    const got = clampPawTarget(side, p, shoulder);
    got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) < 1e-9, `${side} ${p}: ${got}`));
  }
  // the bunny's wider limits
  assert.deepEqual(clampPawTarget('R', [0.1, 0.1, 0.5], [0.55, 0.64, 0.16], { inner: 0.42, outer: 0.28, yMin: 0.24 }), [0.42, 0.24, 0.5]);
});

test('the act envelope rises and falls smoothly and is full in the middle', () => {
  assert.equal(actEnvelope(0), 0);
  assert.equal(actEnvelope(1), 0);
  assert.equal(actEnvelope(0.5), 1);
  let prev = 0;
  for (let u = 0; u <= 0.5; u += 0.01) {
    const e = actEnvelope(u);
    assert.ok(e >= prev - 1e-12);
    prev = e;
  }
  assert.ok(actEnvelope(0.1, 0.14, 0.86) > 0.5 && actEnvelope(0.93, 0.14, 0.86) < 0.6);
});
