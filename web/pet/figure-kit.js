// Construction helpers for the characters modelled from lofted surfaces, soft tubes and flat
// patches laid on an ellipsoid head. Pure: plain typed arrays {positions, normals, indices},
// no three.js, so the shapes can be checked without a GPU.

import { clamp } from './engine-kit.js';

// A function of height through [height, value] pairs: Catmull-Rom between neighbouring points
// (the end points repeated as their own outer neighbours), the first value below the range and the
// last above it.
export function profile(points) {
  const n = points.length;
  return (y) => {
    if (y <= points[0][0]) return points[0][1];
    if (y >= points[n - 1][0]) return points[n - 1][1];
    let i = 0;
    while (i < n - 2 && y > points[i + 1][0]) i += 1;
    const [y1, p1] = points[i];
    const [y2, p2] = points[i + 1];
    const p0 = points[Math.max(0, i - 1)][1];
    const p3 = points[Math.min(n - 1, i + 2)][1];
    const t = (y - y1) / (y2 - y1);
    const t2 = t * t;
    const t3 = t2 * t;
    return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
  };
}

// A grid of (nu + 1) x (nv + 1) vertices, fn(u, v, out) for u, v in 0..1, two triangles per cell.
// Normals are left to the caller (computeVertexNormals) since a surface may be folded at its seam.
export function surface(nu, nv, fn) {
  const positions = new Float32Array((nu + 1) * (nv + 1) * 3);
  const out = [0, 0, 0];
  for (let j = 0; j <= nv; j += 1) {
    for (let i = 0; i <= nu; i += 1) {
      fn(i / nu, j / nv, out);
      positions.set(out, (j * (nu + 1) + i) * 3);
    }
  }
  const indices = new Uint32Array(nu * nv * 6);
  let k = 0;
  for (let j = 0; j < nv; j += 1) {
    for (let i = 0; i < nu; i += 1) {
      const a = j * (nu + 1) + i;
      const b = a + 1;
      const c = a + nu + 1;
      const d = c + 1;
      indices.set([a, c, b, b, c, d], k);
      k += 6;
    }
  }
  return { positions, indices };
}

// ---------------------------------------------------------------------------------------------
// Soft tubes: `sides` around, `segments` + 1 rings along a curve and `capRings` more that close the
// far end with a hemisphere of the last radius.

export const TUBE_SIDES = 16;
export const TUBE_SEGMENTS = 40;
export const TUBE_CAP_RINGS = 6;

export function makeTube(sides = TUBE_SIDES, segments = TUBE_SEGMENTS, capRings = TUBE_CAP_RINGS) {
  const rings = segments + 1 + capRings;
  const positions = new Float32Array(rings * sides * 3);
  const normals = new Float32Array(rings * sides * 3);
  const indices = new Uint32Array((rings - 1) * sides * 6);
  let k = 0;
  for (let r = 0; r < rings - 1; r += 1) {
    for (let s = 0; s < sides; s += 1) {
      const a = r * sides + s;
      const b = r * sides + ((s + 1) % sides);
      const c = a + sides;
      const d = b + sides;
      indices.set([a, b, c, b, d, c], k);
      k += 6;
    }
  }
  const cos = Float64Array.from({ length: sides }, (_, s) => Math.cos((s / sides) * Math.PI * 2));
  const sin = Float64Array.from({ length: sides }, (_, s) => Math.sin((s / sides) * Math.PI * 2));
  return { positions, normals, indices, sides, segments, capRings, cos, sin };
}

// Writes the tube along curve(t, out) with radius(t), t in 0..1. The ring frame is transported
// along the curve (each ring's normal is the previous one without its tangent component), so a
// bending tube never twists.
export function shapeTube(tube, curve, radius) {
  const { positions, normals, sides, segments, capRings, cos, sin } = tube;
  const p = [0, 0, 0];
  const q = [0, 0, 0];
  const T = [0, 0, 0];
  const N = [0, 0, 0];
  const B = [0, 0, 0];
  const h = 1 / segments;
  const unit = (v) => {
    const l = Math.hypot(v[0], v[1], v[2]) || 1;
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  };
  const tangentAt = (t) => {
    const t0 = Math.max(0, t - h * 0.5);
    const t1 = Math.min(1, t + h * 0.5);
    curve(t0, p);
    curve(t1, q);
    T[0] = q[0] - p[0];
    T[1] = q[1] - p[1];
    T[2] = q[2] - p[2];
    unit(T);
  };
  const transport = (first) => {
    if (first) {
      if (Math.abs(T[0]) >= 0.9) N.splice(0, 3, 0, 0, 1);
      else N.splice(0, 3, 1, 0, 0);
    }
    const d = N[0] * T[0] + N[1] * T[1] + N[2] * T[2];
    N[0] -= d * T[0];
    N[1] -= d * T[1];
    N[2] -= d * T[2];
    unit(N);
    B[0] = T[1] * N[2] - T[2] * N[1];
    B[1] = T[2] * N[0] - T[0] * N[2];
    B[2] = T[0] * N[1] - T[1] * N[0];
  };
  const writeRing = (ring, cx, cy, cz, rad, along) => {
    const radial = Math.sqrt(Math.max(0, 1 - along * along));
    for (let s = 0; s < sides; s += 1) {
      const c = cos[s];
      const sn = sin[s];
      const nx = c * N[0] + sn * B[0];
      const ny = c * N[1] + sn * B[1];
      const nz = c * N[2] + sn * B[2];
      const o = (ring * sides + s) * 3;
      positions[o] = cx + nx * rad;
      positions[o + 1] = cy + ny * rad;
      positions[o + 2] = cz + nz * rad;
      normals[o] = nx * radial + T[0] * along;
      normals[o + 1] = ny * radial + T[1] * along;
      normals[o + 2] = nz * radial + T[2] * along;
    }
  };
  const c = [0, 0, 0];
  for (let i = 0; i <= segments; i += 1) {
    const t = i / segments;
    tangentAt(t);
    transport(i === 0);
    curve(t, c);
    writeRing(i, c[0], c[1], c[2], radius(t), 0);
  }
  const rEnd = radius(1);
  for (let k = 1; k <= capRings; k += 1) {
    const phi = (k / capRings) * (Math.PI / 2);
    const along = Math.sin(phi);
    writeRing(segments + k, c[0] + T[0] * rEnd * along, c[1] + T[1] * rEnd * along, c[2] + T[2] * rEnd * along, rEnd * Math.cos(phi), along);
  }
  return tube;
}

