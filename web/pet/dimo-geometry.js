// Dimo's shapes as plain arrays: the profiles of the sitting and standing bodies, the face mask
// of the hood, the head, the lofted body with its four postures, the collar, ears, crest tufts,
// tubes for legs and tail, and the star's outline. No three.js here: the engine wraps the arrays
// in buffer geometries and rewrites them in place when a pose changes.

import { clamp, mix, smooth, vertexNormals } from './engine-kit.js';

export const DIMO = Object.freeze({
  BLUE: '#4f91f6', WHITE: '#f1f0e9', YELLOW: '#fff042', ORANGE: '#fb8f5f', NAVY: '#223b69', NOSE: '#2b2a30',
});

export const DIMO_GEO = Object.freeze({
  BODY_H: 1.46,
  TOP0: 1.25,
  halfW: [[0, 0.74], [0.08, 0.8], [0.3, 0.86], [0.55, 0.84], [0.8, 0.76], [1.05, 0.7], [1.25, 0.66], [1.46, 0.58]],
  frontZ: [[0, 0.44], [0.08, 0.5], [0.3, 0.58], [0.6, 0.58], [0.9, 0.52], [1.2, 0.44], [1.46, 0.34]],
  backZ: [[0, -0.84], [0.08, -0.9], [0.3, -0.98], [0.6, -0.94], [0.9, -0.78], [1.2, -0.56], [1.46, -0.32]],
  head: [0, 1.61, 0.18],
  HEAD_R: [0.8, 0.72, 0.75],
  HEAD_RB: 0.74,
  LEG_R: 0.2,
  FOOT: 1.05,
  shoulder: [0.28, 0.92, 0.08],
  rest: [0.25, 0.11, 0.76],
  hover: [0.44, 0.76, 0.88],
});

const V7 = [0, 0.15, 0.4, 0.66, 0.76, 0.86, 1];
const V6 = [0, 0.15, 0.4, 0.68, 0.86, 1];
const pairs = (xs, ys) => xs.map((x, i) => [x, ys[i]]);
const STAND_W = pairs(V6, [0.6, 0.64, 0.56, 0.6, 0.52, 0.42]);
const STAND_H = pairs(V6, [0.47, 0.48, 0.42, 0.53, 0.47, 0.4]);
export const DIMO_STAND = Object.freeze({
  y: pairs(V7, [1.02, 1.0, 0.98, 0.97, 1.06, 1.27, 1.64]),
  z: pairs(V7, [-1.45, -1.15, -0.58, 0.02, 0.22, 0.38, 0.48]),
  w: STAND_W, h: STAND_H,
  head: [0, 1.94, 0.55], shoulder: [0.27, 0.985, 0.2], paw: [0.25, 0.11, 0.3], hind: [0.38, 0.1, -1.12],
});
export const DIMO_LIE = Object.freeze({
  y: pairs(V7, [0.44, 0.44, 0.42, 0.42, 0.46, 0.55, 0.78]),
  z: pairs(V7, [-1.52, -1.24, -0.7, -0.14, 0.06, 0.24, 0.4]),
  w: pairs(V6, [0.62, 0.7, 0.6, 0.62, 0.52, 0.42]),
  h: pairs(V6, [0.44, 0.46, 0.42, 0.45, 0.42, 0.38]),
  head: [0, 0.9, 0.52], shoulder: [0.28, 0.46, 0.02], paw: [0.25, 0.1, 0.74], hind: [0.56, 0.1, -0.88],
});
export const DIMO_STRETCH = Object.freeze({
  y: pairs(V7, [1.18, 1.16, 0.98, 0.7, 0.68, 0.78, 1.06]),
  z: pairs(V7, [-1.48, -1.2, -0.65, -0.05, 0.17, 0.38, 0.56]),
  w: STAND_W, h: STAND_H,
  head: [0, 1.32, 0.76], shoulder: [0.28, 0.6, 0.16], paw: [0.26, 0.1, 0.9], hind: [0.38, 0.1, -1.28],
});
export const CAP0 = 0.26;
export const CAP1 = 0.12;
export const COLLAR = 0.39;
export const HIND_SIT = Object.freeze([0.53, 0.1, 0.33]);

export const TAILS = Object.freeze({
  up: [[0.26, 0.38, -0.68], [0.76, 0.28, -0.76], [1.06, 0.54, -0.7], [1.16, 0.96, -0.6], [1.26, 1.32, -0.52], [1.48, 1.44, -0.46]],
  down: [[0.28, 0.38, -0.7], [0.82, 0.16, -0.6], [1.2, 0.12, -0.4], [1.4, 0.12, -0.08], [1.42, 0.12, 0.28], [1.26, 0.12, 0.52]],
  stand: [[0, 1.24, -1.25], [0.02, 1.35, -1.48], [0.04, 1.4, -1.75], [0.06, 1.42, -2.0], [0.08, 1.44, -2.2], [0.1, 1.46, -2.35]],
  walk: [[0, 1.32, -1.22], [0.02, 1.54, -1.36], [0.04, 1.75, -1.42], [0.06, 1.92, -1.4], [0.08, 2.04, -1.3], [0.1, 2.12, -1.16]],
  chase: [[0, 1.3, -1.25], [0.22, 1.46, -1.44], [0.46, 1.6, -1.54], [0.7, 1.7, -1.5], [0.88, 1.76, -1.36], [1.02, 1.78, -1.18]],
  lie: [[0, 0.66, -1.42], [0.1, 0.48, -1.66], [0.24, 0.3, -1.84], [0.4, 0.2, -1.94], [0.56, 0.18, -1.98], [0.72, 0.18, -1.98]],
  stretch: [[0, 1.42, -1.35], [0.02, 1.6, -1.55], [0.04, 1.74, -1.7], [0.06, 1.84, -1.8], [0.08, 1.9, -1.86], [0.1, 1.92, -1.88]],
});
export const STAR_R = 0.56;
export const STAR_IN = 0.245;

