// The hoodie doll's shapes as plain typed arrays (no three.js): a pear torso, an egg-shaped hood
// swept between three profiles, paddle ears that are rewritten every frame, a squarish face,
// the hair dome, sculpted bangs and side locks, cone feet. Closed shapes are rings of vertices
// between two poles, indexed by tubeIndices and wound outward.

import { bothWindings, mix, smooth, vertexNormals } from './engine-kit.js';
import { catmullRom } from './figure-kit.js';
import { fixWinding, tubeIndices } from './dimo-geometry.js';

export const DOLL = Object.freeze({
  WHITE: '#fafcff', WHITE_SHADE: '#dfe6f2', SKIN: '#ffe9dc', SKIN_SHADE: '#e3b19b', HAIR: '#5da2f0',
  HAIR_SHADE: '#3b74c7', HAIR_HI: '#82c2ff', EAR_INNER: '#a9c8f2', OUTLINE: '#3e475c', HAIR_OUTLINE: '#2c4e8a',
});
export const DOLL_GEO = Object.freeze({
  shoulder: Object.freeze([0.24, 0.6, 0.05]),
  rest: Object.freeze([0.5, 0.4, 0.1]),
  hover: Object.freeze([0.42, 0.5, 0.28]),
  head: Object.freeze([0, 1.22, 0.04]),
  MAX_ARM_LEN: 0.38,
});

const spow = (v, e) => Math.sign(v) * Math.abs(v) ** e;
// 0 at the end of a stretch of length c, rising as a quarter circle: rounds a tube's end.
const roundEnd = (v, c) => Math.sqrt(Math.max(0, 1 - (1 - Math.min(1, v / c)) ** 2));

// A closed mesh: `rings` rings of `sides` vertices from ringPoint(j, i, out) (ring 0 first), then
// the two poles. Winding is fixed outward; normals are computed.
export function closedMesh(rings, sides, ringPoint, startPole, endPole) {
  const positions = new Float32Array((rings * sides + 2) * 3);
  const p = [0, 0, 0];
  for (let j = 0; j < rings; j += 1) {
    for (let i = 0; i < sides; i += 1) {
      ringPoint(j, i, p);
      positions.set(p, (j * sides + i) * 3);
    }
  }
  positions.set(startPole, rings * sides * 3);
  positions.set(endPole, (rings * sides + 1) * 3);
  const indices = tubeIndices(rings, sides);
  fixWinding(positions, indices);
  return { positions, indices, normals: vertexNormals(positions, indices), rings, sides };
}

// The pear torso (y 0.17..0.80), wider toward the bottom.
export function buildTorso(low) {
  const [sides, lat] = low ? [32, 24] : [44, 32];
  const rings = lat - 1;
  const L = 0.499 * Math.PI;
  const point = (v, th, out) => {
    const lat2 = mix(-L, L, v);
    const k = Math.cos(lat2) * (1 + 0.12 * (1 - smooth(0.32, 0.84, v)));
    out[0] = 0.36 * k * Math.sin(th);
    out[1] = 0.485 + 0.315 * Math.sin(lat2);
    out[2] = 0.34 * k * Math.cos(th);
    return out;
  };
  const pole = (v) => point(v, 0, [0, 0, 0]).map((c, a) => (a === 1 ? c : 0));
  return closedMesh(rings, sides, (j, i, out) => point((j + 1) / lat, (2 * Math.PI * i) / sides, out), pole(0), pole(1));
}

// A short cone foot (y 0.10 down to -0.14), 12 % deeper than wide, the tip rounded.
export function buildFoot(low) {
  const sides = low ? 12 : 16;
  const rings = low ? 10 : 14;
  const point = (v, th, out) => {
    const r = mix(0.115, 0.036, v ** 0.72) * roundEnd(1 - v, 0.15);
    out[0] = r * Math.sin(th);
    out[1] = mix(0.1, -0.14, v);
    out[2] = 1.12 * r * Math.cos(th);
    return out;
  };
  return closedMesh(rings, sides, (j, i, out) => point((j + 0.5) / rings, (2 * Math.PI * i) / sides, out), [0, 0.1, 0], [0, -0.14, 0]);
}

