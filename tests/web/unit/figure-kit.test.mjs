import test from 'node:test';
import assert from 'node:assert/strict';
import { profile, surface, makeTube, shapeTube, catmullRom, makePatch, fillPatch, onHead } from '../../../web/pet/figure-kit.js';
import { unmatchedEdges, allFinite } from '../support/mesh-checks.js';

test('profile passes through its points and holds its end values outside the range', () => {
  const pts = [[0, 0.74], [0.3, 0.86], [0.6, 0.88], [1.3, 0.74], [2.45, 0.5]];
  const f = profile(pts);
  for (const [y, v] of pts) assert.ok(Math.abs(f(y) - v) < 1e-12, `at ${y}`);
  for (const [y, v] of [[-1, 0.74], [9, 0.5]]) assert.equal(f(y), v);
  // equal neighbours give a flat stretch between them (no overshoot)
  const flat = profile([[0, 1], [1, 1], [2, 1]]);
  assert.ok(Math.abs(flat(0.37) - 1) < 1e-12 && Math.abs(flat(1.6) - 1) < 1e-12);
});

test('surface grid has (nu+1)(nv+1) vertices and two triangles a cell', () => {
  const g = surface(4, 3, (u, v, out) => out.splice(0, 3, u, v, 0));
  assert.equal(g.positions.length, 5 * 4 * 3);
  assert.equal(g.indices.length, 4 * 3 * 6);
  assert.ok(g.indices.every((i) => i < 20));
});

const curves = {
  straight: (t, out) => out.splice(0, 3, 0, 2 * t, 0),
  // a quarter circle bending in the x-y plane, and a tight 3D hook through the Catmull-Rom path
  bend: (t, out) => out.splice(0, 3, 1 - Math.cos((t * Math.PI) / 2), Math.sin((t * Math.PI) / 2), 0),
  hook: (t, out) => catmullRom([[0.28, 0.38, -0.7], [0.82, 0.16, -0.6], [1.2, 0.12, -0.4], [1.4, 0.12, -0.08], [1.42, 0.12, 0.28], [1.26, 0.12, 0.52]], t, out),
  alongX: (t, out) => out.splice(0, 3, t, 0.2 * t * t, 0),
};

test('soft tubes: finite, ring radius kept, far end closed, frame never twists', () => {
  for (const [name, curve] of Object.entries(curves)) {
    const tube = makeTube();
    const radius = (t) => 0.1 + 0.05 * (1 - t);
    shapeTube(tube, curve, radius);
    assert.ok(allFinite(tube.positions, tube.normals), name);
    const { sides, segments } = tube;
    const c = [0, 0, 0];
    for (const i of [0, 13, segments]) {
      curve(i / segments, c);
      for (let s = 0; s < sides; s += 1) {
        const o = (i * sides + s) * 3;
        const d = Math.hypot(tube.positions[o] - c[0], tube.positions[o + 1] - c[1], tube.positions[o + 2] - c[2]);
        assert.ok(Math.abs(d - radius(i / segments)) < 1e-5, `${name} ring ${i}`);
      }
    }
    for (let v = 0; v < tube.normals.length; v += 3) {
      assert.ok(Math.abs(Math.hypot(tube.normals[v], tube.normals[v + 1], tube.normals[v + 2]) - 1) < 1e-5, `${name} normal length`);
    }
    // open only at the root ring (buried in the body)
    const open = unmatchedEdges(tube);
    assert.equal(open.length, sides, `${name}: ${open.length} open edges`);
    // the first side's direction turns only a little from ring to ring
    for (let i = 1; i <= segments; i += 1) {
      const a = i * sides * 3;
      const b = (i - 1) * sides * 3;
      const dot = tube.normals[a] * tube.normals[b] + tube.normals[a + 1] * tube.normals[b + 1] + tube.normals[a + 2] * tube.normals[b + 2];
      assert.ok(dot > 0.9, `${name} twist at ring ${i}: ${dot}`);
    }
  }
});

test('head patches lie on the head ellipsoid, lifted along its normal, also past its rim', () => {
  const R = [0.7, 0.57, 0.6];
  const cases = [
    // [cx, cy, rx, ry, turn, lift]
    [0.27, 0.18, 0.2, 0.158, -0.08, 0.008],
    [-0.27, 0.18, 0.06, 0.11, 0.04, 0.013],
    [0.6, 0.4, 0.3, 0.3, 0.5, 0.02], // reaches past the silhouette: z is floored, never NaN
  ];
  for (const c of cases) {
    const p = fillPatch(makePatch(), R, ...c);
    assert.ok(allFinite(p.positions, p.normals), `${c}`);
    const lift = c[5];
    for (let i = 0; i < p.positions.length; i += 3) {
      const x = p.positions[i] - lift * p.normals[i];
      const y = p.positions[i + 1] - lift * p.normals[i + 1];
      const z = p.positions[i + 2] - lift * p.normals[i + 2];
      assert.ok(z > 0, 'front half');
      const e = (x / R[0]) ** 2 + (y / R[1]) ** 2 + (z / R[2]) ** 2;
      // inside the rim the base point is on the surface; past it, it is the floored point
      if ((x / R[0]) ** 2 + (y / R[1]) ** 2 < 0.999) assert.ok(Math.abs(e - 1) < 1e-4, `${c}: ${e}`);
    }
  }
  assert.deepEqual(onHead(R, 0, 0, 0, [0, 0, 0]), [0, 0, 0.6]);
});
