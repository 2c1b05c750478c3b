// Procedural geometry of the capybara: the body with both arms and the mitten hands as
// signed-distance shapes meshed by surface nets, and the head, ears, tangerine and legs as reshaped
// spheres and rings. Pure: plain typed arrays {positions, normals, indices, ...}, no three.js.

import { clamp, faceNormalSums, mix, reversedWinding, smooth, vertexNormals, weldedAverages } from './engine-kit.js';

const hermite = (u) => {
  const x = clamp(u, 0, 1);
  return x * x * (3 - 2 * x);
};

// Polynomial smooth minimum and its mirror.
export function smin(a, b, k) {
  if (k <= 0) return Math.min(a, b);
  const h = Math.max(k - Math.abs(a - b), 0) / k;
  return Math.min(a, b) - (h * h * h * k) / 6;
}
export const smax = (a, b, k) => -smin(-a, -b, k);

function capsule(px, py, pz, ax, ay, az, bx, by, bz, ra, rb) {
  const abx = bx - ax;
  const aby = by - ay;
  const abz = bz - az;
  const t = clamp(((px - ax) * abx + (py - ay) * aby + (pz - az) * abz) / (abx * abx + aby * aby + abz * abz), 0, 1);
  return Math.hypot(px - ax - abx * t, py - ay - aby * t, pz - az - abz * t) - mix(ra, rb, t);
}

function ellipsoid(px, py, pz, rx, ry, rz) {
  const k0 = Math.hypot(px / rx, py / ry, pz / rz);
  const k1 = Math.hypot(px / (rx * rx), py / (ry * ry), pz / (rz * rz));
  return k1 > 1e-12 ? (k0 * (k0 - 1)) / k1 : -Math.min(rx, ry, rz);
}

// ---------------------------------------------------------------------------------------------
// Body: torso and both arms as one surface, in torso space.

export const BIND_SHOULDER = Object.freeze([0.498, 0.25, 0.03]);
const BIND_DIR_RAW = [0.92, -0.39, 0.03];
const BIND_DIR_LEN = Math.hypot(...BIND_DIR_RAW);
export const BIND_DIR = Object.freeze(BIND_DIR_RAW.map((c) => c / BIND_DIR_LEN));
export const BIND_ARM_SEG = 0.34;

export function capyTorsoDistance(x, y, z) {
  const lowT = smooth(0.14, -0.18, y);
  const ry = mix(0.56, 0.43, lowT);
  const wx = (mix(0.488, 0.59, smooth(0.36, -0.12, y)) + 0.06 * smooth(0.28, 0.48, y)) * mix(1, 0.97, smooth(-0.14, -0.43, y));
  const dz = mix(0.352, 0.382, smooth(0.42, -0.14, y));
  const e = 2.35;
  const ev = mix(2.15, 5.4, lowT);
  const horiz = (Math.abs(x / wx) ** e + Math.abs(z / dz) ** e) ** (ev / e);
  const f = (horiz + Math.abs(y / ry) ** ev) ** (1 / ev);
  return (f - 1) * Math.min(wx, dz, ry);
}

// side -1 = the arm on the screen's left (negative x), 1 = right.
export function capyArmDistance(side, x, y, z) {
  const sx = side * BIND_SHOULDER[0];
  const sy = BIND_SHOULDER[1];
  const sz = BIND_SHOULDER[2];
  const dx = side * BIND_DIR[0];
  const dy = BIND_DIR[1];
  const dz = BIND_DIR[2];
  const along = (x - sx) * dx + (y - sy) * dy + (z - sz) * dz;
  const t = clamp(along / BIND_ARM_SEG, 0, 1);
  const ax = sx + dx * BIND_ARM_SEG * t;
  const ay = sy + dy * BIND_ARM_SEG * t + 0.01 * Math.sin(Math.PI * t);
  const az = sz + dz * BIND_ARM_SEG * t;
  const r = mix(0.106, 0.116, smooth(0.1, 0.92, t));
  const zs = mix(1.03, 1.0, smooth(0.45, 0.85, t));
  const d = Math.hypot(x - ax, y - ay, (z - az) * zs) - r;
  const cut = along - (BIND_ARM_SEG + 0.018);
  return smax(d, cut, 0.014);
}

