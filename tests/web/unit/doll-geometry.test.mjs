// The hoodie doll's shapes: every closed part is watertight, outward wound, finite and within
// the bounds the rig expects, at both tiers and for the soft ears in their extreme poses.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as G from '../../../web/pet/doll-geometry.js';
import { signedVolume } from '../../../web/pet/dimo-geometry.js';
import { allFinite, bounds, unmatchedEdges } from '../support/mesh-checks.js';

const ear = (s, pose) => () => G.buildEar(s, pose);
const mousePose = { bend: { amt: 1, x: 0.1, y: 0.9, z: 0.9 }, curl: 0.68, phase: 2 };
// [name, build, [min xyz], [max xyz]] in the part's own frame
const CLOSED = [
  ['torso', (low) => G.buildTorso(low), [-0.42, 0.16, -0.4], [0.42, 0.81, 0.4]],
  ['foot', (low) => G.buildFoot(low), [-0.12, -0.15, -0.14], [0.12, 0.11, 0.14]],
  ['hood', (low) => G.buildHood(low), [-0.58, -0.45, -0.68], [0.58, 0.53, 0.36]],
  ['face', (low) => G.buildFace(low), [-0.46, -0.39, -0.34], [0.46, 0.42, 0.45]],
  ...G.BANGS.map((b) => [`bang ${b.id}`, (low) => G.buildBang(b, low), [-0.48, 0.1, 0.2], [0.48, 0.48, 0.45]]),
  ['left lock', (low) => G.buildLock(-1, low), [-0.12, -0.8, -0.05], [0.08, 0.05, 0.14]],
  ['right lock', (low) => G.buildLock(1, low), [-0.08, -0.8, -0.05], [0.12, 0.05, 0.14]],
  ['left ear at rest', ear(-1, {}), [-0.5, -1.43, -0.2], [0.05, 0.05, 0.2]],
  ['right ear at rest', ear(1, {}), [-0.05, -1.43, -0.2], [0.5, 0.05, 0.2]],
  ['left ear on the mouse', ear(-1, mousePose), [-0.9, -1.45, -0.3], [0.2, 1.3, 1.3]],
  ['right ear perked and curled', ear(1, { phase: 1, perk: 1.2, twitch: 0.42, tap: 1, swingX: 0.28, swingZ: 0.22 }), [-0.2, -1.45, -0.3], [0.9, 0.1, 0.7]],
];

test('closed parts: watertight, outward, finite, within bounds (both tiers)', () => {
  for (const [name, build, lo, hi] of CLOSED) {
    for (const low of [false, true]) {
      const m = build(low);
      const label = `${name} (${low ? 'low' : 'high'})`;
      assert.ok(allFinite(m.positions, m.normals), `${label}: finite`);
      assert.deepEqual(unmatchedEdges(m), [], `${label}: closed and consistently wound`);
      assert.ok(signedVolume(m.positions, m.indices) > 0, `${label}: wound outward`);
      const b = bounds(m.positions);
      for (let a = 0; a < 3; a += 1) assert.ok(b.min[a] >= lo[a] && b.max[a] <= hi[a], `${label}: axis ${a} ${b.min[a].toFixed(3)}..${b.max[a].toFixed(3)}`);
    }
  }
});

test('the hood passes through its profiles and closes to points front and back', () => {
  const top = G.hoodPoint(0.5, Math.PI / 2);
  const bottom = G.hoodPoint(0.5, -Math.PI / 2);
  const side = G.hoodPoint(0.5, 0);
  assert.ok(top[1] > 0.45 && bottom[1] < -0.3 && side[0] > 0.5, JSON.stringify({ top, bottom, side }));
  for (const t of [0, 1]) {
    const a = G.hoodPoint(t, 0);
    const b = G.hoodPoint(t, Math.PI / 2);
    assert.ok(Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < 0.01, `end ${t} is a point`);
  }
  // the back point where the ears hang is behind the face
  assert.ok(G.hoodPoint(1, 0)[2] < -0.6);
});

test('the hair dome covers the top of the face and stays in front of the hood back', () => {
  const d = G.buildHairDome(false);
  assert.ok(allFinite(d.positions, d.normals));
  const b = bounds(d.positions);
  assert.ok(b.max[1] > 0.47 && b.min[1] > 0 && b.min[2] > -0.1 && b.max[0] < 0.47, JSON.stringify(b));
});

test('the ear on the mouse bends its lower half toward the bend point, the root stays', () => {
  const rest = G.buildEar(-1, {});
  const bent = G.buildEar(-1, mousePose);
  const n = G.EAR_RINGS * G.EAR_SIDES;
  const root = (m) => [...m.positions.slice(n * 3, n * 3 + 3)];
  const tip = (m) => [...m.positions.slice((n + 1) * 3, (n + 1) * 3 + 3)];
  const moved = Math.hypot(...root(bent).map((v, a) => v - root(rest)[a]));
  assert.ok(moved < 0.03, `the root stays on the hood: moved ${moved}`);
  assert.ok(tip(bent)[1] > tip(rest)[1] + 0.8, `tip lifted toward the mouse: ${tip(rest)} -> ${tip(bent)}`);
});

test('soft ear offsets: the root stays, perk lifts less asleep, a tap pulls the tip back', () => {
  const at = (v, pose) => G.earOffsets(v, pose, 1, [0, 0, 0, 0]);
  const rows = [
    ['root does not move', () => at(0, { phase: 2, perk: 1, twitch: 0.4, tap: 1, swingX: 0.3, swingZ: 0.2 }).every((x) => Math.abs(x) < 1e-9)],
    ['perk lifts the tip', () => at(1, { perk: 1 })[1] > at(1, {})[1] + 0.1],
    ['asleep lifts 30 %', () => Math.abs(at(1, { perk: 1, asleep: 1 })[1] - 0.3 * at(1, { perk: 1 })[1]) < 1e-9],
    ['a tap moves the tip back', () => at(1, { tap: 1 })[2] < at(1, {})[2] - 0.1],
    ['the swing grows toward the tip', () => at(1, { swingX: 0.2 })[0] - at(1, {})[0] > 1.9 * (at(0.64, { swingX: 0.2 })[0] - at(0.64, {})[0])],
    ['no curl above the middle', () => at(0.4, { perk: 1, twitch: 0.4 })[3] === 0],
  ];
  for (const [name, check] of rows) assert.ok(check(), name);
});