// Uniform Catmull-Rom through points (tension 0.5, ends extended by reflection); writes out.
export function catmullRom(points, t, out) {
  const n = points.length - 1;
  const x = clamp(t, 0, 1) * n;
  const i = Math.min(n - 1, Math.floor(x));
  const u = x - i;
  const P = (k) => {
    if (k < 0) return points[0].map((v, a) => 2 * v - points[1][a]);
    if (k > n) return points[n].map((v, a) => 2 * v - points[n - 1][a]);
    return points[k];
  };
  const p0 = P(i - 1);
  const p1 = P(i);
  const p2 = P(i + 1);
  const p3 = P(i + 2);
  const u2 = u * u;
  const u3 = u2 * u;
  for (let a = 0; a < 3; a += 1) {
    out[a] = 0.5 * (2 * p1[a] + (-p0[a] + p2[a]) * u + (2 * p0[a] - 5 * p1[a] + 4 * p2[a] - p3[a]) * u2 + (-p0[a] + 3 * p1[a] - 3 * p2[a] + p3[a]) * u3);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Head patches: a flat disc (one centre and `rings` rings of `around` vertices) laid onto the head
// ellipsoid with radii R = [rx, ry, rz] (front half, z > 0).

export const PATCH_RINGS = 6;
export const PATCH_AROUND = 32;

export function makePatch(rings = PATCH_RINGS, around = PATCH_AROUND) {
  const count = 1 + rings * around;
  const indices = [];
  for (let s = 0; s < around; s += 1) indices.push(0, 1 + s, 1 + ((s + 1) % around));
  for (let r = 1; r < rings; r += 1) {
    for (let s = 0; s < around; s += 1) {
      const a = 1 + (r - 1) * around + s;
      const b = 1 + (r - 1) * around + ((s + 1) % around);
      const c = a + around;
      const d = b + around;
      indices.push(a, c, b, b, c, d);
    }
  }
  return { positions: new Float32Array(count * 3), normals: new Float32Array(count * 3), indices: Uint32Array.from(indices), rings, around };
}

// The point of the ellipsoid's front above (x, y), pushed out along its normal by lift.
export function onHead(R, x, y, lift, out, o = 0, nout = null) {
  const z = R[2] * Math.sqrt(Math.max(0.0004, 1 - (x / R[0]) ** 2 - (y / R[1]) ** 2));
  let nx = x / (R[0] * R[0]);
  let ny = y / (R[1] * R[1]);
  let nz = z / (R[2] * R[2]);
  const l = Math.hypot(nx, ny, nz) || 1;
  nx /= l;
  ny /= l;
  nz /= l;
  out[o] = x + nx * lift;
  out[o + 1] = y + ny * lift;
  out[o + 2] = z + nz * lift;
  if (nout) {
    nout[o] = nx;
    nout[o + 1] = ny;
    nout[o + 2] = nz;
  }
  return out;
}

// Fills the patch as an ellipse of radii (rx, ry) around (cx, cy), turned by `turn`.
export function fillPatch(patch, R, cx, cy, rx, ry, turn, lift) {
  const { positions, normals, rings, around } = patch;
  const ct = Math.cos(turn);
  const st = Math.sin(turn);
  onHead(R, cx, cy, lift, positions, 0, normals);
  for (let r = 1; r <= rings; r += 1) {
    const f = r / rings;
    for (let s = 0; s < around; s += 1) {
      const a = (s / around) * Math.PI * 2;
      const lx = rx * f * Math.cos(a);
      const ly = ry * f * Math.sin(a);
      const o = (1 + (r - 1) * around + s) * 3;
      onHead(R, cx + lx * ct - ly * st, cy + lx * st + ly * ct, lift, positions, o, normals);
    }
  }
  return patch;
}