export const capyBlendWidth = (y) => mix(0.026, 0.2, smooth(0.08, 0.32, y));

export function capyBodyDistance(x, y, z) {
  const arm = Math.min(capyArmDistance(-1, x, y, z), capyArmDistance(1, x, y, z));
  return smin(capyTorsoDistance(x, y, z), arm, capyBlendWidth(y));
}

// ---------------------------------------------------------------------------------------------
// Hand: a mitten (fingertips towards +y, palm towards the body) with a thumb whose blend narrows
// upwards, so only the thumb's lower edge shows a crease.

export function capyHandDistance(x, y, z) {
  const wrist = capsule(x, y, z, 0, -0.03, 0, 0, 0.02, 0, 0.118, 0.116);
  const palm = capsule(x, y, z, 0, 0, 0.004, -0.014, 0.066, 0.012, 0.114, 0.094);
  const fingers = ellipsoid(x + 0.024, y - 0.104, z - 0.018, 0.086, 0.068, 0.084);
  const bulb = ellipsoid(x - 0.026, y - 0.064, z - 0.008, 0.08, 0.066, 0.08);
  const hook = ellipsoid(x + 0.082, y - 0.124, z - 0.044, 0.038, 0.034, 0.04);
  const tips = smin(fingers, hook, 0.022);
  let d = smin(wrist, palm, 0.03);
  d = smin(d, bulb, 0.04);
  d = smin(d, tips, 0.03);
  const thumbStem = capsule(x, y, z, -0.084, -0.03, 0.05, -0.108, 0.056, 0.066, 0.032, 0.034);
  const thumbTip = ellipsoid(x + 0.11, y - 0.07, z - 0.068, 0.033, 0.042, 0.036);
  const thumb = smin(thumbStem, thumbTip, 0.012);
  return smin(d, thumb, mix(0.024, 0.004, smooth(0.06, 0.098, y)));
}

// ---------------------------------------------------------------------------------------------
// Surface nets.

// The cube's corners (x, y, z offsets) and its 12 edges as corner pairs.
const CORNER_X = [0, 1, 0, 1, 0, 1, 0, 1];
const CORNER_Y = [0, 0, 1, 1, 0, 0, 1, 1];
const CORNER_Z = [0, 0, 0, 0, 1, 1, 1, 1];
const EDGE_A = [0, 2, 4, 6, 0, 1, 4, 5, 0, 1, 2, 3];
const EDGE_B = [1, 3, 5, 7, 2, 3, 6, 7, 4, 5, 6, 7];