// ---- hood ------------------------------------------------------------------------------------
export const HOOD_TOP = Object.freeze([[0.05, 0.05], [0.2, 0.415], [0.335, 0.448], [0.265, 0.492], [0.03, 0.514], [-0.24, 0.462], [-0.485, 0.32], [-0.635, 0.182], [-0.668, 0.148]]);
export const HOOD_BOTTOM = Object.freeze([[0.05, 0.049], [0.14, -0.325], [0.295, -0.358], [0.27, -0.435], [-0.06, -0.422], [-0.325, -0.338], [-0.475, -0.155], [-0.6, 0.065], [-0.668, 0.148]]);
export const HOOD_SIDE = Object.freeze([[0.05, 0.001], [0.08, 0.425], [0.175, 0.478], [0.13, 0.548], [-0.07, 0.556], [-0.275, 0.502], [-0.49, 0.268], [-0.635, 0.055], [-0.668, 0.001]]);
const asPts = (list) => list.map(([z, h]) => [z, h, 0]);
const TOP_P = asPts(HOOD_TOP);
const BOT_P = asPts(HOOD_BOTTOM);
const SIDE_P = asPts(HOOD_SIDE);

// One point of the hood at section t (0 front .. 1 back) and angle th (0 = +x side, pi/2 top).
export function hoodPoint(t, th, out = [0, 0, 0]) {
  const a = catmullRom(TOP_P, t, [0, 0, 0]);
  const b = catmullRom(BOT_P, t, [0, 0, 0]);
  const s = catmullRom(SIDE_P, t, [0, 0, 0]);
  const top = a[1];
  const bot = b[1];
  const yc = 0.5 * (top + bot);
  const w = Math.max(0, s[1]);
  const c = Math.cos(th);
  const sn = Math.sin(th);
  if (sn >= 0) {
    out[0] = w * c;
    out[1] = yc + (top - yc) * sn;
    out[2] = mix(s[0], a[0], sn);
  } else {
    const narrow = 1 - 0.06 * smooth(0.2, 1, -sn) * (1 - smooth(0, 0.45, t));
    out[0] = w * spow(c, 0.74) * narrow;
    out[1] = yc - (yc - bot) * Math.abs(sn) ** 0.76;
    out[2] = mix(s[0], b[0], Math.abs(sn) ** 0.76);
  }
  return out;
}

export function buildHood(low) {
  const [sides, sections] = low ? [40, 30] : [52, 38];
  const rings = sections - 1;
  const uv = new Float32Array((rings * sides + 2) * 2);
  const mesh = closedMesh(
    rings,
    sides,
    (j, i, out) => {
      const t = (j + 1) / sections;
      const th = (2 * Math.PI * i) / sides;
      uv.set([i / sides, t], (j * sides + i) * 2);
      return hoodPoint(t, th, out);
    },
    hoodPoint(0, 0),
    hoodPoint(1, 0),
  );
  uv.set([0, 0], rings * sides * 2);
  uv.set([0, 1], (rings * sides + 1) * 2);
  return { ...mesh, uv };
}

// ---- face ------------------------------------------------------------------------------------
export function facePoint(nx, ny, nz, out = [0, 0, 0]) {
  const upper = ny >= 0;
  const lowK = smooth(0, 1, -ny);
  const ex = upper ? 0.96 : mix(0.96, 0.64, lowK);
  const ey = upper ? 0.98 : mix(0.98, 0.64, lowK);
  const puff = (upper ? 1 - 0.02 * ny ** 1.4 : 1 + 0.035 * Math.sin(0.9 * Math.PI * Math.abs(ny)));
  out[0] = 0.432 * spow(nx, ex) * puff;
  out[1] = 0.398 * spow(ny, ey) + 0.018;
  out[2] = 0.392 * spow(nz, 0.84) + 0.055;
  return out;
}

export function buildFace(low) {
  const [sides, lat] = low ? [36, 28] : [44, 34];
  const rings = lat - 1;
  return closedMesh(
    rings,
    sides,
    (j, i, out) => {
      const la = -Math.PI / 2 + (Math.PI * (j + 1)) / lat;
      const lo = (2 * Math.PI * i) / sides;
      return facePoint(Math.cos(la) * Math.sin(lo), Math.sin(la), Math.cos(la) * Math.cos(lo), out);
    },
    facePoint(0, -1, 0),
    facePoint(0, 1, 0),
  );
}