// Catmull-Rom through [x, value] pairs, held flat beyond the ends.
export function profile(points) {
  const n = points.length;
  return (x) => {
    if (x <= points[0][0]) return points[0][1];
    if (x >= points[n - 1][0]) return points[n - 1][1];
    let i = 0;
    while (i < n - 2 && x > points[i + 1][0]) i += 1;
    const p0 = points[Math.max(0, i - 1)][1];
    const p1 = points[i][1];
    const p2 = points[i + 1][1];
    const p3 = points[Math.min(n - 1, i + 2)][1];
    const t = (x - points[i][0]) / (points[i + 1][0] - points[i][0]);
    const t2 = t * t;
    return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t2 * t);
  };
}

const tent = (x, w) => Math.max(0, 1 - Math.abs(x) / w);
// Polynomial smooth maximum.
export function smax(a, b, k) {
  const h = clamp(0.5 + (0.5 * (a - b)) / k, 0, 1);
  return mix(b, a, h) + k * h * (1 - h);
}

// The M-shaped fringe of the face mask: its height by |x| on the unit sphere.
export function dimoFringe(ax) {
  const inner = ax < 0.28 ? mix(0.73, 0.905, ax / 0.28) : mix(0.905, 0.695, clamp((ax - 0.28) / 0.27, 0, 1));
  return inner + 0.065 * tent(ax - 0.67, 0.13) - 0.24 * smooth(0.67, 0.95, ax);
}

// Positive on the white face mask, negative on the blue hood (unit-sphere direction).
export function dimoMask(x, y, z) {
  const zc = 0.21 - 0.09 * smooth(0.35, -0.4, y) - 0.08 * smooth(0.72, 0.94, y);
  const side = (z - zc) * 1.4;
  return smax(Math.min(side, (dimoFringe(Math.abs(x)) - y) * 1.2), Math.min((-0.6 - y) * 1.5, (z + 0.02) * 1.5), 0.18);
}

export const HEAD_P = 2.25;
export const HEAD_QU = 2.1;
export const HEAD_QL = 2.55;
// How far a head point moves out along the ellipsoid normal: the hood's step over the mask, the
// muzzle, the cheeks, the tuck into the neck and the squarer jaw.
const [HEAD_A, HEAD_B, HEAD_CF] = DIMO_GEO.HEAD_R;
export function dimoDisp(x, y, z) {
  const a = HEAD_A;
  const b = HEAD_B;
  const c = z >= 0 ? HEAD_CF : DIMO_GEO.HEAD_RB;
  const mask = dimoMask(x, y, z);
  let d = 0.028 * (1 - smooth(-0.08, 0.06, mask));
  d += 0.13 * Math.exp(-((x / 0.25) ** 2 + ((y + 0.36) / 0.2) ** 2)) * Math.max(0, z);
  d += 0.065 * Math.exp(-(((Math.abs(x) - 0.58) / 0.3) ** 2 + ((y + 0.26) / 0.28) ** 2));
  d += 0.24 * Math.min(0, y) * smooth(0.05, -0.6, z) - 0.04 * Math.max(0, y) * smooth(0, -0.7, z);
  const q = mix(HEAD_QU, HEAD_QL, smooth(0.05, -0.35, y));
  const hz = (Math.abs(x) ** HEAD_P + Math.abs(z) ** HEAD_P) ** (1 / HEAD_P);
  const f = (hz ** q + Math.abs(y) ** q) ** (-1 / q);
  const g = Math.hypot(x / a, y / b, z / c);
  if (Number.isFinite(f) && g > 1e-6) d += (f - 1) / g;
  return d;
}

// A head point: the unit direction mapped to the ellipsoid and moved out by dimoDisp.
export function headPoint(x, y, z, lift = 0, out = [0, 0, 0]) {
  const a = HEAD_A;
  const b = HEAD_B;
  const c = z >= 0 ? HEAD_CF : DIMO_GEO.HEAD_RB;
  let nx = x / a;
  let ny = y / b;
  let nz = z / c;
  const l = Math.hypot(nx, ny, nz) || 1;
  nx /= l;
  ny /= l;
  nz /= l;
  const d = dimoDisp(x, y, z) + lift;
  out[0] = a * x + nx * d;
  out[1] = b * y + ny * d;
  out[2] = c * z + nz * d;
  return out;
}