export function surfaceNets(sdf, [x0, y0, z0], [x1, y1, z1], [nx, ny, nz]) {
  const sx = nx + 1;
  const sy = ny + 1;
  const hx = (x1 - x0) / nx;
  const hy = (y1 - y0) / ny;
  const hz = (z1 - z0) / nz;
  const values = new Float64Array(sx * sy * (nz + 1));
  for (let k = 0; k <= nz; k += 1) {
    for (let j = 0; j <= ny; j += 1) {
      for (let i = 0; i <= nx; i += 1) {
        const d = sdf(x0 + i * hx, y0 + j * hy, z0 + k * hz);
        // A shape that reaches the sampling box is capped there, so the mesh is always closed.
        const edge = i === 0 || j === 0 || k === 0 || i === nx || j === ny || k === nz;
        values[i + sx * (j + sy * k)] = edge ? Math.max(d, 1e-6) : d;
      }
    }
  }
  const cellVertex = new Int32Array(nx * ny * nz).fill(-1);
  const pos = [];
  const cornerAt = new Int32Array(8);
  for (let c = 0; c < 8; c += 1) cornerAt[c] = CORNER_X[c] + sx * (CORNER_Y[c] + sy * CORNER_Z[c]);
  const cv = new Float64Array(8);
  for (let k = 0; k < nz; k += 1) {
    for (let j = 0; j < ny; j += 1) {
      for (let i = 0; i < nx; i += 1) {
        const at = i + sx * (j + sy * k);
        let inside = 0;
        for (let c = 0; c < 8; c += 1) {
          const v = values[at + cornerAt[c]];
          cv[c] = v;
          if (v < 0) inside += 1;
        }
        if (inside === 0 || inside === 8) continue;
        let mx = 0;
        let my = 0;
        let mz = 0;
        let count = 0;
        for (let e = 0; e < 12; e += 1) {
          const a = EDGE_A[e];
          const b = EDGE_B[e];
          if (cv[a] < 0 === cv[b] < 0) continue;
          const t = cv[a] / (cv[a] - cv[b]);
          mx += CORNER_X[a] + (CORNER_X[b] - CORNER_X[a]) * t;
          my += CORNER_Y[a] + (CORNER_Y[b] - CORNER_Y[a]) * t;
          mz += CORNER_Z[a] + (CORNER_Z[b] - CORNER_Z[a]) * t;
          count += 1;
        }
        cellVertex[i + nx * (j + ny * k)] = pos.length / 3;
        pos.push(x0 + (i + mx / count) * hx, y0 + (j + my / count) * hy, z0 + (k + mz / count) * hz);
      }
    }
  }
  const idx = [];
  // The quad of four cells around a crossed grid edge, as two triangles.
  const quad = (a, b, c, d, flip) => {
    const va = cellVertex[a];
    const vb = cellVertex[b];
    const vc = cellVertex[c];
    const vd = cellVertex[d];
    if (flip) idx.push(va, vc, vb, va, vd, vc);
    else idx.push(va, vb, vc, va, vc, vd);
  };
  const cx = nx * ny; // cell index step in k; nx in j; 1 in i
  for (let k = 0; k <= nz; k += 1) {
    for (let j = 0; j <= ny; j += 1) {
      for (let i = 0; i <= nx; i += 1) {
        const at = i + sx * (j + sy * k);
        const in0 = values[at] < 0;
        const cell = i + nx * (j + ny * k);
        if (i < nx && j > 0 && k > 0 && j < ny && k < nz && in0 !== values[at + 1] < 0) {
          quad(cell - nx - cx, cell - cx, cell, cell - nx, !in0);
        }
        if (j < ny && i > 0 && k > 0 && i < nx && k < nz && in0 !== values[at + sx] < 0) {
          quad(cell - 1 - cx, cell - 1, cell, cell - cx, !in0);
        }
        if (k < nz && i > 0 && j > 0 && i < nx && j < ny && in0 !== values[at + sx * sy] < 0) {
          quad(cell - 1 - nx, cell - nx, cell, cell - 1, !in0);
        }
      }
    }
  }
  return { positions: Float32Array.from(pos), indices: Uint32Array.from(idx) };
}

// Every vertex's neighbours along the triangles' edges, in the order the triangles first name
// them: vertex v's are list[start[v]] .. list[start[v] + count[v] - 1].
function neighbourLists(vertexCount, indices) {
  const start = new Int32Array(vertexCount + 1);
  for (let f = 0; f < indices.length; f += 1) start[indices[f] + 1] += 2;
  for (let v = 0; v < vertexCount; v += 1) start[v + 1] += start[v];
  const count = new Int32Array(vertexCount);
  const list = new Int32Array(start[vertexCount]);
  const add = (v, n) => {
    const s = start[v];
    const end = s + count[v];
    for (let q = s; q < end; q += 1) if (list[q] === n) return;
    list[end] = n;
    count[v] += 1;
  };
  for (let f = 0; f < indices.length; f += 3) {
    const a = indices[f];
    const b = indices[f + 1];
    const c = indices[f + 2];
    add(a, b);
    add(a, c);
    add(b, a);
    add(b, c);
    add(c, a);
    add(c, b);
  }
  return { start, count, list };
}

