import test from 'node:test';
import assert from 'node:assert/strict';
import { surface } from '../../../web/pet/figure-kit.js';
import {
  CAT_GEO, torsoPoint, legLayout, legCoreRadius, legRimRadius, eyeLayout, tailPoints, TAIL_UP, TAIL_DOWN,
  createCatActs, CAT_ACTS, CAT_ACT_MS,
} from '../../../web/pet/cat-rig.js';
import { allFinite, bounds, unmatchedEdges } from '../support/mesh-checks.js';
import { seededRandom } from '../support/random-blueprints.js';

const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

test('torso loft: finite, within its profiles, closed at the seat, its neck opening inside the head', () => {
  const nu = 56;
  const nv = 44;
  const g = surface(nu, nv, torsoPoint);
  assert.ok(allFinite(g.positions));
  const { min, max } = bounds(g.positions);
  assert.ok(min[1] === 0 && Math.abs(max[1] - 2.45) < 1e-5);
  assert.ok(max[0] <= 0.89 && min[0] >= -0.89, `width ${min[0]}..${max[0]}`);
  assert.ok(max[2] <= 0.62 && min[2] >= -1.29, `depth ${min[2]}..${max[2]}`);
  // The only open edges are the top ring (the seat ring collapses to a point, the seam welds).
  const open = unmatchedEdges(g);
  assert.equal(open.length, nu);
  const [hx, hy, hz] = CAT_GEO.HEAD_R;
  for (let i = 0; i <= nu; i += 1) {
    const o = (nv * (nu + 1) + i) * 3;
    const [x, y, z] = [g.positions[o], g.positions[o + 1], g.positions[o + 2]];
    const e = (x / hx) ** 2 + ((y - CAT_GEO.HEAD_Y) / hy) ** 2 + ((z - CAT_GEO.HEAD_Z) / hz) ** 2;
    assert.ok(e < 0.9, `neck point ${i} outside the head (${e.toFixed(3)})`);
  }
});

test('front leg layout: reach limit, elbow side and outline width', () => {
  const sh = CAT_GEO.SHOULDER.R;
  const cases = [
    // [name, paw, shield, open, max reach, rimW]
    ['rest', CAT_GEO.REST.R, 0, 0, 1.66, 0.03],
    ['far right key', [2.6, 0.19, 1.2], 0, 0, 1.66, 0.013],
    ['far forward on the desk', [0.4, 0.19, 1.8], 0, 0, 1.66, 0.013],
    ['shield over the eyes', [0.27, 2.36, 1.0], 1, 1, 2.35, 0.038],
    ['edge peek reach', [2.6, 1.4, 1.5], 0, 1, 2.35, 0.013],
  ];
  for (const [name, paw, shield, open, reach, rimW] of cases) {
    const L = legLayout(sh, paw, 1, shield, open);
    assert.ok(allFinite([...L.foot, ...L.tip, ...L.control]), name);
    assert.ok(dist(L.foot, sh) <= reach + 1e-9, `${name}: ${dist(L.foot, sh)}`);
    if (dist(paw, sh) <= reach) assert.deepEqual(L.foot, paw, `${name}: a reachable paw is not moved`);
    assert.ok(Math.abs(L.rimW - rimW) < 1e-9, `${name} rim ${L.rimW}`);
  }
  // A paw reaching forward on the desk bends its elbow outward (to the paw's own side).
  for (const s of [-1, 1]) {
    const side = s < 0 ? 'L' : 'R';
    const L = legLayout(CAT_GEO.SHOULDER[side], [0.5 * s, 0.19, 1.3], s, 0, 0);
    const mid = (CAT_GEO.SHOULDER[side][0] + L.tip[0]) / 2;
    assert.ok((L.control[0] - mid) * s > 0.05, `${side} elbow`);
  }
});

test('leg outline shows from the middle down, and from near the shoulder while shielding', () => {
  const cases = [
    // [t, shield, outline outside the core]
    [0.1, 0, false],
    [0.25, 0, false],
    [0.7, 0, true],
    [1, 0, true],
    [0.25, 1, true],
    [0.01, 1, false],
  ];
  for (const [t, shield, shows] of cases) {
    const rimW = shield ? 0.038 : 0.03;
    assert.equal(legRimRadius(t, rimW, shield) > legCoreRadius(t), shows, `t ${t} shield ${shield}`);
  }
});