// ---- hair --------------------------------------------------------------------------------------
// The dome: an open cap over the top of the face, its triangles wound both ways so that it shows
// from both sides with front faces drawn.
export function buildHairDome(low) {
  const [nu, nv] = low ? [32, 14] : [44, 18];
  const positions = new Float32Array((nu + 1) * (nv + 1) * 3);
  for (let j = 0; j <= nv; j += 1) {
    for (let i = 0; i <= nu; i += 1) {
      const u = i / nu;
      const lon = mix(-0.41, 0.41, u) * Math.PI;
      const bottom = mix(0.02, 0.04, u) * Math.PI;
      const la = mix(bottom, 0.5 * Math.PI, j / nv);
      const narrow = 1 - 0.06 * smooth(0.6, 1, Math.abs(2 * u - 1));
      const o = (j * (nu + 1) + i) * 3;
      positions[o] = 0.464 * Math.cos(la) * Math.sin(lon) * narrow;
      positions[o + 1] = 0.458 * Math.sin(la) + 0.024;
      positions[o + 2] = 0.412 * Math.cos(la) * Math.cos(lon) + 0.056;
    }
  }
  const indices = new Uint32Array(nu * nv * 6);
  let k = 0;
  for (let j = 0; j < nv; j += 1) {
    for (let i = 0; i < nu; i += 1) {
      const a = j * (nu + 1) + i;
      const c = a + nu + 1;
      indices.set([a, a + 1, c, a + 1, c + 1, c], k);
      k += 6;
    }
  }
  return { positions, indices: bothWindings(indices), normals: vertexNormals(positions, indices) };
}

// A lens-shaped strand along a Catmull-Rom curve, its flat side turned away from `centre`.
export function buildClump({ points, width, thick, centre, rings = 22, sides = 18, tipRound = 0.85 }) {
  const c = [0, 0, 0];
  const c2 = [0, 0, 0];
  const frames = [];
  for (let j = 0; j < rings; j += 1) {
    const v = (j + 0.5) / rings;
    catmullRom(points, v, c);
    catmullRom(points, Math.min(1, v + 0.01), c2);
    const back = catmullRom(points, Math.max(0, v - 0.01), [0, 0, 0]);
    const T = norm([c2[0] - back[0], c2[1] - back[1], c2[2] - back[2]]);
    let O = [c[0] - centre[0], c[1] - centre[1], c[2] - centre[2]];
    const d = dot(O, T);
    O = norm([O[0] - d * T[0], O[1] - d * T[1], O[2] - d * T[2]]);
    const W = cross(T, O);
    const r = roundEnd(v, 0.14) * roundEnd(1 - v, 1 - tipRound);
    frames.push({ p: [...c], O, W, w: width(v) * r, h: thick(v) * r });
  }
  const ends = [catmullRom(points, 0, [0, 0, 0]), catmullRom(points, 1, [0, 0, 0])];
  return closedMesh(
    rings,
    sides,
    (j, i, out) => {
      const f = frames[j];
      const a = (2 * Math.PI * i) / sides;
      const cw = Math.cos(a);
      const sh = spow(Math.sin(a), 0.8);
      for (let k = 0; k < 3; k += 1) out[k] = f.p[k] + f.W[k] * f.w * cw + f.O[k] * f.h * sh;
      return out;
    },
    ends[0],
    ends[1],
  );
}
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
function norm(v) {
  const l = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
}
const taper = (a, b, e) => (v) => mix(a, b, v ** e);

export const BANGS = Object.freeze([
  { id: 'edgeL', points: [[-0.22, 0.4, 0.27], [-0.34, 0.29, 0.31], [-0.415, 0.14, 0.26]], width: taper(0.082, 0.032, 1.12), thick: taper(0.025, 0.013, 1), stencil: 4, base: 3, outline: 0.0085, ink: DOLL.HAIR_OUTLINE },
  { id: 'frontL', points: [[-0.21, 0.42, 0.28], [-0.07, 0.34, 0.395], [0.05, 0.265, 0.412]], width: taper(0.105, 0.024, 1.3), thick: taper(0.032, 0.012, 1), stencil: 6, base: 7, outline: 0.0065, ink: '#2b5399' },
  { id: 'frontR', points: [[-0.01, 0.425, 0.27], [0.15, 0.33, 0.382], [0.285, 0.21, 0.348]], width: taper(0.108, 0.022, 1.28), thick: taper(0.03, 0.012, 1), stencil: 5, base: 5, outline: 0.0065, ink: '#2b5399' },
  { id: 'edgeR', points: [[0.22, 0.38, 0.25], [0.35, 0.27, 0.295], [0.415, 0.14, 0.25]], width: taper(0.068, 0.028, 1.15), thick: taper(0.022, 0.012, 1), stencil: 4, base: 3, outline: 0.0085, ink: DOLL.HAIR_OUTLINE },
]);