// Indices of a closed tube: `rings` rings of `sides` vertices (wrapping), then a start and an end
// vertex that close the ends as fans. Outward winding when the rings advance along the direction
// whose right-handed turn runs with increasing side index.
export function tubeIndices(rings, sides) {
  const idx = [];
  const start = rings * sides;
  const end = start + 1;
  for (let j = 0; j < rings - 1; j += 1) {
    for (let i = 0; i < sides; i += 1) {
      const a = j * sides + i;
      const b = j * sides + ((i + 1) % sides);
      const c = a + sides;
      const d = b + sides;
      idx.push(a, c, b, b, c, d);
    }
  }
  for (let i = 0; i < sides; i += 1) {
    idx.push(start, i, (i + 1) % sides);
    const o = (rings - 1) * sides;
    idx.push(end, o + ((i + 1) % sides), o + i);
  }
  return new Uint32Array(idx);
}

// The head: a closed sphere of lon x lat cells mapped onto the shaped head. `dirs` keeps each
// vertex's unit direction for the face shading.
export function buildHead(tier) {
  const lon = tier === 'low' ? 44 : 64;
  const lat = tier === 'low' ? 32 : 48;
  const rings = lat - 1;
  const n = rings * lon + 2;
  const positions = new Float32Array(n * 3);
  const dirs = new Float32Array(n * 3);
  const p = [0, 0, 0];
  const put = (i, x, y, z) => {
    headPoint(x, y, z, 0, p);
    positions[i * 3] = p[0];
    positions[i * 3 + 1] = p[1];
    positions[i * 3 + 2] = p[2];
    dirs[i * 3] = x;
    dirs[i * 3 + 1] = y;
    dirs[i * 3 + 2] = z;
  };
  for (let j = 0; j < rings; j += 1) {
    // ring 0 at the bottom, so that the tube winding faces outward
    const th = Math.PI * (1 - (j + 1) / lat);
    for (let i = 0; i < lon; i += 1) {
      const ph = (2 * Math.PI * i) / lon;
      put(j * lon + i, Math.sin(th) * Math.sin(ph), Math.cos(th), Math.sin(th) * Math.cos(ph));
    }
  }
  put(rings * lon, 0, -1, 0);
  put(rings * lon + 1, 0, 1, 0);
  const indices = tubeIndices(rings, lon);
  fixWinding(positions, indices);
  return { positions, dirs, indices, normals: vertexNormals(positions, indices) };
}

// Turns every triangle around when the mesh's signed volume is negative (inside out).
export function signedVolume(positions, indices) {
  let v = 0;
  for (let i = 0; i < indices.length; i += 3) {
    const a = indices[i] * 3;
    const b = indices[i + 1] * 3;
    const c = indices[i + 2] * 3;
    v +=
      positions[a] * (positions[b + 1] * positions[c + 2] - positions[b + 2] * positions[c + 1]) -
      positions[a + 1] * (positions[b] * positions[c + 2] - positions[b + 2] * positions[c]) +
      positions[a + 2] * (positions[b] * positions[c + 1] - positions[b + 1] * positions[c]);
  }
  return v / 6;
}
export function fixWinding(positions, indices) {
  if (signedVolume(positions, indices) >= 0) return;
  for (let i = 0; i < indices.length; i += 3) {
    const t = indices[i + 1];
    indices[i + 1] = indices[i + 2];
    indices[i + 2] = t;
  }
}

// ---- body loft ---------------------------------------------------------------------------
export const LOFT_RINGS = 45;
export const LOFT_SIDES = 56;
export const SHOULDER_RING = 30;
const round = (v, c) => Math.sqrt(Math.max(0, 1 - (1 - Math.min(1, v / c)) ** 2));

function segments(t) {
  t.len = new Float64Array(LOFT_RINGS);
  t.ang = new Float64Array(LOFT_RINGS);
  for (let j = 1; j < LOFT_RINGS; j += 1) {
    const dy = t.y[j] - t.y[j - 1];
    const dz = t.z[j] - t.z[j - 1];
    t.len[j] = Math.hypot(dy, dz);
    t.ang[j] = Math.atan2(dz, dy);
  }
  return t;
}
const table = () => ({ y: new Float64Array(LOFT_RINGS), z: new Float64Array(LOFT_RINGS), w: new Float64Array(LOFT_RINGS), h: new Float64Array(LOFT_RINGS), phi: new Float64Array(LOFT_RINGS) });