// Moves every vertex `amount` of the way towards the mean of its neighbours.
function relax(positions, { start, count, list }, amount) {
  const src = Float32Array.from(positions);
  for (let v = 0; v < count.length; v += 1) {
    const len = count[v];
    if (!len) continue;
    let mx = 0;
    let my = 0;
    let mz = 0;
    for (let q = start[v]; q < start[v] + len; q += 1) {
      const n = list[q] * 3;
      mx += src[n];
      my += src[n + 1];
      mz += src[n + 2];
    }
    const p = v * 3;
    positions[p] = src[p] + (mx / len - src[p]) * amount;
    positions[p + 1] = src[p + 1] + (my / len - src[p + 1]) * amount;
    positions[p + 2] = src[p + 2] + (mz / len - src[p + 2]) * amount;
  }
}

// The central-difference gradient of sdf at (x, y, z), written into g.
function gradientInto(g, sdf, x, y, z, h) {
  g[0] = (sdf(x + h, y, z) - sdf(x - h, y, z)) / (2 * h);
  g[1] = (sdf(x, y + h, z) - sdf(x, y - h, z)) / (2 * h);
  g[2] = (sdf(x, y, z + h) - sdf(x, y, z - h)) / (2 * h);
  return g;
}

const GRADIENT_EPS2 = 1e-12;

// Steps each vertex back onto the surface along the gradient (Newton step d / |g|^2), the step's
// length clamped. Where the gradient vanishes (a ridge or the shape's centre) the step has no
// direction; such vertices are left where they are instead of turning into NaN.
export function projectOntoSurface(positions, sdf, maxStep, h) {
  const g = new Float64Array(3);
  for (let v = 0; v < positions.length; v += 3) {
    const x = positions[v];
    const y = positions[v + 1];
    const z = positions[v + 2];
    const d = sdf(x, y, z);
    gradientInto(g, sdf, x, y, z, h);
    const g2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    if (!(g2 > GRADIENT_EPS2) || !Number.isFinite(d)) continue;
    const s = d / g2;
    const len = Math.abs(s) * Math.sqrt(g2);
    const scale = len > maxStep ? maxStep / len : 1;
    positions[v] = x - g[0] * s * scale;
    positions[v + 1] = y - g[1] * s * scale;
    positions[v + 2] = z - g[2] * s * scale;
  }
}

function gradientNormals(positions, indices, sdf, h) {
  let fallback = null; // the mesh's own normals, where a gradient vanishes
  const n = new Float32Array(positions.length);
  const g = new Float64Array(3);
  for (let v = 0; v < positions.length; v += 3) {
    gradientInto(g, sdf, positions[v], positions[v + 1], positions[v + 2], h);
    const l = Math.hypot(g[0], g[1], g[2]);
    if (l > 1e-9 && Number.isFinite(l)) {
      n[v] = g[0] / l;
      n[v + 1] = g[1] / l;
      n[v + 2] = g[2] / l;
    } else {
      fallback ??= vertexNormals(positions, indices);
      n[v] = fallback[v];
      n[v + 1] = fallback[v + 1];
      n[v + 2] = fallback[v + 2];
    }
  }
  return n;
}

export function buildCapyBodyGeometry(tier = 'high') {
  const dims = tier === 'low' ? [27, 17, 16] : [62, 36, 34];
  const sdf = capyBodyDistance;
  const mesh = surfaceNets(sdf, [-1.16, -0.52, -0.54], [1.16, 0.62, 0.54], dims);
  const nb = neighbourLists(mesh.positions.length / 3, mesh.indices);
  relax(mesh.positions, nb, 0.35);
  relax(mesh.positions, nb, 0.35);
  projectOntoSurface(mesh.positions, sdf, 0.03, 0.002);
  projectOntoSurface(mesh.positions, sdf, 0.03, 0.002);
  const normals = gradientNormals(mesh.positions, mesh.indices, sdf, 0.002);
  const count = mesh.positions.length / 3;
  const armL = new Float32Array(count);
  const armR = new Float32Array(count);
  for (let v = 0; v < count; v += 1) {
    const x = mesh.positions[v * 3];
    const y = mesh.positions[v * 3 + 1];
    const z = mesh.positions[v * 3 + 2];
    const k = capyBlendWidth(y);
    const dT = capyTorsoDistance(x, y, z);
    const keep = 1 - 0.85 * smooth(0.21, 0.39, y) * smooth(0.66, 0.4, Math.abs(x));
    const hL = clamp(0.5 + (0.5 * (dT - capyArmDistance(-1, x, y, z))) / k, 0, 1);
    armL[v] = hermite(hL) * smooth(0.12, 0.34, -x) * keep;
    const hR = clamp(0.5 + (0.5 * (dT - capyArmDistance(1, x, y, z))) / k, 0, 1);
    armR[v] = hermite(hR) * smooth(0.12, 0.34, x) * keep;
  }
  return { positions: mesh.positions, normals, indices: mesh.indices, armWeightL: armL, armWeightR: armR };
}

