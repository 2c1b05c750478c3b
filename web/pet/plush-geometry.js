// Shapes of the plush characters: superquadric heads with cheeks, chin and grown ears, round
// torsos, capsule forearms and long bunny ears, all as closed meshes of plain typed arrays
// ({positions, normals, indices, ...}), plus the flat outlines of the sparkles. No three.js here.

import { clamp, mix, smooth, vertexNormals } from './engine-kit.js';

const sgn = (v) => (v < 0 ? -1 : 1);
const spow = (v, e) => Math.abs(v) ** e;

// Head shapes. Every evaluator takes a unit direction and returns the surface point.
export const KITTY_HEAD = Object.freeze({
  rx: 0.92, ry: 0.66, rz: 0.68, p: 2.06, q: [2.02, 2.2, 0.1, -0.5],
  cheek: { rx: 0.36, ry: 0.38, dx: 0.024, dz: 0.015 }, chin: 0.02, top: 0,
  ears: { dirs: [[-0.55, 0.83, -0.04], [0.55, 0.83, -0.04]], reach: 0.48, push: 0.35, power: 1.32 },
});
export const MOCHI_HEAD = Object.freeze({
  rx: 0.86, ry: 0.63, rz: 0.68, p: 2.12, q: [2.04, 2.34, 0.15, -0.45],
  cheek: { rx: 0.34, ry: 0.36, dx: 0.045, dz: 0.025 }, chin: 0, top: 0.016, ears: null,
});
export const BEAR_HEAD = Object.freeze({
  rx: 0.88, ry: 0.65, rz: 0.68, p: 2.08, q: [2.04, 2.24, 0.1, -0.48],
  cheek: { rx: 0.35, ry: 0.38, dx: 0.032, dz: 0.018 }, chin: 0.018, top: 0, ears: null,
});

export function evalPlushHeadPoint(shape, ux, uy, uz, out = [0, 0, 0]) {
  const { p } = shape;
  const [q0, q1, qa, qb] = shape.q;
  const q = mix(q0, q1, smooth(qa, qb, uy));
  const hz = (spow(ux, p) + spow(uz, p)) ** (1 / p);
  const s = (hz ** q + spow(uy, q)) ** (-1 / q);
  let x = ux * s * shape.rx;
  let y = uy * s * shape.ry;
  let z = uz * s * shape.rz;
  const ch = shape.cheek;
  const c = Math.exp(-(((Math.abs(ux) - 0.62) / ch.rx) ** 2 + ((uy + 0.22) / ch.ry) ** 2)) * smooth(-0.18, 0.35, uz);
  x += sgn(ux) * ch.dx * c;
  z += ch.dz * c;
  if (shape.chin && uy < -0.62) y += shape.chin * smooth(-0.62, -1.0, uy);
  if (shape.top && uy > 0.58) y -= shape.top * smooth(0.58, 1, uy);
  if (shape.ears) {
    const { dirs, reach, push, power } = shape.ears;
    for (const d of dirs) {
      const l = Math.hypot(d[0], d[1], d[2]);
      const dot = clamp((ux * d[0] + uy * d[1] + uz * d[2]) / l, -1, 1);
      const angle = Math.acos(dot);
      if (angle < reach) {
        const k = push * smooth(reach, 0, angle) ** power;
        x += (d[0] / l) * k;
        y += (d[1] / l) * k;
        z += (d[2] / l) * k;
      }
    }
  }
  out[0] = x;
  out[1] = y;
  out[2] = z;
  return out;
}

// Surface point of a head in the direction given by yaw and pitch, moved out by lift along
// that direction; the direction serves as the normal.
export function headSurfaceInfo(shape, yaw, pitch, lift = 0) {
  const d = [Math.sin(yaw) * Math.cos(pitch), Math.sin(pitch), Math.cos(yaw) * Math.cos(pitch)];
  const p = evalPlushHeadPoint(shape, d[0], d[1], d[2]);
  return { point: [p[0] + d[0] * lift, p[1] + d[1] * lift, p[2] + d[2] * lift], normal: d };
}