// The four ring tables: sitting (horizontal rings), standing, lying and stretching (rings
// perpendicular to the spine).
export function loftTables() {
  const G = DIMO_GEO;
  const hw = profile(G.halfW);
  const fz = profile(G.frontZ);
  const bz = profile(G.backZ);
  const sit = table();
  for (let j = 0; j < LOFT_RINGS; j += 1) {
    const y = (G.BODY_H * j) / (LOFT_RINGS - 1);
    const s = round(y, 0.12) * (1 - 0.8 * smooth(G.TOP0, G.BODY_H, y));
    sit.y[j] = y;
    sit.z[j] = (fz(y) + bz(y)) / 2;
    sit.w[j] = hw(y) * s;
    sit.h[j] = ((fz(y) - bz(y)) / 2) * s;
    sit.phi[j] = 0;
  }
  const family = (src) => {
    const t = table();
    const [py, pz, pw, ph] = [profile(src.y), profile(src.z), profile(src.w), profile(src.h)];
    for (let j = 0; j < LOFT_RINGS; j += 1) {
      const v = j / (LOFT_RINGS - 1);
      const s = Math.min(round(v, CAP0), round(1 - v, CAP1));
      t.y[j] = py(v);
      t.z[j] = pz(v);
      t.w[j] = pw(v) * s;
      t.h[j] = ph(v) * s;
    }
    for (let j = 0; j < LOFT_RINGS; j += 1) {
      const a = Math.max(0, j - 3);
      const b = Math.min(LOFT_RINGS - 1, j + 3);
      t.phi[j] = Math.atan2(t.z[b] - t.z[a], t.y[b] - t.y[a]);
    }
    return segments(t);
  };
  return { sit: segments(sit), stand: family(DIMO_STAND), lie: family(DIMO_LIE), stretch: family(DIMO_STRETCH) };
}

const mixAngle = (a, b, t) => a + Math.atan2(Math.sin(b - a), Math.cos(b - a)) * t;

// The standing family blended by the lie and stretch weights.
export function blendFamily(T, wl, ws) {
  const f = table();
  const ws0 = 1 - wl - ws;
  for (const key of ['y', 'z', 'w', 'h', 'phi']) {
    for (let j = 0; j < LOFT_RINGS; j += 1) f[key][j] = T.stand[key][j] * ws0 + T.lie[key][j] * wl + T.stretch[key][j] * ws;
  }
  return segments(f);
}

// The rings of the posed body: the shoulder ring placed between sitting and standing, the others
// rebuilt outward from it by blended segment lengths and angles (the spine bends over without
// shrinking), a haunch bulge near the rump, and lifted so its lowest point rests on the desk.
export function blendLoft(T, k, wl = 0, ws = 0, bob = 0) {
  const F = blendFamily(T, wl, ws);
  const S = T.sit;
  const r = table();
  r.haunch = new Float64Array(LOFT_RINGS);
  const j0 = SHOULDER_RING;
  r.y[j0] = mix(S.y[j0], F.y[j0], k);
  r.z[j0] = mix(S.z[j0], F.z[j0], k);
  const len = (j) => mix(S.len[j], F.len[j], k);
  const ang = (j) => mixAngle(S.ang[j], F.ang[j], k);
  for (let j = j0 + 1; j < LOFT_RINGS; j += 1) {
    const a = ang(j);
    r.y[j] = r.y[j - 1] + len(j) * Math.cos(a);
    r.z[j] = r.z[j - 1] + len(j) * Math.sin(a);
  }
  for (let j = j0 - 1; j >= 0; j -= 1) {
    const a = ang(j + 1);
    r.y[j] = r.y[j + 1] - len(j + 1) * Math.cos(a);
    r.z[j] = r.z[j + 1] - len(j + 1) * Math.sin(a);
  }
  for (let j = 0; j < LOFT_RINGS; j += 1) {
    r.w[j] = mix(S.w[j], F.w[j], k);
    r.h[j] = mix(S.h[j], F.h[j], k);
    r.phi[j] = mixAngle(S.phi[j], F.phi[j], k);
    r.haunch[j] = 0.2 * Math.exp(-(((j / (LOFT_RINGS - 1) - 0.2) / 0.13) ** 2)) * k * (1 + 0.6 * wl);
  }
  let lowest = Infinity;
  for (let j = 0; j < LOFT_RINGS; j += 1) {
    // lowest point of the ring: centre minus the vertical reach of its thickness axis
    lowest = Math.min(lowest, r.y[j] - Math.abs(Math.sin(r.phi[j])) * (r.h[j] + 0.6 * r.haunch[j]));
  }
  r.lift = Math.max(0, -lowest);
  for (let j = 0; j < LOFT_RINGS; j += 1) r.y[j] += r.lift + bob;
  return r;
}

// A point on ring j (fractional) at angle th (π/2 is the belly / chest), pushed out by `push`
// along the ring's outward direction.
export function onRing(R, j, th, push = 0, out = [0, 0, 0]) {
  return ringPoint(ringAt(R, j, scratchRing), Math.cos(th), Math.sin(th), push, out);
}

// Ring j (fractional) of a posed body, what ringPoint needs of it, into `r`.
function ringAt(R, j, r) {
  const j0 = clamp(Math.floor(j), 0, LOFT_RINGS - 2);
  const f = clamp(j - j0, 0, 1);
  r.y = mix(R.y[j0], R.y[j0 + 1], f);
  r.z = mix(R.z[j0], R.z[j0 + 1], f);
  r.w = mix(R.w[j0], R.w[j0 + 1], f);
  r.h = mix(R.h[j0], R.h[j0 + 1], f);
  const phi = mix(R.phi[j0], R.phi[j0 + 1], f);
  r.sinPhi = Math.sin(phi);
  r.cosPhi = Math.cos(phi);
  r.wMin = Math.max(r.w, 1e-4);
  r.hMin = Math.max(r.h, 1e-4);
  return r;
}
const scratchRing = { y: 0, z: 0, w: 0, h: 0, sinPhi: 0, cosPhi: 1, wMin: 1, hMin: 1 };