// Left mitten; the right one is its mirror in z with the winding reversed.
export function buildSculptedHandGeometry(tier = 'high', mirror = false) {
  const dims = tier === 'low' ? [15, 15, 12] : [54, 54, 40];
  const sdf = capyHandDistance;
  const mesh = surfaceNets(sdf, [-0.18, -0.12, -0.14], [0.18, 0.23, 0.14], dims);
  const count = mesh.positions.length / 3;
  const nb = neighbourLists(count, mesh.indices);
  relax(mesh.positions, nb, 0.2);
  projectOntoSurface(mesh.positions, sdf, 0.015, 0.001);
  projectOntoSurface(mesh.positions, sdf, 0.015, 0.001);
  const normals = gradientNormals(mesh.positions, mesh.indices, sdf, 0.001);
  let crease = new Float32Array(count);
  for (let v = 0; v < count; v += 1) {
    const p = v * 3;
    const x = mesh.positions[p];
    const y = mesh.positions[p + 1];
    const z = mesh.positions[p + 2];
    const nx = normals[p];
    const ny = normals[p + 1];
    const nz = normals[p + 2];
    const d1 = sdf(x + nx * 0.016, y + ny * 0.016, z + nz * 0.016);
    const d2 = sdf(x + nx * 0.034, y + ny * 0.034, z + nz * 0.034);
    const ao = clamp((0.62 * (0.016 - d1)) / 0.016 + (0.38 * (0.034 - d2)) / 0.034, 0, 1) * smooth(0, 0.05, y);
    crease[v] = 0.9 * smooth(0.12, 0.7, ao);
  }
  for (let pass = 0; pass < 2; pass += 1) {
    const next = new Float32Array(count);
    for (let v = 0; v < count; v += 1) {
      let sum = crease[v];
      const len = nb.count[v];
      for (let q = nb.start[v]; q < nb.start[v] + len; q += 1) sum += crease[nb.list[q]];
      next[v] = sum / (len + 1);
    }
    crease = next;
  }
  const hand = { positions: mesh.positions, normals, indices: mesh.indices, crease };
  return mirror ? mirroredInZ(hand) : hand;
}

