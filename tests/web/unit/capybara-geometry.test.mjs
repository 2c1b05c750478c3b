import test from 'node:test';
import assert from 'node:assert/strict';
import * as G from '../../../web/pet/capybara-geometry.js';
import { allFinite, bounds, unmatchedEdges } from '../support/mesh-checks.js';

const meshes = {
  'body high': () => G.buildCapyBodyGeometry('high'),
  'body low': () => G.buildCapyBodyGeometry('low'),
  'left hand': () => G.buildSculptedHandGeometry('low', false),
  'right hand (mirrored)': () => G.buildSculptedHandGeometry('low', true),
  head: () => G.createCapyHeadGeometry('low'),
  ear: () => G.createCapyEarGeometry('low'),
  tangerine: () => G.createTangerineGeometry('low'),
  leg: () => G.createCapyLegGeometry('low'),
};

test('generated meshes are finite, closed, outward wound and have unit normals', () => {
  for (const [name, build] of Object.entries(meshes)) {
    const m = build();
    assert.ok(m.indices.length > 300, name);
    assert.ok(allFinite(m.positions, m.normals), `${name}: NaN or infinity`);
    assert.deepEqual(unmatchedEdges(m), [], `${name}: open or inconsistently wound`);
    assert.ok(G.signedVolume(m.positions, m.indices) > 0, `${name}: inside out`);
    for (let i = 0; i < m.normals.length; i += 3) {
      const l = Math.hypot(m.normals[i], m.normals[i + 1], m.normals[i + 2]);
      assert.ok(Math.abs(l - 1) < 1e-3, `${name}: normal ${i / 3} has length ${l}`);
    }
  }
});

test('mirrored hand: same volume, z mirrored, attributes kept', () => {
  const l = G.buildSculptedHandGeometry('low', false);
  const r = G.buildSculptedHandGeometry('low', true);
  const vl = G.signedVolume(l.positions, l.indices);
  const vr = G.signedVolume(r.positions, r.indices);
  assert.ok(vr > 0 && Math.abs(vl - vr) < 1e-9);
  const bl = bounds(l.positions);
  const br = bounds(r.positions);
  assert.ok(Math.abs(bl.min[2] + br.max[2]) < 1e-6 && Math.abs(bl.max[2] + br.min[2]) < 1e-6);
  assert.ok(allFinite(l.crease) && l.crease.some((c) => c > 0.05), 'a crease shows somewhere');
  assert.ok(l.crease.every((c) => c >= 0 && c <= 0.9 + 1e-6));
});

test('body and head proportions', () => {
  const body = G.buildCapyBodyGeometry('low');
  const b = bounds(body.positions);
  assert.ok(Math.abs(b.max[1] - 0.56) < 0.01 && Math.abs(b.min[1] + 0.43) < 0.01, `torso height ${b.min[1]}..${b.max[1]}`);
  assert.ok(b.max[0] > 0.8 && b.max[0] < 0.95, `arms reach ${b.max[0]}`);
  // Arm weights: full on the arms, none on the belly or above the shoulders by the head.
  const weightAt = (x, y, z) => {
    let best = -1;
    let bestD = Infinity;
    for (let i = 0; i < body.positions.length; i += 3) {
      const d = Math.hypot(body.positions[i] - x, body.positions[i + 1] - y, body.positions[i + 2] - z);
      if (d < bestD) [bestD, best] = [d, i / 3];
    }
    return [body.armWeightL[best], body.armWeightR[best]];
  };
  const [lTip, rTip] = weightAt(-0.85, 0.1, 0.03);
  assert.ok(lTip > 0.9 && rTip === 0, `left arm tip ${lTip} ${rTip}`);
  const [lBelly, rBelly] = weightAt(0, 0, 0.4);
  assert.equal(lBelly + rBelly, 0);
  const [lTop, rTop] = weightAt(-0.2, 0.56, 0);
  assert.ok(lTop < 0.2 && rTop === 0);

  assert.ok(Math.abs(G.CAPY_CROWN_Y - 0.554) < 5e-4, `crown ${G.CAPY_CROWN_Y}`);
  const hb = bounds(G.createCapyHeadGeometry('low').positions);
  assert.ok(hb.max[2] > 0.7, 'the snout sticks out in front');
  assert.ok(G.createCapyHeadGeometry('low').positions.length < G.createCapyHeadGeometry('high').positions.length);
  assert.ok(G.buildCapyBodyGeometry('low').positions.length < G.buildCapyBodyGeometry('high').positions.length);
});

test('projection leaves points with a vanishing gradient in place', () => {
  // A sphere's distance has no gradient at its centre; the centre point must not become NaN.
  const sphere = (x, y, z) => Math.hypot(x, y, z) - 1;
  const pts = Float32Array.from([0, 0, 0, 2, 0, 0, 0, 0.5, 0]);
  G.projectOntoSurface(pts, sphere, 0.03, 0.002);
  assert.ok(allFinite(pts));
  assert.deepEqual(Array.from(pts.slice(0, 3)), [0, 0, 0]);
  assert.ok(Math.abs(pts[3] - 1.97) < 1e-6, 'the step is clamped to 0.03');
  assert.ok(Math.abs(pts[7] - 0.53) < 1e-6);
  // A constant field has no gradient anywhere.
  const flat = Float32Array.from([0.1, 0.2, 0.3]);
  G.projectOntoSurface(flat, () => 0.5, 0.03, 0.002);
  assert.ok(allFinite(flat));
});