// The point of ring r at the angle whose cosine and sine are c and s (see onRing).
function ringPoint(r, c, s, push, out) {
  // thickness axis d = (0, -sin phi, cos phi)
  const nl = Math.hypot(c / r.wMin, s / r.hMin) || 1;
  const nx = c / r.wMin / nl;
  const nd = s / r.hMin / nl;
  out[0] = r.w * c + push * nx;
  const dd = r.h * s + push * nd;
  out[1] = r.y - r.sinPhi * dd;
  out[2] = r.z + r.cosPhi * dd;
  return out;
}

export const bodyVertexCount = () => LOFT_RINGS * LOFT_SIDES + 2;
export const bodyIndices = () => tubeIndices(LOFT_RINGS, LOFT_SIDES);

// Per side index of the body's rings: the angle's cosine and sine and the haunch bulge's weight.
// The side index runs from the left (-x) over the belly; the order keeps the winding outward.
const BODY_SIDES = (() => {
  const cos = new Float64Array(LOFT_SIDES);
  const sin = new Float64Array(LOFT_SIDES);
  const bulge = new Float64Array(LOFT_SIDES);
  for (let i = 0; i < LOFT_SIDES; i += 1) {
    const th = -Math.PI + (2 * Math.PI * i) / LOFT_SIDES;
    const d1 = Math.abs(Math.atan2(Math.sin(th - 0.6), Math.cos(th - 0.6)));
    const d2 = Math.abs(Math.atan2(Math.sin(th - (Math.PI - 0.6)), Math.cos(th - (Math.PI - 0.6))));
    cos[i] = Math.cos(th);
    sin[i] = Math.sin(th);
    bulge[i] = Math.max(Math.exp(-((d1 / 0.6) ** 2)), Math.exp(-((d2 / 0.6) ** 2)));
  }
  return { cos, sin, bulge };
})();

// Writes the posed body into `positions` (bodyVertexCount() vertices).
export function writeBody(R, positions) {
  const p = [0, 0, 0];
  const ring = { ...scratchRing };
  const { cos, sin, bulge } = BODY_SIDES;
  for (let j = 0; j < LOFT_RINGS; j += 1) {
    ringAt(R, j, ring);
    const haunch = R.haunch[j];
    for (let i = 0, o = j * LOFT_SIDES * 3; i < LOFT_SIDES; i += 1, o += 3) {
      ringPoint(ring, cos[i], sin[i], haunch * bulge[i], p);
      positions[o] = p[0];
      positions[o + 1] = p[1];
      positions[o + 2] = p[2];
    }
  }
  const last = LOFT_RINGS - 1;
  positions.set([0, R.y[0] + 0.0, R.z[0]], LOFT_RINGS * LOFT_SIDES * 3);
  positions.set([0, R.y[last], R.z[last]], (LOFT_RINGS * LOFT_SIDES + 1) * 3);
  return positions;
}

// ---- collar --------------------------------------------------------------------------------
export const COLLAR_U = 72;
export const COLLAR_V = 24;
const TOP_SIT = profile([[0, 1.5], [0.24, 1.24], [0.46, 1.07], [0.68, 1.08], [0.86, 1.07], [1, 1.01]]);
const TOP_STAND = profile([[0, 1.5], [0.24, 1.32], [0.46, 1.16], [0.68, 1.18], [0.86, 1.17], [1, 1.12]]);
const BOT_SIT = profile([[0, 0.25], [0.13, 0.44], [0.3, 0.67], [0.5, 0.78], [0.7, 0.85], [0.86, 0.93], [1, 1.01]]);
const BOT_STAND = profile([[0, 0.22], [0.12, 0.44], [0.28, 0.69], [0.48, 0.82], [0.68, 0.9], [0.86, 0.99], [1, 1.12]]);

