import test from 'node:test';
import assert from 'node:assert/strict';
import * as G from '../../../web/pet/dimo-geometry.js';

// Every edge of a closed surface is shared by exactly two triangles.
function openEdges(positions, indices) {
  const edges = new Map();
  for (let t = 0; t < indices.length; t += 3) {
    for (let e = 0; e < 3; e += 1) {
      const a = indices[t + e];
      const b = indices[t + ((e + 1) % 3)];
      const key = a < b ? `${a}:${b}` : `${b}:${a}`;
      edges.set(key, (edges.get(key) || 0) + 1);
    }
  }
  return [...edges.values()].filter((n) => n !== 2).length;
}
function bounds(positions) {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; i += 3) {
    for (let k = 0; k < 3; k += 1) {
      assert.ok(Number.isFinite(positions[i + k]), `NaN at vertex ${i / 3}`);
      lo[k] = Math.min(lo[k], positions[i + k]);
      hi[k] = Math.max(hi[k], positions[i + k]);
    }
  }
  return { lo, hi };
}
const within = (b, lo, hi, name) => {
  for (let k = 0; k < 3; k += 1) assert.ok(b.lo[k] >= lo[k] && b.hi[k] <= hi[k], `${name} axis ${k}: ${b.lo[k].toFixed(3)}..${b.hi[k].toFixed(3)}`);
};

test('profiles pass through their points and stay flat beyond the ends', () => {
  const f = G.profile(G.DIMO_GEO.halfW);
  for (const [x, v] of G.DIMO_GEO.halfW) assert.ok(Math.abs(f(x) - v) < 1e-12);
  assert.equal(f(-1), 0.74);
  assert.equal(f(3), 0.58);
});

test('face mask: M-shaped fringe, white face and chin front, blue hood behind and above', () => {
  const rows = [
    // direction, white?
    [[0, 0, 1], true], // middle of the face
    [[0, -0.75, 0.6], true], // chin front
    [[0, -0.9, -0.4], false], // under the back of the head
    [[0, 0, -1], false], // back of the head
    [[0, 0.95, 0.3], false], // crown
    [[0.7, 0.1, -0.7], false], // side toward the back
  ];
  for (const [d, white] of rows) {
    const l = Math.hypot(...d);
    const m = G.dimoMask(d[0] / l, d[1] / l, d[2] / l);
    assert.equal(m > 0, white, `mask at ${d}: ${m}`);
  }
  // fringe: the centre V lower than the two peaks, blue corners lower than the white shoulders
  assert.equal(G.dimoFringe(0), 0.73);
  assert.ok(Math.abs(G.dimoFringe(0.28) - 0.905) < 1e-12);
  assert.ok(G.dimoFringe(0.55) < G.dimoFringe(0.67));
});

test('closed meshes without NaN: head at both tiers, ears, tufts; all wound outward', () => {
  const meshes = [
    ['head high', G.buildHead('high')],
    ['head low', G.buildHead('low')],
    ['ear', G.buildEar()],
    ...G.TUFTS.map((t, i) => [`tuft ${i}`, G.buildTuft(t)]),
  ];
  for (const [name, m] of meshes) {
    bounds(m.positions);
    assert.equal(openEdges(m.positions, m.indices), 0, `${name} has open edges`);
    assert.ok(G.signedVolume(m.positions, m.indices) > 0, `${name} is inside out`);
  }
  const h = bounds(G.buildHead('high').positions);
  within(h, [-0.95, -0.85, -0.85], [0.95, 0.85, 1.0], 'head');
  assert.ok(G.buildHead('low').positions.length < G.buildHead('high').positions.length);
});

