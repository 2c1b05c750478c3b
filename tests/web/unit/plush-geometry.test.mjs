import test from 'node:test';
import assert from 'node:assert/strict';
import * as G from '../../../web/pet/plush-geometry.js';
import { bounds } from '../support/mesh-checks.js';

// Directed edges a->b not matched by a b->a: zero for a closed, consistently wound mesh.
function unmatchedEdges({ indices }) {
  const count = new Map();
  for (let i = 0; i < indices.length; i += 3) {
    for (let k = 0; k < 3; k += 1) {
      const a = indices[i + k];
      const b = indices[i + ((k + 1) % 3)];
      count.set(`${a},${b}`, (count.get(`${a},${b}`) || 0) + 1);
    }
  }
  let bad = 0;
  for (const [key, n] of count) {
    const [a, b] = key.split(',');
    if ((count.get(`${b},${a}`) || 0) !== n) bad += 1;
  }
  return bad;
}

// Normals leaving the shape: seen from a point inside, every normal points away from it.
function inwardNormals({ positions, normals }, centre) {
  let n = 0;
  for (let i = 0; i < positions.length; i += 3) {
    const d = (positions[i] - centre[0]) * normals[i] + (positions[i + 1] - centre[1]) * normals[i + 1] + (positions[i + 2] - centre[2]) * normals[i + 2];
    if (d <= 0) n += 1;
  }
  return n;
}

// [name, mesh at the high tier, at the low tier, inside point, allowed box [lo, hi]]
const MESHES = [
  ['kitten head', () => G.buildHeadGeometry(G.KITTY_HEAD, 72, 52), () => G.buildHeadGeometry(G.KITTY_HEAD, 48, 36), [0, 0, 0], [[-1.0, -0.7, -0.75], [1.0, 1.0, 0.75]]],
  ['bunny head', () => G.buildHeadGeometry(G.MOCHI_HEAD, 52, 38), () => G.buildHeadGeometry(G.MOCHI_HEAD, 34, 26), [0, 0, 0], [[-0.93, -0.66, -0.72], [0.93, 0.66, 0.72]]],
  ['bear head', () => G.buildHeadGeometry(G.BEAR_HEAD, 64, 46), () => G.buildHeadGeometry(G.BEAR_HEAD, 44, 32), [0, 0, 0], [[-0.93, -0.67, -0.72], [0.93, 0.67, 0.72]]],
  ['kitten torso', () => G.buildTorsoGeometry(G.KITTY_TORSO, 36, 26), () => G.buildTorsoGeometry(G.KITTY_TORSO, 26, 20), [0, 0, 0], [[-0.56, -0.45, -0.45], [0.56, 0.45, 0.45]]],
  ['bunny torso', () => G.buildTorsoGeometry(G.MOCHI_TORSO, 36, 28), () => G.buildTorsoGeometry(G.MOCHI_TORSO, 26, 20), [0, 0, 0], [[-0.78, -0.55, -0.6], [0.78, 0.55, 0.6]]],
  ['bear torso', () => G.buildTorsoGeometry(G.BEAR_TORSO, 36, 26), () => G.buildTorsoGeometry(G.BEAR_TORSO, 26, 20), [0, 0, 0], [[-0.5, -0.41, -0.41], [0.5, 0.41, 0.41]]],
  ['kitten forearm', () => G.buildForearmGeometry(G.KITTY_ARM, 16, 18), () => G.buildForearmGeometry(G.KITTY_ARM, 12, 14), [0, 0.18, 0], [[-0.131, 0, -0.121], [0.131, 0.361, 0.121]]],
  ['bunny forearm', () => G.buildForearmGeometry(G.MOCHI_ARM, 16, 18), () => G.buildForearmGeometry(G.MOCHI_ARM, 12, 14), [0, 0.19, 0], [[-0.126, 0, -0.116], [0.126, 0.381, 0.116]]],
  ['bear forearm', () => G.buildForearmGeometry(G.BEAR_ARM, 16, 18), () => G.buildForearmGeometry(G.BEAR_ARM, 12, 14), [0, 0.18, 0], [[-0.133, 0, -0.122], [0.133, 0.371, 0.122]]],
  ['bunny ear', () => G.buildUsagiEarGeometry(24, 28), () => G.buildUsagiEarGeometry(18, 22), [0, 0.39, 0], [[-0.14, 0, -0.09], [0.14, 0.781, 0.09]]],
];

test('every plush mesh at both tiers is finite, closed, wound outward and within its box', () => {
  for (const [name, high, low, inside, [lo, hi]] of MESHES) {
    for (const [tier, make] of [['high', high], ['low', low]]) {
      const m = make();
      const label = `${name} (${tier})`;
      assert.ok(m.positions.every(Number.isFinite) && m.normals.every(Number.isFinite), `${label}: not finite`);
      assert.ok(m.indices.every((i) => i < m.positions.length / 3), `${label}: index out of range`);
      assert.equal(unmatchedEdges(m), 0, `${label}: open or inconsistently wound`);
      assert.equal(inwardNormals(m, inside), 0, `${label}: normals pointing inward`);
      const b = bounds(m.positions);
      for (let k = 0; k < 3; k += 1) {
        assert.ok(b.min[k] >= lo[k] && b.max[k] <= hi[k], `${label}: axis ${k} spans ${b.min[k].toFixed(3)}..${b.max[k].toFixed(3)}`);
      }
    }
  }
});