// The collar surface: (COLLAR_U + 1) x (COLLAR_V + 1) vertices across the chest from cheek to
// cheek; `shade` receives (distance from the centre line, neck shade, tuft shade) per vertex.
// What of a collar vertex depends on its column alone (across the chest) or its row alone (top
// to bottom): worked out once per column and row.
const collarTable = (n, names) => Object.fromEntries(names.map((name) => [name, new Float64Array(n)]));
const COLLAR_ROWS = (() => {
  const t = collarTable(COLLAR_V + 1, ['v', 'vf', 'sinPuff', 'puffG', 'puffC', 'shadeG', 'shadeC', 'toBottom', 'toTip', 'wing']);
  for (let iv = 0; iv <= COLLAR_V; iv += 1) {
    const v = iv / COLLAR_V;
    const vf = Math.min(1, v / 0.8);
    t.v[iv] = v;
    t.vf[iv] = vf;
    t.sinPuff[iv] = 0.028 * Math.sin(Math.PI * vf);
    t.puffG[iv] = ((vf - 0.48) / 0.18) ** 2;
    t.puffC[iv] = ((vf - 0.82) / 0.14) ** 2;
    t.shadeG[iv] = ((vf - 0.46) / 0.14) ** 2;
    t.shadeC[iv] = ((vf - 0.82) / 0.1) ** 2;
    t.toBottom[iv] = smooth(0.68, 1, v);
    t.toTip[iv] = smooth(0.8, 1, v);
    t.wing[iv] = 1 - smooth(0.8, 0.94, v);
  }
  return t;
})();
const COLLAR_COLS = (() => {
  const t = collarTable(COLLAR_U + 1, ['s', 'a', 'taper', 'across', 'puffG', 'puffC', 'shadeG', 'shadeC', 'out', 'up', 'back', 'backTip', 'neck', 'wing']);
  for (let iu = 0; iu <= COLLAR_U; iu += 1) {
    const s = 2 * (iu / COLLAR_U) - 1;
    const a = Math.abs(s);
    t.s[iu] = s;
    t.a[iu] = a;
    t.taper[iu] = 1 - 0.55 * smooth(0.86, 1, a);
    t.across[iu] = 1 - 0.18 * a;
    t.puffG[iu] = ((a - 0.3) / 0.14) ** 2;
    t.puffC[iu] = (a / 0.12) ** 2;
    t.shadeG[iu] = ((a - 0.28) / 0.12) ** 2;
    t.shadeC[iu] = (a / 0.09) ** 2;
    t.out[iu] = smooth(0.38, 0.94, a);
    t.up[iu] = smooth(0.46, 0.95, a);
    t.back[iu] = smooth(0.44, 0.95, a);
    t.backTip[iu] = 0.02 * smooth(0.88, 1, a);
    t.neck[iu] = smooth(0.28, 0.64, a);
    t.wing[iu] = 0.015 * smooth(0.54, 0.76, a);
  }
  return t;
})();

export function writeCollar(R, k, positions, shade, wingPush = null) {
  const p = [0, 0, 0];
  const ring = { ...scratchRing };
  const span = mix(1, COLLAR * 1.15, k);
  const top = DIMO_GEO.BODY_H;
  const rows = COLLAR_ROWS;
  const cols = COLLAR_COLS;
  // per column for this pose: the band's top and bottom height and the angle around the body
  const bandTop = new Float64Array(COLLAR_U + 1);
  const bandBottom = new Float64Array(COLLAR_U + 1);
  const cosTh = new Float64Array(COLLAR_U + 1);
  const sinTh = new Float64Array(COLLAR_U + 1);
  const spread = mix(0.92, 1.12, k);
  for (let iu = 0; iu <= COLLAR_U; iu += 1) {
    const a = cols.a[iu];
    let t0 = mix(TOP_SIT(a), TOP_STAND(a), k);
    let b0 = mix(BOT_SIT(a), BOT_STAND(a), k);
    if (a > 0.76) {
      const mid = (t0 + b0) / 2;
      const half = ((t0 - b0) / 2) * Math.sqrt(Math.max(0.025, 1 - ((a - 0.76) / 0.24) ** 2));
      t0 = mid + half;
      b0 = mid - half;
    }
    bandTop[iu] = t0;
    bandBottom[iu] = b0;
    const th = Math.PI / 2 + cols.s[iu] * spread;
    cosTh[iu] = Math.cos(th);
    sinTh[iu] = Math.sin(th);
  }
  const out = mix(0.25, 0.23, k);
  const up = mix(0.065, 0.06, k);
  const back = mix(0.09, 0.17, k);
  for (let iv = 0; iv <= COLLAR_V; iv += 1) {
    const v = rows.v[iv];
    const vf = rows.vf[iv];
    for (let iu = 0; iu <= COLLAR_U; iu += 1) {
      const a = cols.a[iu];
      const hgt = mix(bandTop[iu], bandBottom[iu], vf);
      const j = (LOFT_RINGS - 1) - ((top - hgt) / top) * (LOFT_RINGS - 1) * span;
      let puff =
        (0.024 + rows.sinPuff[iv] * cols.across[iu] +
          0.016 * Math.exp(-(cols.puffG[iu] + rows.puffG[iv])) +
          0.012 * Math.exp(-(cols.puffC[iu] + rows.puffC[iv]))) * cols.taper[iu];
      puff = mix(puff, -0.008, rows.toBottom[iv]);
      if (v > 0.8) puff = mix(puff, -0.032, rows.toTip[iv]);
      ringPoint(ringAt(R, j, ring), cosTh[iu], sinTh[iu], puff + 0.02, p);
      const side = Math.sign(p[0]) || 1;
      p[0] += side * cols.out[iu] * out;
      p[1] += cols.up[iu] * up;
      p[2] -= cols.back[iu] * back + cols.backTip[iu];
      const i = iv * (COLLAR_U + 1) + iu;
      positions[i * 3] = p[0];
      positions[i * 3 + 1] = p[1];
      positions[i * 3 + 2] = p[2];
      if (shade) {
        shade[i * 3] = a;
        shade[i * 3 + 1] = mix(0.24 + 0.74 * vf, 0.99, cols.neck[iu]);
        shade[i * 3 + 2] = 0.45 * Math.exp(-(cols.shadeG[iu] + rows.shadeG[iv])) + 0.35 * Math.exp(-(cols.shadeC[iu] + rows.shadeC[iv]));
      }
      if (wingPush) wingPush[i] = cols.wing[iu] * rows.wing[iv];
    }
  }
  return positions;
}
export function collarIndices() {
  const idx = [];
  const W = COLLAR_U + 1;
  for (let j = 0; j < COLLAR_V; j += 1) {
    for (let i = 0; i < COLLAR_U; i += 1) {
      const a = j * W + i;
      idx.push(a, a + 1, a + W, a + 1, a + W + 1, a + W);
    }
  }
  return new Uint32Array(idx);
}