// A closed latitude-longitude mesh: two pole vertices and (rows - 1) rings of `cols` vertices.
// `fn(ux, uy, uz, v)` maps the unit direction (v = 0 at the bottom pole, 1 at the top) to a point.
// Normals are area-weighted face normals, so seams and poles shade smoothly.
export function latLongMesh(cols, rows, fn) {
  const ringCount = rows - 1;
  const n = ringCount * cols + 2;
  const positions = new Float32Array(n * 3);
  const dirs = new Float32Array(n * 3);
  const put = (i, ux, uy, uz, v) => {
    const p = fn(ux, uy, uz, v);
    positions.set([p[0], p[1], p[2]], i * 3);
    dirs.set([ux, uy, uz], i * 3);
  };
  put(0, 0, -1, 0, 0);
  for (let r = 1; r <= ringCount; r += 1) {
    const v = r / rows;
    const phi = Math.PI * (1 - v);
    for (let c = 0; c < cols; c += 1) {
      const th = (2 * Math.PI * c) / cols;
      put(1 + (r - 1) * cols + c, Math.sin(phi) * Math.sin(th), Math.cos(phi), Math.sin(phi) * Math.cos(th), v);
    }
  }
  put(n - 1, 0, 1, 0, 1);
  const idx = [];
  const at = (r, c) => 1 + (r - 1) * cols + (c % cols);
  for (let c = 0; c < cols; c += 1) idx.push(0, at(1, c + 1), at(1, c));
  for (let r = 1; r < ringCount; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const a = at(r, c);
      const b = at(r, c + 1);
      const d = at(r + 1, c);
      const e = at(r + 1, c + 1);
      idx.push(a, b, e, a, e, d);
    }
  }
  for (let c = 0; c < cols; c += 1) idx.push(n - 1, at(ringCount, c), at(ringCount, c + 1));
  const indices = new Uint32Array(idx);
  return { positions, normals: vertexNormals(positions, indices), indices, dirs };
}

export function buildHeadGeometry(shape, cols, rows) {
  const out = [0, 0, 0];
  return latLongMesh(cols, rows, (ux, uy, uz) => evalPlushHeadPoint(shape, ux, uy, uz, out).slice());
}

// Torso: a superquadric whose width and depth narrow toward the shoulders; `qLow` and `qHigh`
// are the vertical exponents below and above the equator (a high lower one flattens the base).
export const KITTY_TORSO = Object.freeze({ p: 2.3, qLow: 4.4, qHigh: 2.1, w: [0.54, 0.44], h: 0.44, d: [0.43, 0.35] });
export const BEAR_TORSO = Object.freeze({ p: 2.2, qLow: 2.35, qHigh: 2.1, w: [0.49, 0.43], h: 0.4, d: [0.4, 0.35] });
export const MOCHI_TORSO = Object.freeze({ p: 2, qLow: 2, qHigh: 2, w: [0.72 * 1.06, 0.72 * 0.94], h: 0.54, d: [0.56 * 1.06, 0.56 * 0.94], waist: [-0.35, 0.85] });

export function evalTorsoPoint(shape, ux, uy, uz) {
  const q = uy < 0 ? shape.qLow : shape.qHigh;
  const hz = (spow(ux, shape.p) + spow(uz, shape.p)) ** (1 / shape.p);
  const s = (hz ** q + spow(uy, q)) ** (-1 / q);
  const [a, b] = shape.waist ?? [-0.55, 0.82];
  const k = smooth(a, b, uy);
  return [ux * s * mix(shape.w[0], shape.w[1], k), uy * s * shape.h, uz * s * mix(shape.d[0], shape.d[1], k)];
}

export function buildTorsoGeometry(shape, cols, rows) {
  return latLongMesh(cols, rows, (ux, uy, uz) => evalTorsoPoint(shape, ux, uy, uz));
}

// A closed tube along +y through rings (height, half width x, half width z); the first and last
// rings are the poles. `along` per vertex is height / length (0 at the root, 1 at the tip).
export function revolveRings(rings, cols, length) {
  const rows = rings.length - 1;
  const m = latLongMesh(cols, rows, (ux, uy, uz, v) => {
    const [h, wx, wz] = rings[Math.round(v * rows)];
    const l = Math.hypot(ux, uz);
    return l < 1e-9 ? [0, h, 0] : [(ux / l) * wx, h, (uz / l) * wz];
  });
  const along = new Float32Array(m.positions.length / 3);
  for (let i = 0; i < along.length; i += 1) along[i] = clamp(m.positions[i * 3 + 1] / length, 0, 1);
  return { ...m, along, length };
}

// Forearm: a rounded base, a straight part and a round tip, cross-sections 8 % flatter in z.
export const KITTY_ARM = Object.freeze({ base: [0.14, 0.04, 0.13], body: [0.68, 0.2, 0.128], tip: 0.12 });
export const MOCHI_ARM = Object.freeze({ base: [0.15, 0.06, 0.125], body: [0.74, 0.22, 0.1], tip: 0.1 });
export const BEAR_ARM = Object.freeze({ base: [0.14, 0.045, 0.132], body: [0.68, 0.205, 0.122], tip: 0.12 });