test('the body in each posture: closed, finite, resting on the desk, within the pet frame', () => {
  const T = G.loftTables();
  const idx = G.bodyIndices();
  const pos = new Float32Array(G.bodyVertexCount() * 3);
  const rows = [
    // k, lie, stretch, bob
    [0, 0, 0, 0],
    [0.5, 0, 0, 0],
    [1, 0, 0, 0],
    [1, 1, 0, 0],
    [1, 0, 1, 0],
    [1, 0.5, 0.3, -0.05],
  ];
  for (const row of rows) {
    const R = G.blendLoft(T, ...row);
    G.writeBody(R, pos);
    const b = bounds(pos);
    assert.equal(openEdges(pos, idx), 0, `body ${row} has open edges`);
    assert.ok(G.signedVolume(pos, idx) > 0.8, `body ${row} volume`);
    assert.ok(b.lo[1] > -0.12 + row[3], `body ${row} sinks into the desk: ${b.lo[1]}`);
    within(b, [-1.1, -0.2, -1.9], [1.1, 2.1, 1.1], `body ${row}`);
  }
  // bending over keeps the spine's length (segments are carried, not shrunk)
  const len = (R) => {
    let s = 0;
    for (let j = 1; j < G.LOFT_RINGS; j += 1) s += Math.hypot(R.y[j] - R.y[j - 1], R.z[j] - R.z[j - 1]);
    return s;
  };
  const a = len(G.blendLoft(T, 0));
  const c = len(G.blendLoft(T, 1));
  const m = len(G.blendLoft(T, 0.5));
  assert.ok(m >= Math.min(a, c) - 1e-9, `half-way spine ${m} shorter than both ends ${a}, ${c}`);
});

test('the collar wraps from cheek to cheek in front of the chest and narrows low on it', () => {
  const T = G.loftTables();
  for (const k of [0, 1]) {
    const R = G.blendLoft(T, k);
    const n = (G.COLLAR_U + 1) * (G.COLLAR_V + 1);
    const pos = new Float32Array(n * 3);
    const shade = new Float32Array(n * 3);
    G.writeCollar(R, k, pos, shade);
    bounds(pos);
    const at = (iu, iv) => pos.slice((iv * (G.COLLAR_U + 1) + iu) * 3, (iv * (G.COLLAR_U + 1) + iu) * 3 + 3);
    const left = at(0, G.COLLAR_V / 2);
    const right = at(G.COLLAR_U, G.COLLAR_V / 2);
    const middleBottom = at(G.COLLAR_U / 2, Math.round(G.COLLAR_V * 0.8));
    const middleTop = at(G.COLLAR_U / 2, 0);
    assert.ok(Math.min(left[0], right[0]) < -0.4 && Math.max(left[0], right[0]) > 0.4, `k=${k}: spans ${left[0]}..${right[0]}`);
    assert.ok(Math.abs(left[0] + right[0]) < 1e-4, 'symmetric');
    assert.ok(middleBottom[1] < middleTop[1] - 0.4, 'the V runs low on the chest');
    for (let i = 0; i < n; i += 1) assert.ok(shade[i * 3] >= 0 && shade[i * 3] <= 1);
  }
});

test('tubes: closed, finite and wound outward along any curve (their outline shells draw back faces)', () => {
  const rings = 20;
  const sides = 10;
  const pos = new Float32Array((rings * sides + 2) * 3);
  const idx = G.tubeIndices(rings, sides);
  const a = [0, 1, 0];
  const b = [0.3, 0.5, 0.4];
  const c = [0.2, 0.1, 0.8];
  G.writeTube(pos, rings, sides, (u) => G.quad(a, b, c, u), (u) => [0.2 * (1 - u), 0.2 * (1 - u)]);
  bounds(pos);
  assert.equal(openEdges(pos, idx), 0);
  assert.ok(G.signedVolume(pos, idx) > 0);
  G.writeTube(pos, rings, sides, (u) => [-u, 0.2 * u * u, 0], () => [0.1, 0.05]);
  assert.ok(G.signedVolume(pos, idx) > 0);
  // a straight vertical curve (tangent parallel to the first "up") still gets a frame
  G.writeTube(pos, rings, sides, (u) => [0, u, 0], () => [0.1, 0.1]);
  bounds(pos);
});

test('star outline: eight rounded corners, the neck tip shorter, offset grows it', () => {
  const pts = G.starOutline(6);
  assert.equal(pts.length, 8 * 7);
  const r = pts.map(([x, y]) => Math.hypot(x, y));
  assert.ok(Math.max(...r) < G.STAR_R && Math.max(...r) > G.STAR_R - 0.05);
  const top = pts.reduce((m, p) => (p[1] > m[1] ? p : m));
  const bottom = pts.reduce((m, p) => (p[1] < m[1] ? p : m));
  assert.ok(top[1] > -bottom[1] + 0.05, 'the neck tip is shorter than the yellow tip');
  const grown = G.offsetOutline(pts, 0.02).map(([x, y]) => Math.hypot(x, y));
  assert.ok(grown.every((g, i) => g > r[i]));
});