// A copy of a mesh mirrored in z, its winding reversed so that it still faces outward (the crease
// values are shared).
export function mirroredInZ({ positions, normals, indices, crease }) {
  const out = { positions: Float32Array.from(positions), normals: Float32Array.from(normals), indices: reversedWinding(indices), crease };
  for (let p = 2; p < out.positions.length; p += 3) {
    out.positions[p] = -out.positions[p];
    out.normals[p] = -out.normals[p];
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Mapped spheres (same vertex order as a three.js sphere: phi around, theta from the top).

function mappedSphere(widthSegments, heightSegments, map) {
  const pos = [];
  const uvs = [];
  for (let iy = 0; iy <= heightSegments; iy += 1) {
    const v = iy / heightSegments;
    for (let ix = 0; ix <= widthSegments; ix += 1) {
      const u = ix / widthSegments;
      const phi = u * Math.PI * 2;
      const theta = v * Math.PI;
      const ux = -Math.cos(phi) * Math.sin(theta);
      const uy = Math.cos(theta);
      const uz = Math.sin(phi) * Math.sin(theta);
      pos.push(...map(ux, uy, uz));
      uvs.push(u, 1 - v);
    }
  }
  const idx = [];
  const row = widthSegments + 1;
  for (let iy = 0; iy < heightSegments; iy += 1) {
    for (let ix = 0; ix < widthSegments; ix += 1) {
      const a = iy * row + ix + 1;
      const b = iy * row + ix;
      const c = (iy + 1) * row + ix;
      const d = (iy + 1) * row + ix + 1;
      if (iy !== 0) idx.push(a, b, d);
      if (iy !== heightSegments - 1) idx.push(b, c, d);
    }
  }
  const positions = Float32Array.from(pos);
  const indices = Uint32Array.from(idx);
  return { positions, normals: weldedNormals(positions, indices), indices, uvs: Float32Array.from(uvs) };
}

// Face normals averaged over every vertex at the same place; one that no face gives a direction
// points up.
export function weldedNormals(positions, indices) {
  return weldedAverages(positions, faceNormalSums(positions, indices), true);
}

export const HEAD_RX = 0.726;
export const HEAD_RY = 0.562;
export const HEAD_RZ = 0.68;

// Unit sphere point to the pear-shaped head with a blunt snout.
export function evalCapyHeadPoint(ux, uy, uz) {
  const snout = smooth(0.15, 0.75, uz) * smooth(0.3, -0.1, uy);
  const p = mix(2.15, 2.42, snout);
  const q = mix(2.42, 2.58, smooth(0.2, -0.78, uy));
  const norm = ((Math.abs(ux) ** p + Math.abs(uz) ** p) ** (q / p) + Math.abs(uy) ** q) ** (1 / q);
  const s = norm > 1e-9 ? 1 / norm : 1;
  let width;
  if (uy > -0.34) {
    const t = (uy + 0.34) / 1.34;
    width = 0.606 + 0.394 * Math.max(0, Math.cos((t * Math.PI) / 2)) ** 1.06;
  } else {
    const t = (-0.34 - uy) / 0.66;
    width = 0.83 + 0.17 * Math.max(0, Math.cos((t * Math.PI) / 2)) ** 0.8;
  }
  width *= 1 - 0.03 * Math.exp(-(((uy - 0.4) / 0.22) ** 2));
  const depth = mix(0.96, 1.0, smooth(0.85, -0.15, uy));
  const flatten = 0.008 * smooth(0.8, 1.0, uy);
  return [
    ux * s * HEAD_RX * width,
    uy * s * HEAD_RY - flatten,
    uz * s * HEAD_RZ * depth + 0.082 * smooth(0.34, -0.04, uy) * smooth(-0.96, -0.5, uy) * Math.max(0, uz) ** 0.72,
  ];
}

export const CAPY_CROWN_Y = evalCapyHeadPoint(0, 1, 0)[1];

export function createCapyHeadGeometry(tier = 'high') {
  const [w, h] = tier === 'low' ? [36, 28] : [72, 56];
  return mappedSphere(w, h, evalCapyHeadPoint);
}

export function createCapyEarGeometry(tier = 'high') {
  const [w, h] = tier === 'low' ? [14, 12] : [20, 16];
  const e = 2.6;
  return mappedSphere(w, h, (ux, uy, uz) => {
    const n = (Math.abs(ux) ** e + Math.abs(uy) ** e + Math.abs(uz) ** e) ** (1 / e);
    const s = n > 1e-9 ? 1 / n : 1;
    const [x, y, z] = [ux * s, uy * s, uz * s];
    const cup = Math.max(0, z) * (1 - y * y) * (1 - x * x);
    return [
      x * mix(0.118, 0.092, smooth(-0.6, 0.95, y)),
      y * 0.132,
      z * mix(0.054, 0.04, smooth(-0.55, 0.92, y)) - 0.042 * cup,
    ];
  });
}

export function createTangerineGeometry(tier = 'high') {
  const [w, h] = tier === 'low' ? [18, 14] : [26, 20];
  return mappedSphere(w, h, (ux, uy, uz) => {
    const r = Math.min(1, Math.hypot(ux, uz));
    const x = ux * 0.196;
    const z = uz * 0.188;
    if (uy >= 0) return [x, uy * 0.146 - 0.016 * Math.exp(-((r / 0.28) ** 2)) * uy, z];
    return [x, -0.086 * (1 - r ** 2.5) ** (1 / 2.5), z];
  });
}

export function createStemGeometry() {
  return mappedSphere(10, 8, (ux, uy, uz) => {
    const rad = mix(0.016, 0.023, smooth(-0.85, 0.55, uy));
    return [ux * rad, uy * 0.02, uz * rad * 0.9];
  });
}

// Leg: superellipse rings from the hip cap down to a flat sole; attribute v runs 0 (hip) to 1.
export function createCapyLegGeometry(tier = 'high') {
  const [around, along] = tier === 'low' ? [14, 14] : [20, 22];
  const ring = (v) => {
    if (v <= 0.14) {
      const a = (v / 0.14) * (Math.PI / 2);
      const k = Math.sin(a);
      return { y: -0.02 + 0.1 * Math.cos(a), rx: 0.248 * k, rz: 0.3 * k, e: 2.24 };
    }
    if (v <= 0.64) {
      const u = (v - 0.14) / 0.5;
      return { y: mix(-0.02, -0.315, u), rx: mix(0.25, 0.224, u), rz: mix(0.3, 0.23, u), e: 2.4 };
    }
    if (v <= 0.72) {
      const u = smooth(0, 1, (v - 0.64) / 0.08);
      return { y: mix(-0.315, -0.345, u), rx: mix(0.224, 0.156, u), rz: mix(0.23, 0.16, u), e: mix(2.4, 2.08, u) };
    }
    if (v <= 0.94) {
      const u = (v - 0.72) / 0.22;
      return { y: mix(-0.345, -0.475, u), rx: mix(0.15, 0.164, u), rz: mix(0.154, 0.172, u), e: 2.08 };
    }
    const u = clamp((v - 0.94) / 0.06, 0, 1);
    const k = Math.max(0, Math.cos((u * Math.PI) / 2)) ** 0.5;
    return { y: mix(-0.475, -0.49, Math.sin((u * Math.PI) / 2)), rx: 0.164 * k, rz: 0.172 * k, e: 2.08 };
  };
  const pos = [];
  const vs = [];
  for (let j = 0; j <= along; j += 1) {
    const v = j / along;
    const r = ring(v);
    for (let i = 0; i <= around; i += 1) {
      const a = (i / around) * Math.PI * 2;
      const c = Math.cos(a);
      const s = Math.sin(a);
      pos.push(
        r.rx * Math.sign(c) * Math.abs(c) ** (2 / r.e),
        r.y,
        r.rz * Math.sign(s) * Math.abs(s) ** (2 / r.e),
      );
      vs.push(v);
    }
  }
  const idx = [];
  const row = around + 1;
  for (let j = 0; j < along; j += 1) {
    for (let i = 0; i < around; i += 1) {
      const a = j * row + i;
      const b = a + 1;
      const c = a + row;
      const d = c + 1;
      if (j !== 0) idx.push(a, b, c);
      if (j !== along - 1) idx.push(b, d, c);
    }
  }
  const positions = Float32Array.from(pos);
  const indices = Uint32Array.from(idx);
  const normals = weldedNormals(positions, indices);
  for (let i = 0; i < row; i += 1) {
    normals.set([0, 1, 0], i * 3);
    normals.set([0, -1, 0], (along * row + i) * 3);
  }
  return { positions, normals, indices, v: Float32Array.from(vs) };
}

// ---------------------------------------------------------------------------------------------
// Mesh checks used by tests and the engine's debug statistics.

// Signed volume (positive when the triangles wind counter-clockwise seen from outside).
export function signedVolume(positions, indices) {
  let vol = 0;
  for (let f = 0; f < indices.length; f += 3) {
    const a = indices[f] * 3;
    const b = indices[f + 1] * 3;
    const c = indices[f + 2] * 3;
    vol +=
      positions[a] * (positions[b + 1] * positions[c + 2] - positions[b + 2] * positions[c + 1]) -
      positions[a + 1] * (positions[b] * positions[c + 2] - positions[b + 2] * positions[c]) +
      positions[a + 2] * (positions[b] * positions[c + 1] - positions[b + 1] * positions[c]);
  }
  return vol / 6;
}