// ---- lofted tubes: ears, tufts, legs, tail ---------------------------------------------------
// A closed tube along `centre(u)` with cross-section half sizes `size(u)` -> [across, up] and a
// superellipse exponent; frames are transported along the curve (no twist). Writes into
// positions (rings * sides + 2 vertices); `up0` is the first frame's "up".
export function writeTube(positions, rings, sides, centre, size, { up0 = [0, 1, 0], exps = [2, 2] } = {}) {
  const c = [];
  for (let j = 0; j < rings; j += 1) c.push(centre(j / (rings - 1)));
  let up = up0.slice();
  // the cross-section's shape, the same on every ring
  const across = new Float64Array(sides);
  const upward = new Float64Array(sides);
  for (let i = 0; i < sides; i += 1) {
    const th = (2 * Math.PI * i) / sides;
    const cs = Math.cos(th);
    const sn = Math.sin(th);
    across[i] = Math.sign(cs) * Math.abs(cs) ** (2 / exps[0]);
    upward[i] = Math.sign(sn) * Math.abs(sn) ** (2 / exps[1]);
  }
  const tan = (j) => {
    const a = c[Math.max(0, j - 1)];
    const b = c[Math.min(rings - 1, j + 1)];
    const t = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const l = Math.hypot(...t) || 1;
    return t.map((x) => x / l);
  };
  for (let j = 0; j < rings; j += 1) {
    const t = tan(j);
    // remove the tangent part of up, keep it unit
    const d = up[0] * t[0] + up[1] * t[1] + up[2] * t[2];
    up = [up[0] - d * t[0], up[1] - d * t[1], up[2] - d * t[2]];
    let l = Math.hypot(...up);
    if (l < 1e-6) {
      up = Math.abs(t[1]) < 0.9 ? [0, 1, 0] : [1, 0, 0];
      const d2 = up[0] * t[0] + up[1] * t[1] + up[2] * t[2];
      up = [up[0] - d2 * t[0], up[1] - d2 * t[1], up[2] - d2 * t[2]];
      l = Math.hypot(...up);
    }
    up = up.map((x) => x / l);
    const side = [t[1] * up[2] - t[2] * up[1], t[2] * up[0] - t[0] * up[2], t[0] * up[1] - t[1] * up[0]];
    const [sa, su] = size(j / (rings - 1));
    for (let i = 0, o = j * sides * 3; i < sides; i += 1, o += 3) {
      for (let k = 0; k < 3; k += 1) positions[o + k] = c[j][k] + side[k] * sa * across[i] + up[k] * su * upward[i];
    }
  }
  positions.set(c[0], rings * sides * 3);
  positions.set(c[rings - 1], (rings * sides + 1) * 3);
  return positions;
}

// Quadratic Bézier point.
export function quad(a, b, c, t) {
  const s = 1 - t;
  return [s * s * a[0] + 2 * s * t * b[0] + t * t * c[0], s * s * a[1] + 2 * s * t * b[1] + t * t * c[1], s * s * a[2] + 2 * s * t * b[2] + t * t * c[2]];
}

// Catmull-Rom through a list of points (centripetal-free, uniform), t in 0..1.
export function splinePoint(pts, t) {
  const n = pts.length - 1;
  const x = clamp(t, 0, 1) * n;
  const i = Math.min(n - 1, Math.floor(x));
  const f = x - i;
  const p0 = pts[Math.max(0, i - 1)];
  const p1 = pts[i];
  const p2 = pts[i + 1];
  const p3 = pts[Math.min(n, i + 2)];
  const f2 = f * f;
  const f3 = f2 * f;
  return [0, 1, 2].map((k) => 0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * f + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * f2 + (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * f3));
}