export function forearmRings(arm, around, along) {
  const [, baseH, r0] = arm.base;
  const [, bodyH, r1] = arm.body;
  const rings = [];
  const nb = Math.max(3, Math.round(along * 0.3));
  const ns = Math.max(2, Math.round(along * 0.35));
  const nt = Math.max(3, along - nb - ns);
  const flat = 0.92;
  for (let i = 0; i <= nb; i += 1) {
    const a = (i / nb) * (Math.PI / 2);
    const r = r0 * Math.sin(a);
    rings.push([baseH * (1 - Math.cos(a)), r, r * flat]);
  }
  for (let i = 1; i <= ns; i += 1) {
    const s = i / ns;
    const r = mix(r0, r1, s);
    rings.push([baseH + bodyH * s, r, r * flat]);
  }
  for (let i = 1; i <= nt; i += 1) {
    const a = (i / nt) * (Math.PI / 2);
    const r = r1 * Math.cos(a);
    rings.push([baseH + bodyH + arm.tip * Math.sin(a), r, r * flat]);
  }
  return rings;
}

export function buildForearmGeometry(arm, around, along) {
  const rings = forearmRings(arm, around, along);
  return revolveRings(rings, around, rings[rings.length - 1][0]);
}

// The bunny ear: a rounded root, a long body that narrows upward with a slight belly, a round tip.
export const USAGI_EAR_LENGTH = 0.78;
export function usagiEarRings(along) {
  const rings = [];
  const nr = 3;
  const nt = 4;
  const nb = Math.max(6, along - nr - nt);
  for (let i = 0; i <= nr; i += 1) {
    const a = (i / nr) * (Math.PI / 2);
    rings.push([0.05 * (1 - Math.cos(a)), 0.12 * Math.sin(a), 0.075 * Math.sin(a)]);
  }
  for (let i = 1; i <= nb; i += 1) {
    const s = i / nb;
    const w = mix(0.128, 0.092, s ** 1.15) + 0.01 * Math.sin(Math.PI * s);
    rings.push([0.05 + 0.63 * s, w, 0.62 * w]);
  }
  for (let i = 1; i <= nt; i += 1) {
    const a = (i / nt) * (Math.PI / 2);
    rings.push([0.68 + 0.1 * Math.sin(a), 0.092 * Math.cos(a), 0.057 * Math.cos(a)]);
  }
  return rings;
}
export function buildUsagiEarGeometry(around, along) {
  return revolveRings(usagiEarRings(along), around, USAGI_EAR_LENGTH);
}

// Sideways circular bend of an ear: height s and offset x map onto an arc of curvature k.
export function bendEarPoint(x, s, k) {
  if (Math.abs(k) < 0.002) return [x, s];
  const th = k * s;
  const R = 1 / k;
  return [R * (1 - Math.cos(th)) + x * Math.cos(th), R * Math.sin(th) - x * Math.sin(th)];
}

// Flat outlines (2D point lists, closed) of the sparkles beside the head.
function cubic(p0, p1, p2, p3, n, out) {
  for (let i = 1; i <= n; i += 1) {
    const t = i / n;
    const a = (1 - t) ** 3;
    const b = 3 * (1 - t) ** 2 * t;
    const c = 3 * (1 - t) * t * t;
    const d = t ** 3;
    out.push([a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]]);
  }
}
function quad(p0, p1, p2, n, out) {
  for (let i = 1; i <= n; i += 1) {
    const t = i / n;
    out.push([(1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0], (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]]);
  }
}

export function heartOutline(size, n = 8) {
  const k = size / 5.2;
  const P = (x, y) => [x * k, y * k];
  const right = [P(0, -4.4)];
  cubic(P(0, -4.4), P(7.2, -0.5), P(7.2, 5.0), P(2.9, 5.4), n, right);
  cubic(P(2.9, 5.4), P(0.9, 5.6), P(0, 3.4), P(0, 2.4), n, right);
  const left = right.slice(1, -1).reverse().map(([x, y]) => [-x, y]);
  return [...right, ...left];
}

export function diamondOutline(r, pinch = 0.15, n = 6) {
  const tips = [[0, 1.55 * r], [r, 0], [0, -1.55 * r], [-r, 0]];
  const out = [tips[0]];
  for (let i = 0; i < 4; i += 1) {
    const a = tips[i];
    const b = tips[(i + 1) % 4];
    const c = [Math.sign(a[0] + b[0]) * pinch * r, Math.sign(a[1] + b[1]) * pinch * r];
    quad(a, c, b, n, out);
  }
  out.pop();
  return out;
}