test('eye layers: pupil inside the iris for every gaze, layers drop out as the lid closes', () => {
  for (const s of [-1, 1]) {
    for (const gazeX of [-1, -0.4, 0, 0.7, 1]) {
      for (const gazeY of [-1, 0, 1]) {
        for (const opts of [{}, { looking: true }, { grab: 1 }]) {
          const L = eyeLayout(s, 0, { gazeX, gazeY, ...opts });
          const [ix, iy, irx, iry] = L.iris;
          const [px, py, prx, pry] = L.pupil;
          assert.ok(Math.abs(px - ix) + prx <= irx + 1e-9, `pupil x ${gazeX} ${JSON.stringify(opts)}`);
          assert.ok(Math.abs(py - iy) + pry <= iry + 1e-9, `pupil y ${gazeY}`);
          assert.ok(pry > 0 && prx > 0);
        }
      }
    }
  }
  const table = [
    // [lid, happy, pupil, glint, lid layer, shut]
    [0, false, true, true, false, false],
    [0.35, false, true, false, false, false],
    [0.5, false, false, false, false, false],
    [1, false, false, false, true, true],
    [1, true, false, false, true, true],
  ];
  for (const [c, happy, pupil, glint, lid, shut] of table) {
    const L = eyeLayout(1, c, { happy });
    assert.deepEqual([Boolean(L.pupil), Boolean(L.glint), Boolean(L.lid), L.shut], [pupil, glint, lid, shut], `lid ${c} happy ${happy}`);
  }
  // a shut eye's lid curves down over a calm eye, and arches up under a happy one
  const calm = eyeLayout(1, 1);
  const glad = eyeLayout(1, 1, { happy: true });
  assert.ok(calm.lid[1] > calm.iris[1] && glad.lid[1] < glad.iris[1]);
});

test('tail: raised and lowered poses at the ends, the wag moves only the tip', () => {
  assert.deepEqual(tailPoints(0, 0), TAIL_UP.map((p) => [...p]));
  for (const [a, b] of tailPoints(1, 0).map((p, i) => [p, TAIL_DOWN[i]])) assert.ok(dist(a, b) < 1e-12);
  const still = tailPoints(0.3, 0);
  const wag = tailPoints(0.3, -0.8);
  still.forEach((p, i) => {
    const moved = dist(p, wag[i]) > 1e-9;
    assert.equal(moved, i >= 4, `point ${i}`);
  });
});

test('idle acts over three hours of virtual time: schedule, no repeats, presses and interruptions', () => {
  for (const seed of [1, 7, 42]) {
    const rng = seededRandom(seed);
    const acts = createCatActs({ now: 0, rng });
    const started = [];
    let prev = null;
    let busyUntil = -1;
    let pressAt = -1e9;
    for (let t = 0; t <= 3 * 3600e3; t += 50) {
      // The owner types in bursts and sometimes uses the mouse: the cat is not free then.
      const r = rng();
      if (r < 0.0004) {
        acts.pressed(t);
        pressAt = t;
      }
      if (r > 0.9997) busyUntil = t + 4000;
      const free = t >= busyUntil && t - pressAt > 3000;
      const a = acts.step(t, free);
      assert.ok(a.env >= 0 && a.env <= 1 && Number.isFinite(a.env));
      if (a.kind && a.kind !== prev) {
        started.push([t, a.kind]);
        assert.ok(free, 'acts start only when free');
        assert.ok(t - pressAt >= 6200, `act ${t - pressAt} ms after a key`);
      }
      if (a.kind) assert.ok(a.u <= 1 && t - acts.state.start <= CAT_ACT_MS[a.kind]);
      prev = a.kind;
    }
    assert.ok(started.length > 100, `seed ${seed}: ${started.length} acts`);
    assert.ok(started[0][0] >= 5600);
    for (let i = 1; i < started.length; i += 1) assert.notEqual(started[i][1], started[i - 1][1], `repeat at ${started[i][0]}`);
    for (const kind of CAT_ACTS) assert.ok(started.some(([, k]) => k === kind), `${kind} never ran`);
  }
});