export const EAR_PIVOT = Object.freeze([0.44, 0.32, -0.2]);
const EAR_X = profile([[0, 0.24], [0.25, 0.52], [0.55, 0.78], [0.8, 0.96], [0.91, 1.04], [1, 1.07]]);
const EAR_Y = profile([[0, 0.24], [0.25, 0.32], [0.55, 0.44], [0.8, 0.54], [0.91, 0.59], [1, 0.61]]);
const EAR_Z = profile([[0, -0.16], [0.25, -0.26], [0.55, -0.4], [0.8, -0.53], [0.91, -0.59], [1, -0.62]]);
const EAR_V = profile([[0, 0.44], [0.25, 0.4], [0.55, 0.34], [0.8, 0.24], [0.88, 0.19], [1, 0]]);
const EAR_D = profile([[0, 0.38], [0.25, 0.35], [0.55, 0.29], [0.8, 0.2], [0.88, 0.16], [1, 0]]);
export const EAR_RINGS = 28;
export const EAR_SIDES = 32;
// The right ear, relative to its pivot (the left one is its mirror image).
export function buildEar() {
  const positions = new Float32Array((EAR_RINGS * EAR_SIDES + 2) * 3);
  writeTube(
    positions,
    EAR_RINGS,
    EAR_SIDES,
    (u) => [EAR_X(u) - EAR_PIVOT[0], EAR_Y(u) - EAR_PIVOT[1], EAR_Z(u) - EAR_PIVOT[2]],
    (u) => {
      const r = Math.min(u, 0.86);
      const cap = u > 0.82 ? Math.sqrt(Math.max(0, 1 - ((u - 0.82) / 0.18) ** 2)) : 1;
      return [EAR_D(r) * cap, EAR_V(r) * cap];
    },
    { up0: [0, 1, 0], exps: [2 / 0.84, 2 / 0.86] },
  );
  const indices = tubeIndices(EAR_RINGS, EAR_SIDES);
  fixWinding(positions, indices);
  return { positions, indices, normals: vertexNormals(positions, indices) };
}

export const TUFTS = Object.freeze([
  { x: 0, dy: 0, dz: 0, rot: 0, peak: 0.83, z0: 0.28, z1: -0.28, w0: 0.22, t0: 0.115 },
  { x: -0.21, dy: -0.03, dz: -0.02, rot: 0.22, peak: 0.77, z0: 0.18, z1: -0.25, w0: 0.165, t0: 0.1 },
  { x: 0.21, dy: -0.03, dz: -0.02, rot: -0.22, peak: 0.77, z0: 0.18, z1: -0.25, w0: 0.165, t0: 0.1 },
]);
export function buildTuft(tf, rings = 22, sides = 20) {
  const positions = new Float32Array((rings * sides + 2) * 3);
  const a = [0, 0.54, tf.z0];
  const b = [0, tf.peak + 0.07, (tf.z0 + tf.z1) / 2 + 0.08];
  const c = [0, tf.peak + 0.02, tf.z1];
  writeTube(
    positions,
    rings,
    sides,
    (u) => quad(a, b, c, u),
    (u) => {
      const taper = (1 - 0.98 * u * u) ** 0.84;
      const cap = u > 0.9 ? Math.sqrt(Math.max(0, 1 - ((u - 0.9) / 0.1) ** 2)) : 1;
      return [tf.w0 * taper * cap, tf.t0 * taper * cap];
    },
    { up0: [0, 1, 0] },
  );
  const indices = tubeIndices(rings, sides);
  fixWinding(positions, indices);
  return { positions, indices, normals: vertexNormals(positions, indices) };
}

// The star's outline: eight corners alternating tips and notches, tip 0 up, the neck tip (4)
// shorter, every corner rounded by a quadratic curve. Returns [x, y] points.
export function starOutline(samplesPerCorner = 6) {
  const corners = [];
  for (let i = 0; i < 8; i += 1) {
    const a = Math.PI / 2 + (i * Math.PI) / 4;
    const r = i % 2 ? STAR_IN : i === 4 ? 0.78 * STAR_R : STAR_R;
    corners.push([r * Math.cos(a), r * Math.sin(a), i % 2 ? 0.065 : i === 4 ? 0.095 : 0.03]);
  }
  const pts = [];
  for (let i = 0; i < 8; i += 1) {
    const p = corners[i];
    const prev = corners[(i + 7) % 8];
    const next = corners[(i + 1) % 8];
    const toward = (q, d) => {
      const l = Math.hypot(q[0] - p[0], q[1] - p[1]);
      return [p[0] + ((q[0] - p[0]) * d) / l, p[1] + ((q[1] - p[1]) * d) / l];
    };
    const a = toward(prev, p[2]);
    const b = toward(next, p[2]);
    for (let s = 0; s <= samplesPerCorner; s += 1) {
      const t = s / samplesPerCorner;
      const u = 1 - t;
      pts.push([u * u * a[0] + 2 * u * t * p[0] + t * t * b[0], u * u * a[1] + 2 * u * t * p[1] + t * t * b[1]]);
    }
  }
  return pts;
}

// Pushes a closed outline outward by d (vertex normals of the polygon).
export function offsetOutline(pts, d) {
  const n = pts.length;
  return pts.map((p, i) => {
    const a = pts[(i + n - 1) % n];
    const b = pts[(i + 1) % n];
    let nx = b[1] - a[1];
    let ny = -(b[0] - a[0]);
    const l = Math.hypot(nx, ny) || 1;
    nx /= l;
    ny /= l;
    return [p[0] + nx * d, p[1] + ny * d];
  });
}