export function buildBang(b, low) {
  return buildClump({ points: b.points, width: b.width, thick: b.thick, centre: [0, 0.02, 0.04], rings: low ? 16 : 22, sides: low ? 14 : 18 });
}

// A teardrop side lock; `s` is -1 (left) or +1 (right). Built around its root.
export const LOCK_ROOT = 0.405;
export function buildLock(s, low) {
  const points = [[0, 0, 0], [s * 0.044, -0.22, 0.075], [s * 0.052, -0.45, 0.095], [s * 0.025, -0.76, 0.065]];
  return buildClump({
    points,
    width: (v) => (0.048 + 0.024 * Math.sin((Math.PI * Math.min(v, 0.65)) / 0.65)) * (1 - 0.88 * v ** 1.65),
    thick: taper(0.034, 0.011, 1),
    centre: [s * (0.2 - LOCK_ROOT), -0.29, -0.26],
    rings: low ? 16 : 22,
    sides: low ? 12 : 16,
    tipRound: 0.95,
  });
}

// ---- ears ----------------------------------------------------------------------------------------
export const EAR_RINGS = 24;
export const EAR_SIDES = 22;
export const EAR_TOP = 0.04;
export const EAR_BOTTOM = -1.42;

// The still ear: centre line, half width and half thickness at v (0 root .. 1 tip), in ear space
// (+x outward from the head).
export function earRest(v, out = { x: 0, y: 0, z: 0, w: 0, h: 0 }) {
  const hook = v > 0.54 ? 0.085 * ((v - 0.54) / 0.46) ** 1.45 : 0;
  out.x = 0.015 + 0.285 * Math.sin(((Math.PI / 2) * Math.min(v, 0.54)) / 0.54) - hook;
  out.y = mix(EAR_TOP, EAR_BOTTOM, v);
  out.z = -0.03 * Math.sin(Math.PI * v) + 0.11 * v * v;
  const r = roundEnd(v, 0.14) * roundEnd(1 - v, 0.24);
  out.w = 0.5 * mix(0.088, 0.325, smooth(0, 0.74, v)) * r + 0.004;
  out.h = 0.5 * (0.07 + 0.028 * Math.sin(Math.PI * v)) * r + 0.003;
  return out;
}

export const earIndices = () => tubeIndices(EAR_RINGS, EAR_SIDES);
export const earVertexCount = () => EAR_RINGS * EAR_SIDES + 2;

// The soft ear's centre-line offsets at v (0 root .. 1 tip) for a pose: breathing opening and
// travelling ripples (phase), perk lift and spread, a spontaneous twitch, a tap on each strike,
// the swing of the head (swingX sideways, swingZ forward) growing toward the tip, and the curl of
// the lower ear. `k` is the ear's sign for the phase offsets (-1 left, +1 right).
// Returns [outward, up, forward, curl].
export function earOffsets(v, pose, k = 1, out = [0, 0, 0, 0]) {
  const { phase = 0, perk = 0, twitch = 0, tap = 0, asleep = 0, swingX = 0, swingZ = 0, curl = null } = pose;
  const flex = v ** 1.55;
  const arch = Math.sin(Math.PI * v);
  const open = Math.sin(phase - 1.3 * v + k * 0.25) * 0.065 * arch;
  const rippleX = Math.sin(1.35 * phase - 2.6 * v + k * 0.7) * 0.075 * flex;
  const rippleZ = Math.cos(1.15 * phase - 2.2 * v + k * 0.5) * 0.055 * flex;
  out[0] = open + rippleX + perk * 0.1 * arch + twitch * (0.12 * arch + 0.22 * flex) + tap * 0.09 * flex + swingX * flex;
  out[1] = (perk * (0.11 * arch + 0.14 * flex) + tap * 0.14 * flex) * (1 - 0.7 * asleep);
  out[2] = rippleZ + (0.08 * perk - 0.12 * tap + 0.08 * asleep) * flex + swingZ * flex;
  out[3] = (curl ?? 0.12 + 0.1 * Math.sin(phase - 1.2) + 0.22 * perk + 0.28 * twitch) * smooth(0.48, 1, v);
  return out;
}