test('the arm pose relies on each forearm being exactly one arm length long', () => {
  // the engine's ARM_LEN per character: the tip point and the pose stretch use it
  for (const [arm, length] of [[G.KITTY_ARM, 0.36], [G.MOCHI_ARM, 0.38], [G.BEAR_ARM, 0.37]]) {
    const m = G.buildForearmGeometry(arm, 12, 14);
    assert.ok(Math.abs(m.length - length) < 1e-9, `arm length ${m.length}`);
    assert.equal(Math.min(...m.along), 0);
    assert.equal(Math.max(...m.along), 1);
  }
});

test('head shapes: the kitten is wide with ears grown from the skull; the bunny is flat on top', () => {
  const k = G.buildHeadGeometry(G.KITTY_HEAD, 72, 52);
  const kb = bounds(k.positions);
  const top = G.evalPlushHeadPoint(G.KITTY_HEAD, 0, 1, 0)[1];
  // the ears rise well above the crown; below them the head is about 1.4 times as wide as high
  assert.ok(kb.max[1] > top + 0.15, `ear tips ${kb.max[1]} over a crown of ${top}`);
  const width = kb.max[0] - kb.min[0];
  const height = top - G.evalPlushHeadPoint(G.KITTY_HEAD, 0, -1, 0)[1];
  assert.ok(width / height > 1.3 && width / height < 1.5, `width/height ${width / height}`);
  // ears sit at the viewer's left and right, symmetric
  const [lx, ly] = G.headSurfaceInfo(G.KITTY_HEAD, -0.6, 0.95, 0).point;
  const [rx, ry] = G.headSurfaceInfo(G.KITTY_HEAD, 0.6, 0.95, 0).point;
  assert.ok(Math.abs(lx + rx) < 1e-9 && Math.abs(ly - ry) < 1e-9);
  // the bunny's crown is pressed down, the bear's is not
  assert.ok(G.evalPlushHeadPoint(G.MOCHI_HEAD, 0, 1, 0)[1] < G.MOCHI_HEAD.ry - 0.01);
  assert.ok(Math.abs(G.evalPlushHeadPoint(G.BEAR_HEAD, 0, 1, 0)[1] - G.BEAR_HEAD.ry) < 1e-9);
});

test('head-surface points lie on the surface, lifted along their direction', () => {
  for (const [yaw, pitch, lift] of [[0.44, -0.078, 0.005], [-0.28, 0.075, 0.008], [0, -0.21, 0.007], [0.56, -0.012, 0.03]]) {
    const { point, normal } = G.headSurfaceInfo(G.BEAR_HEAD, yaw, pitch, lift);
    const on = G.evalPlushHeadPoint(G.BEAR_HEAD, ...normal);
    assert.ok(Math.abs(Math.hypot(normal[0], normal[1], normal[2]) - 1) < 1e-12);
    for (let k = 0; k < 3; k += 1) assert.ok(Math.abs(point[k] - (on[k] + normal[k] * lift)) < 1e-12);
    assert.ok(point[2] > 0.5, 'face features sit on the front');
  }
});

test('the ear bend keeps the ear on a circle and leaves a straight ear alone', () => {
  // [x, s, k]
  for (const [x, s, k] of [[0, 0.5, 1.2], [0.05, 0.7, -0.9], [-0.03, 0.3, 2.0]]) {
    const [bx, by] = G.bendEarPoint(x, s, k);
    const R = 1 / k;
    // the centre line (x 0) lies on the circle of radius R round (R, 0); x moves along the radius
    assert.ok(Math.abs(Math.hypot(bx - R, by) - Math.abs(R - x)) < 1e-9, `(${x}, ${s}, ${k})`);
  }
  assert.deepEqual(G.bendEarPoint(0.04, 0.6, 0.001), [0.04, 0.6]);
  // bending toward +x for a positive curvature
  assert.ok(G.bendEarPoint(0, 0.78, 1)[0] > 0.2);
});

test('sparkle outlines are closed, mirror-symmetric and sized as asked', () => {
  const heart = G.heartOutline(0.11);
  const diamond = G.diamondOutline(0.088);
  for (const shape of [heart, diamond]) {
    assert.ok(shape.flat().every(Number.isFinite));
    for (const [x, y] of shape) assert.ok(shape.some(([a, b]) => Math.abs(a + x) < 1e-9 && Math.abs(b - y) < 1e-9), `no mirror of (${x}, ${y})`);
  }
  const ys = heart.map((p) => p[1]);
  assert.ok(Math.abs(Math.min(...ys) + (4.4 * 0.11) / 5.2) < 1e-9, 'heart tip at the bottom');
  const dys = diamond.map((p) => p[1]);
  assert.ok(Math.abs(Math.max(...dys) - 1.55 * 0.088) < 1e-9 && Math.abs(Math.max(...diamond.map((p) => p[0])) - 0.088) < 1e-9);
});