// Writes an ear into `positions` (and the inner-face coordinate into `uv`): the rest shape moved
// by earOffsets for `pose`, its curl turning the lower ear inward and forward, and `pose.bend`
// { amt, x, y, z } pulling the centre line from v 0.26 on toward a point (the mouse, in ear
// space), so that the ear arches over and rests on it.
export function writeEar(positions, uv, pose, s) {
  const r = { x: 0, y: 0, z: 0, w: 0, h: 0 };
  const off = [0, 0, 0, 0];
  const bend = pose.bend || null;
  const centreAt = (v) => {
    earRest(v, r);
    earOffsets(v, pose, s, off);
    const flex = v ** 1.55;
    let x = r.x + off[0] - 0.18 * off[3] * flex;
    let y = r.y + off[1];
    let z = r.z + off[2] + 0.1 * off[3] * flex;
    if (bend && bend.amt > 0) {
      const k = bend.amt * smooth(0.26, 0.7, v);
      const gx = bend.x + 0.06 * (1 - v);
      const gy = bend.y + 0.22 * Math.sin(Math.PI * smooth(0.22, 0.88, v)) + 0.2 * (0.92 - v);
      const gz = bend.z - 0.12 * (1 - v);
      const pull = smooth(0.26, 1, v);
      x = mix(x, mix(x, gx, pull), k);
      y = mix(y, mix(y, gy, pull), k);
      z = mix(z, mix(z, gz, pull), k);
    }
    return [x, y, z, r.w, r.h, v];
  };
  const centre = [];
  for (let j = 0; j < EAR_RINGS; j += 1) centre.push(centreAt((j + 0.5) / EAR_RINGS));
  for (let j = 0; j < EAR_RINGS; j += 1) {
    const [x, y, z, w, h, v] = centre[j];
    const a = centre[Math.max(0, j - 1)];
    const b = centre[Math.min(EAR_RINGS - 1, j + 1)];
    const T = norm([b[0] - a[0], b[1] - a[1], b[2] - a[2]]);
    // the flat of the paddle faces forward (z); the width runs across (x)
    let Wd = [1, 0, 0];
    const d = dot(Wd, T);
    Wd = norm([Wd[0] - d * T[0], Wd[1] - d * T[1], Wd[2] - d * T[2]]);
    const Fd = cross(Wd, T);
    if (Fd[2] < 0) for (let k = 0; k < 3; k += 1) Fd[k] = -Fd[k];
    for (let i = 0; i < EAR_SIDES; i += 1) {
      const ang = (2 * Math.PI * i) / EAR_SIDES;
      const cw = Math.cos(ang);
      const sh = spow(Math.sin(ang), 0.7);
      const o = (j * EAR_SIDES + i) * 3;
      positions[o] = s * (x + Wd[0] * w * cw + Fd[0] * h * sh);
      positions[o + 1] = y + Wd[1] * w * cw + Fd[1] * h * sh;
      positions[o + 2] = z + Wd[2] * w * cw + Fd[2] * h * sh;
      if (uv) {
        uv[(j * EAR_SIDES + i) * 2] = Math.sin(ang) > 0 ? 0.5 + 0.5 * cw : -1;
        uv[(j * EAR_SIDES + i) * 2 + 1] = v;
      }
    }
  }
  const root = centreAt(0);
  const tip = centreAt(1);
  const n = EAR_RINGS * EAR_SIDES;
  positions.set([s * root[0], root[1], root[2]], n * 3);
  positions.set([s * tip[0], tip[1], tip[2]], (n + 1) * 3);
  return positions;
}

export function buildEar(s, pose = {}) {
  const positions = new Float32Array(earVertexCount() * 3);
  const uv = new Float32Array(earVertexCount() * 2);
  writeEar(positions, uv, pose, s);
  const indices = earIndices();
  fixWinding(positions, indices);
  return { positions, uv, indices, normals: vertexNormals(positions, indices) };
}

// Pushes a copy of a mesh out along its normals (an outline shell).
export function pushOut(positions, normals, d, out = new Float32Array(positions.length)) {
  for (let i = 0; i < positions.length; i += 1) out[i] = positions[i] + normals[i] * d;
  return out;
}

