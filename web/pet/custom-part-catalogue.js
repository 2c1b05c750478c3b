// The shapes a user-made pet is assembled from: the body and head of each archetype and every
// style of the blueprint's part vocabularies, sized from the blueprint's proportions. Pure data:
// `catalogueParts` turns a normalised blueprint into a tree of part records that the custom
// engine turns into meshes, so the same tree can be checked without a WebGL context.
//
// A part: { shape: [kind, ...args], mat, pos, rot, scale, outline, role, hit }
// A group: { group: true, pos, rot, scale, children, role, side }
// Shapes: ['sphere', r, wSeg?, hSeg?], ['dome', r, thetaLength], ['box', w, h, d],
// ['cone', r, h, sides?], ['cyl', rTop, rBottom, h, sides?, open?, thetaStart?, thetaLength?],
// ['capsule', r, length], ['torus', r, tube, tubeSides?, ringSegments?, arc?],
// ['tube', points, segments, r], ['octa', r], ['heart', k], ['pear'], ['disc', r, sides?],
// ['rect', w, h].
// Materials: the letters of the engine's material set (P S A D DF E C AC OC FW W G), or
// { unlit, opacity?, double? } / { surface, double? } records with a fixed colour.

import { clamp, smooth } from './engine-kit.js';
import { ACCESSORY_TYPES } from './theme-kit.js';

export const ARCH_PRESETS = Object.freeze({
  chubby: Object.freeze({ head: [0.76, 0.64, 0.64], body: [0.84, 0.96, 0.72] }),
  cat: Object.freeze({ head: [0.7, 0.57, 0.6], body: [0.74, 0.94, 0.66] }),
  tall: Object.freeze({ head: [0.68, 0.62, 0.58], body: [0.64, 1.04, 0.58] }),
  cube: Object.freeze({ head: [0.68, 0.62, 0.62], body: [0.7, 0.9, 0.6], boxy: true }),
  pear: Object.freeze({ head: [0.74, 0.62, 0.66], body: [0.86, 0.96, 0.74], pear: true }),
  plush: Object.freeze({ head: [0.84, 0.68, 0.66], body: [0.72, 0.84, 0.64] }),
});

const PI = Math.PI;
const SIDES = [-1, 1];

// The heart outline: start point, then cubic segments [c1, c2, end], at scale 1.
export const HEART_OUTLINE = Object.freeze({
  start: [0, -0.44],
  curves: [
    [[0.42, -0.16], [0.58, 0.24], [0.28, 0.42]],
    [[0.12, 0.52], [0.02, 0.36], [0, 0.24]],
    [[-0.02, 0.36], [-0.12, 0.52], [-0.28, 0.42]],
    [[-0.58, 0.24], [-0.42, -0.16], [0, -0.44]],
  ],
});

// The pear head: a unit sphere pulled in above its middle. Returns the factors for x and z at
// the height y of the unit sphere.
export function pearPull(y) {
  const t = clamp((y + 1) / 2, 0, 1);
  return [1.07 - 0.25 * smooth(0.38, 1.0, t), 1.05 - 0.14 * smooth(0.45, 1.0, t)];
}

// Derived sizes of one blueprint (all positions in the spaces named in the engine).
export function customDimensions(bp) {
  const arch = ARCH_PRESETS[bp.body.archetype] || ARCH_PRESETS.chubby;
  const hs = bp.body.headScale;
  const bs = bp.body.bodyScale;
  const ch = bp.body.chubbiness;
  const boxy = !!arch.boxy;
  const pear = !!arch.pear;
  const wide = 0.9 + 0.1 * ch;
  const headR = [arch.head[0] * hs * wide, arch.head[1] * hs, arch.head[2] * hs * wide];
  const bodyR = [arch.body[0] * bs * ch, arch.body[1] * bs, arch.body[2] * bs * ch];
  const headC = [0, 0.6 + 1.48 * bodyR[1], 0.14];
  const torsoC = [0, 0.88 * bodyR[1], -0.04];
  const faceZ = headR[2] * (boxy ? 0.78 : pear ? 0.99 : 0.96);
  const muzzleZ = headR[2] * (pear ? 0.8 : 0.76);
  const muzzleFront = headR[2] * ((pear ? 0.8 : 0.76) + (boxy ? 0.18 : 0.32));
  return {
    hs,
    bs,
    boxy,
    pear,
    headR,
    bodyR,
    headC,
    torsoC,
    torsoY: torsoC[1],
    faceZ,
    muzzleZ,
    eyeX: 0.36 * headR[0],
    eyeY: 0.08 * headR[1],
    mouthY: -0.22 * headR[1],
    mouthZ: Math.max(faceZ + 0.03, muzzleFront + 0.012),
    neckY: headC[1] - 0.86 * headR[1],
    neckR: 0.72 * Math.min(bodyR[0], headR[0]),
    anchors: { rx: headR[0], topY: headR[1], eyeY: 0.04, frontZ: headR[2], scale: 0.9 * hs },
  };
}

const part = (shape, mat, o = {}) => ({ shape, mat, ...o });
const group = (children, o = {}) => ({ group: true, children, ...o });
const FLAT = PI / 2;

// Uniform Catmull-Rom through the points (end points doubled), evaluated at the share u of its
// arc length.
export function catmullRomAt(points, u) {
  const n = points.length;
  const at = (i) => points[clamp(i, 0, n - 1)];
  const evalSeg = (i, t) => {
    const [p0, p1, p2, p3] = [at(i - 1), at(i), at(i + 1), at(i + 2)];
    const t2 = t * t;
    const t3 = t2 * t;
    return [0, 1, 2].map((k) =>
      0.5 * (2 * p1[k] + (-p0[k] + p2[k]) * t + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 + (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3),
    );
  };
  const samples = [];
  const steps = 64;
  for (let i = 0; i < n - 1; i++) for (let s = 0; s < steps; s++) samples.push(evalSeg(i, s / steps));
  samples.push(points[n - 1]);
  const lens = [0];
  for (let i = 1; i < samples.length; i++) lens.push(lens[i - 1] + Math.hypot(...samples[i].map((v, k) => v - samples[i - 1][k])));
  const want = clamp(u, 0, 1) * lens[lens.length - 1];
  let i = 1;
  while (i < lens.length - 1 && lens[i] < want) i++;
  const span = lens[i] - lens[i - 1] || 1;
  const f = (want - lens[i - 1]) / span;
  return samples[i - 1].map((v, k) => v + (samples[i][k] - v) * f);
}

function bodyParts(d) {
  const { bodyR: b, headR: h, bs, boxy, pear } = d;
  const torso = [
    part(boxy ? ['box', 1.56, 1.56, 1.48] : ['sphere', 1, 32, 24], 'P', { scale: b, outline: 1.055, role: 'body', hit: true }),
    part(boxy ? ['box', 1.12, 1.15, 0.45] : ['sphere', 1], 'S', {
      scale: [0.62 * b[0], 0.66 * b[1], 0.35 * b[2]],
      pos: [0, -0.08 * b[1], 0.72 * b[2]],
    }),
    ...SIDES.map((s) =>
      part(['sphere', 1], 'S', { scale: [0.22 * bs, 0.14 * bs, 0.3 * bs], pos: [0.56 * s * b[0], -0.76 * b[1], 0.52 * b[2]], outline: 1.08 }),
    ),
  ];
  const head = [
    part(boxy ? ['box', 1.56, 1.52, 1.5] : pear ? ['pear'] : ['sphere', 1, 36, 26], 'P', { scale: h, outline: 1.055, role: 'head', hit: true }),
    part(boxy ? ['box', 1.05, 0.66, 0.36] : ['sphere', 1], 'S', {
      scale: [0.62 * h[0], 0.42 * h[1], 0.32 * h[2]],
      pos: [0, -0.24 * h[1], d.muzzleZ],
    }),
  ];
  return { torso, head };
}

function patternParts(style, d) {
  const { headR: h, bodyR: b, hs, bs, eyeX, eyeY, faceZ } = d;
  const head = [];
  const torso = [];
  switch (style) {
    case 'panda':
      for (const s of SIDES) head.push(part(['sphere', 0.21 * hs], 'D', { scale: [1.12, 0.88, 0.36], rot: [0, 0, -0.26 * s], pos: [0.96 * s * eyeX, eyeY - 0.01 * hs, 0.92 * faceZ] }));
      torso.push(part(['torus', 0.82 * b[0], 0.16 * b[1]], 'D', { rot: [FLAT, 0, 0], scale: [1, b[2] / Math.max(0.2, b[0]), 1], pos: [0, 0.48 * b[1], 0] }));
      break;
    case 'calico':
      head.push(part(['sphere', 0.32 * hs], 'A', { scale: [1.05, 0.85, 0.52], pos: [-0.46 * h[0], 0.48 * h[1], 0.56 * h[2]] }));
      head.push(part(['sphere', 0.26 * hs], 'D', { scale: [1.0, 0.82, 0.48], pos: [0.5 * h[0], 0.4 * h[1], 0.48 * h[2]] }));
      torso.push(part(['sphere', 0.28 * bs], 'A', { scale: [0.85, 1.05, 0.45], pos: [0.54 * b[0], 0.12 * b[1], 0.62 * b[2]] }));
      break;
    case 'tabby':
      for (const i of [-1, 0, 1]) head.push(part(['capsule', 0.028 * hs, 0.16 * hs], 'A', { pos: [0.11 * i * hs, 0.56 * h[1], 0.82 * faceZ], rot: [-0.35, 0, -0.14 * i] }));
      for (const s of SIDES)
        for (const r of SIDES)
          head.push(part(['capsule', 0.018 * hs, 0.13 * hs], 'DF', { rot: [0, 0, FLAT + 0.16 * s * r], pos: [0.72 * s * h[0], -h[1] * (0.12 + 0.08 * r), 0.78 * faceZ] }));
      break;
    case 'tuxedo':
      torso.push(part(['cone', 0.44 * b[0], 0.76 * b[1]], 'W', { rot: [0, 0, PI], scale: [1, 1, 0.24], pos: [0, 0.22 * b[1], 0.8 * b[2]] }));
      for (const s of SIDES) head.push(part(['sphere', 0.26 * hs], 'S', { scale: [0.95, 0.55, 0.32], pos: [0.36 * s * h[0], -0.28 * h[1], 0.88 * faceZ] }));
      break;
    case 'spots':
      head.push(part(['sphere', 1], 'A', { pos: [-0.48 * h[0], 0.34 * h[1], 0.78 * faceZ], scale: [0.2 * hs, 0.17 * hs, 0.09 * hs] }));
      head.push(part(['sphere', 1], 'A', { pos: [0.54 * h[0], -0.12 * h[1], 0.7 * faceZ], scale: [0.15 * hs, 0.13 * hs, 0.08 * hs] }));
      torso.push(part(['sphere', 1], 'A', { pos: [-0.54 * b[0], 0.22 * b[1], 0.64 * b[2]], scale: [0.22 * bs, 0.18 * bs, 0.1 * bs] }));
      torso.push(part(['sphere', 1], 'A', { pos: [0.48 * b[0], -0.26 * b[1], 0.68 * b[2]], scale: [0.19 * bs, 0.16 * bs, 0.09 * bs] }));
      break;
    case 'heart-belly':
      torso.push(part(['heart', 0.36 * bs], 'A', { scale: [1, 1, 0.45], pos: [0, -0.06 * b[1], 1.02 * b[2]] }));
      break;
    case 'star-belly':
      torso.push(part(['octa', 0.2 * bs], 'A', { scale: [1, 1, 0.42], pos: [0, -0.06 * b[1], 1.03 * b[2]] }));
      break;
    default:
      break;
  }
  return { head, torso };
}

// Ears, horns, antennae: one group per side (its z rotation is the animation's base angle).
function earParts(style, d, e, p) {
  const h = d.headR;
  const ear = (s, pos, rot, children) => group(children, { pos, rot, role: 'ear', side: s });
  const out = [];
  switch (style) {
    case 'cat':
    case 'fox': {
      const ht = (style === 'cat' ? 0.48 : 0.62) * e;
      const r = (style === 'cat' ? 0.21 : 0.23) * e;
      for (const s of SIDES)
        out.push(ear(s, [0.56 * s * p * h[0], 0.76 * h[1], -0.02], [0.08, 0, -s * (0.28 + 0.18 * (p - 1))], [
          part(['cone', r, ht, 20], 'P', { scale: [1, 1, 0.58], pos: [0, 0.42 * ht, 0], outline: 1.08, hit: true }),
          part(['cone', r, ht, 20], 'A', { scale: [0.56, 0.64, 0.42], pos: [0, 0.38 * ht, 0.26 * r] }),
        ]));
      break;
    }
    case 'bunny':
      for (const s of SIDES)
        out.push(ear(s, [0.42 * s * p * h[0], 0.84 * h[1], -0.04], [0.08, 0, -0.14 * s * p], [
          part(['capsule', 0.14 * e, 0.52 * e], 'P', { scale: [1, 1, 0.65], pos: [0, 0.32 * e, 0], outline: 1.08, hit: true }),
          part(['capsule', 0.14 * e, 0.52 * e], 'A', { scale: [0.56, 0.72, 0.45], pos: [0, 0.31 * e, 0.055 * e] }),
        ]));
      break;
    case 'lop':
      for (const s of SIDES)
        out.push(ear(s, [0.88 * s * p * h[0], 0.36 * h[1], 0.04], [0.08, 0, -2.68 * s], [
          part(['capsule', 0.15 * e, 0.56 * e], 'P', { scale: [1.02, 1, 0.62], pos: [0, 0.34 * e, 0], outline: 1.08, hit: true }),
          part(['capsule', 0.15 * e, 0.56 * e], 'A', { scale: [0.54, 0.66, 0.42], pos: [0, 0.36 * e, 0.06 * e] }),
        ]));
      break;
    case 'puppy':
      for (const s of SIDES)
        out.push(ear(s, [0.82 * s * p * h[0], 0.46 * h[1], 0.04], [0.12, 0, 0.42 * s], [
          part(['sphere', 0.22 * e], 'A', { scale: [0.76, 1.55, 0.52], pos: [0, -0.18 * e, 0], outline: 1.08, hit: true }),
        ]));
      break;
    case 'bear':
    case 'panda':
      for (const s of SIDES) {
        const kids = [part(['sphere', 0.24 * e], style === 'bear' ? 'P' : 'D', { scale: [1, 1, 0.62], outline: 1.08, hit: true })];
        if (style === 'bear') kids.push(part(['sphere', 0.24 * e], 'S', { scale: [0.56, 0.56, 0.45], pos: [0, 0, 0.08 * e] }));
        out.push(ear(s, [0.66 * s * p * h[0], 0.78 * h[1], -0.04], [0, 0, 0], kids));
      }
      break;
    case 'mouse':
      for (const s of SIDES)
        out.push(ear(s, [0.72 * s * p * h[0], 0.82 * h[1], -0.04], [0, 0, 0], [
          part(['sphere', 0.32 * e], 'P', { scale: [1, 1, 0.34], outline: 1.07, hit: true }),
          part(['sphere', 0.32 * e], 'A', { scale: [0.62, 0.62, 0.3], pos: [0, 0, 0.06 * e] }),
        ]));
      break;
    case 'capy':
      for (const s of SIDES)
        out.push(ear(s, [0.62 * s * p * h[0], 0.76 * h[1], -0.06], [0, 0, -0.44 * s], [
          part(['sphere', 0.175 * e], 'P', { scale: [1.06, 0.9, 0.58], outline: 1.09, hit: true }),
          part(['sphere', 0.175 * e], 'D', { scale: [0.52, 0.48, 0.36], pos: [0, -0.01 * e, 0.055 * e] }),
        ]));
      break;
    case 'horns':
      for (const s of SIDES)
        out.push(ear(s, [0.52 * s * p * h[0], 0.8 * h[1], 0.05], [-0.24, 0, -0.38 * s], [
          part(['cone', 0.14 * e, 0.44 * e], 'A', { pos: [0, 0.2 * e, 0], outline: 1.09, hit: true }),
        ]));
      break;
    case 'dragon':
      for (const s of SIDES)
        out.push(ear(s, [0.48 * s * p * h[0], 0.82 * h[1], -0.02], [-0.32, 0, -0.34 * s], [
          part(['cone', 0.12 * e, 0.46 * e], 'A', { pos: [0, 0.22 * e, 0], outline: 1.09, hit: true }),
          part(['cone', 0.1 * e, 0.24 * e], 'P', { scale: [0.45, 1, 0.8], pos: [0.22 * s * e, -0.26 * e, -0.04], rot: [0, 0, -1.15 * s], outline: 1.09 }),
        ]));
      break;
    case 'antenna':
      for (const s of SIDES)
        out.push(ear(s, [0.34 * s * p * h[0], 0.88 * h[1], 0.02], [0, 0, -0.22 * s], [
          part(['sphere', 0.11 * e], 'A', { pos: [0, 0.4 * e, 0], outline: 1.09, hit: true }),
          part(['cyl', 0.032 * e, 0.032 * e, 0.4 * e], 'DF', { pos: [0, 0.18 * e, 0] }),
        ]));
      break;
    case 'sprout':
      out.push(group([
        part(['cyl', 0.032 * e, 0.04 * e, 0.32 * e], 'A', { pos: [0, 0.14 * e, 0], outline: 1.12, hit: true }),
        ...SIDES.map((s) => part(['sphere', 0.14 * e], 'A', { scale: [1.45, 0.55, 0.62], pos: [0.15 * s * e, 0.3 * e, 0], rot: [0, 0, 0.42 * s], outline: 1.09, hit: true })),
      ], { pos: [0, 0.94 * h[1], 0.02], rot: [0, 0, 0], role: 'ear', side: 1 }));
      break;
    default:
      break;
  }
  return out;
}

function eyeParts(style, d) {
  const { hs, eyeX, eyeY, faceZ, headR: h } = d;
  if (style === 'visor') {
    return [
      part(['box', 1.18 * h[0], 0.34 * h[1], 0.14], 'E', { pos: [0, eyeY, faceZ] }),
      part(['box', 0.76 * h[0], 0.045, 0.04], 'W', { pos: [-0.08, eyeY + 0.03, faceZ + 0.06] }),
    ];
  }
  const dot = style === 'dot';
  const sparkle = style === 'sparkle';
  const r = (dot ? 0.072 : sparkle ? 0.132 : 0.115) * hs;
  const hr = (dot ? 0.022 : sparkle ? 0.052 : 0.046) * hs;
  return SIDES.map((s) => {
    const open = [
      part(['sphere', r], 'E', { scale: dot ? [1, 1, 0.45] : [0.96, 1.12, 0.45] }),
      part(['sphere', hr], 'W', {
        scale: [1, 1, 0.5],
        pos: dot ? [0.022 * hs, 0.024 * hs, 0.034 * hs] : [-0.036 * hs, 0.038 * hs, 0.052 * hs],
        role: 'highlight',
      }),
    ];
    if (sparkle) {
      open.push(part(['sphere', 0.082 * hs], { unlit: 'accent' }, { scale: [0.95, 0.72, 0.42], pos: [0, -0.042 * hs, 0.032 * hs] }));
      open.push(part(['sphere', 0.024 * hs], 'W', { pos: [0.044 * hs, -0.042 * hs, 0.058 * hs] }));
    } else if (style === 'star') {
      open.push(part(['octa', 0.056 * hs], { unlit: '#fde047' }, { pos: [0.02 * hs, -0.02 * hs, 0.055 * hs] }));
    } else if (style === 'heart') {
      open.push(part(['heart', 0.11 * hs], { unlit: '#fb7185' }, { pos: [0.015 * hs, -0.02 * hs, 0.056 * hs] }));
    } else if (style === 'cat') {
      open.push(part(['sphere', 0.105 * hs], { unlit: 'accent' }, { scale: [0.96, 1.08, 0.42], pos: [0, 0, 0.014 * hs] }));
      open.push(part(['capsule', 0.024 * hs, 0.11 * hs], { unlit: '#111111' }, { pos: [0, 0, 0.048 * hs] }));
    }
    const happyLine = style === 'happy' || (style === 'wink' && s === 1);
    const children = [
      group(open, { role: 'eyeOpen', scale: style === 'happy' ? [1.05, 0.45, 1] : undefined }),
      part(['box', 0.21 * hs, 0.042 * hs, 0.06], 'DF', { rot: [0, 0, happyLine ? -0.18 * s : 0.1 * s], role: 'eyeShut' }),
    ];
    if (style === 'angry') children.push(part(['box', 0.22 * hs, 0.044 * hs, 0.06], 'DF', { pos: [0, 0.14 * hs, 0.03 * hs], rot: [0, 0, 0.28 * s] }));
    const alwaysShut = style === 'sleepy' || (style === 'wink' && s === 1);
    return group(children, { pos: [s * eyeX, eyeY, faceZ], role: 'eye', side: s, alwaysShut });
  });
}

function cheekParts(d) {
  const { hs, headR: h, faceZ } = d;
  return SIDES.map((s) => part(['sphere', 0.11 * hs], 'C', { scale: [1.18, 0.64, 0.35], pos: [0.54 * s * h[0], -0.14 * h[1], 0.94 * faceZ] }));
}

function mouthParts(style, d) {
  const { hs, mouthY: y, mouthZ: z } = d;
  const nose = (dy, dz) => part(['sphere', 0.052 * hs], 'DF', { scale: [1.2, 0.78, 0.55], pos: [0, y + dy * hs, z + dz] });
  const out = [];
  switch (style) {
    case 'cat':
    case 'smile':
    case 'fang':
    case 'tongue': {
      out.push(nose(0.045, 0.01));
      const turn = style === 'cat' || style === 'fang' ? 0.45 : 0.25;
      for (const s of SIDES) out.push(part(['box', 0.11 * hs, 0.032 * hs, 0.05], 'DF', { pos: [0.055 * s * hs, y - 0.02 * hs, z], rot: [0, 0, -turn * s] }));
      if (style === 'fang') out.push(part(['cone', 0.032 * hs, 0.075 * hs], 'W', { rot: [0, 0, PI], pos: [0.068 * hs, y - 0.058 * hs, z + 0.012] }));
      if (style === 'tongue') out.push(part(['sphere', 0.056 * hs], { unlit: '#fb7185' }, { scale: [0.95, 1.15, 0.42], pos: [0.015 * hs, y - 0.068 * hs, z + 0.015] }));
      break;
    }
    case 'beak':
      out.push(part(['cone', 0.14 * hs, 0.24 * hs], 'A', { rot: [FLAT, 0, 0], scale: [1.2, 1, 0.72], pos: [0, y, z + 0.08] }));
      break;
    case 'open':
      out.push(part(['sphere', 0.095 * hs], { unlit: '#d94862' }, { scale: [1.1, 1.0, 0.36], pos: [0, y - 0.02, z] }));
      out.push(part(['sphere', 0.062 * hs], { unlit: '#fda4af' }, { scale: [1.0, 0.72, 0.32], pos: [0, y - 0.055 * hs, z + 0.015] }));
      break;
    case 'flat':
      out.push(part(['box', 0.18 * hs, 0.036 * hs, 0.05], 'DF', { pos: [0, y, z] }));
      break;
    case 'kiss':
      out.push(part(['torus', 0.048 * hs, 0.018 * hs], { unlit: '#e11d48' }, { pos: [0, y - 0.01 * hs, z + 0.01] }));
      break;
    case 'wavy':
      for (const i of [-1, 0, 1]) out.push(part(['box', 0.075 * hs, 0.03 * hs, 0.05], 'DF', { pos: [0.065 * i * hs, i === 0 ? y + 0.015 * hs : y - 0.01 * hs, z], rot: [0, 0, -0.35 * i] }));
      break;
    case 'mustache':
      out.push(nose(0.055, 0.015));
      for (const s of SIDES) out.push(part(['capsule', 0.036 * hs, 0.14 * hs], 'D', { rot: [0, 0, FLAT + 0.22 * s], pos: [0.095 * s * hs, y - 0.015 * hs, z + 0.025] }));
      break;
    default:
      break;
  }
  return out;
}

function facewearParts(style, d) {
  const { hs, eyeX, eyeY, faceZ, headR: h } = d;
  const fwZ = faceZ + 0.075;
  const out = [];
  const glasses = ['round-glasses', 'square-glasses', 'sunglasses', 'star-glasses'].includes(style);
  const lensMat = style === 'sunglasses' ? { unlit: 'facewear', opacity: 0.86, double: true } : { unlit: '#e0f2fe', opacity: 0.22, double: true };
  if (glasses) {
    out.push(part(['box', 0.72 * eyeX, 0.032 * hs, 0.032 * hs], 'FW', { pos: [0, eyeY + 0.01 * hs, fwZ] }));
    for (const s of SIDES) out.push(part(['box', 0.026 * hs, 0.026 * hs, 0.82 * h[2]], 'FW', { pos: [s * (eyeX + 0.17 * hs), eyeY + 0.02 * hs, fwZ - 0.42 * h[2]] }));
  }
  switch (style) {
    case 'round-glasses':
      for (const s of SIDES) {
        out.push(part(['torus', 0.18 * hs, 0.024 * hs], 'FW', { pos: [s * eyeX, eyeY, fwZ] }));
        out.push(part(['disc', 0.165 * hs], lensMat, { pos: [s * eyeX, eyeY, fwZ - 0.006] }));
      }
      break;
    case 'square-glasses':
    case 'sunglasses': {
      const w = 0.34 * hs;
      const ht = 0.24 * hs;
      for (const s of SIDES) {
        const cx = s * eyeX;
        out.push(part(['box', w, 0.034 * hs, 0.035 * hs], 'FW', { pos: [cx, eyeY + ht / 2, fwZ] }));
        out.push(part(['box', w, 0.034 * hs, 0.035 * hs], 'FW', { pos: [cx, eyeY - ht / 2, fwZ] }));
        out.push(part(['box', 0.034 * hs, ht, 0.035 * hs], 'FW', { pos: [cx - w / 2 + 0.015 * hs, eyeY, fwZ] }));
        out.push(part(['box', 0.034 * hs, ht, 0.035 * hs], 'FW', { pos: [cx + w / 2 - 0.015 * hs, eyeY, fwZ] }));
        out.push(part(['rect', w - 0.04 * hs, ht - 0.04 * hs], lensMat, { pos: [cx, eyeY, fwZ - 0.005] }));
        if (style === 'sunglasses') out.push(part(['box', 0.14 * hs, 0.028 * hs, 0.01], { unlit: '#ffffff' }, { rot: [0, 0, 0.65], pos: [cx - 0.04 * hs, eyeY + 0.02 * hs, fwZ + 0.012] }));
      }
      break;
    }
    case 'star-glasses':
      for (const s of SIDES) {
        out.push(part(['torus', 0.18 * hs, 0.028 * hs, 6, 5], 'FW', { rot: [0, 0, 0.1 * PI], pos: [s * eyeX, eyeY, fwZ] }));
        out.push(part(['disc', 0.16 * hs, 5], { unlit: 'facewear', opacity: 0.32 }, { rot: [0, 0, 0.1 * PI], pos: [s * eyeX, eyeY, fwZ - 0.006] }));
      }
      break;
    case 'monocle':
      out.push(part(['torus', 0.17 * hs, 0.022 * hs], 'FW', { pos: [eyeX, eyeY, fwZ] }));
      out.push(part(['disc', 0.155 * hs], { unlit: '#bae6fd', opacity: 0.25, double: true }, { pos: [eyeX, eyeY, fwZ - 0.005] }));
      out.push(part(['cyl', 0.01 * hs, 0.01 * hs, 0.34 * hs], 'FW', { pos: [eyeX + 0.17 * hs, eyeY - 0.18 * hs, fwZ - 0.01], rot: [0, 0, -0.18] }));
      break;
    case 'bandaid': {
      const at = [0.46 * h[0], -0.12 * h[1]];
      out.push(part(['box', 0.24 * hs, 0.095 * hs, 0.032 * hs], 'FW', { pos: [at[0], at[1], faceZ + 0.015], rot: [0, 0.34, -0.22], outline: 1.12 }));
      out.push(part(['box', 0.09 * hs, 0.072 * hs, 0.036 * hs], 'W', { pos: [at[0], at[1], faceZ + 0.02], rot: [0, 0.34, -0.22] }));
      break;
    }
    case 'mask':
      out.push(part(['sphere', 1], 'FW', { scale: [0.56 * h[0], 0.32 * h[1], 0.24 * h[2]], pos: [0, -0.24 * h[1], faceZ - 0.04], outline: 1.08 }));
      out.push(part(['box', 0.72 * h[0], 0.02 * hs, 0.03], 'W', { pos: [0, -0.24 * h[1], faceZ + 0.2 * h[2]] }));
      break;
    default:
      break;
  }
  return out;
}

export const TAIL_CURVE = (bz) => [
  [0, 0.25, -0.75 * bz],
  [0.45, 0.22, -bz - 0.25],
  [0.86, 0.55, -bz - 0.15],
  [0.98, 0.96, -bz],
];

function tailParts(style, d) {
  const { bs, bodyR: b, torsoY } = d;
  const bz = b[2];
  const out = [];
  switch (style) {
    case 'cat':
    case 'devil':
    case 'dragon': {
      const pts = TAIL_CURVE(bz);
      const r = style === 'cat' ? 0.11 : style === 'devil' ? 0.065 : 0.125;
      out.push(part(['tube', pts, 18, r], style === 'devil' ? 'D' : 'P', { outline: 1.12, hit: true }));
      if (style === 'devil') out.push(part(['cone', 0.16, 0.24, 4], 'A', { pos: [0.98, 1.06, -bz], outline: 1.12 }));
      if (style === 'dragon') {
        for (const u of [0.32, 0.58, 0.84]) {
          const [x, y, z] = catmullRomAt(pts, u);
          out.push(part(['cone', 0.08, 0.18, 6], 'A', { pos: [x, y + 0.14, z], rot: [0, 0, -0.35] }));
        }
      }
      break;
    }
    case 'fox':
      out.push(part(['sphere', 0.36 * bs], 'P', { scale: [1.0, 1.4, 0.85], rot: [-0.55, 0, -0.48], pos: [0.68 * bs, 0.62 * bs, -bz - 0.15], outline: 1.07, hit: true }));
      out.push(part(['sphere', 0.24 * bs], 'S', { pos: [0.92 * bs, 0.92 * bs, -bz - 0.24] }));
      break;
    case 'shiba':
      out.push(part(['torus', 0.22 * bs, 0.11 * bs, 12, 32, 1.55 * PI], 'P', { rot: [0, FLAT, 0.6], pos: [0, 0.62 * bs, -0.98 * bz], outline: 1.1, hit: true }));
      out.push(part(['sphere', 0.115 * bs], 'S', { pos: [0, 0.8 * bs, -0.98 * bz - 0.08 * bs] }));
      break;
    case 'bunny':
      out.push(part(['sphere', 0.24 * bs], 'S', { pos: [0, 0.38 * bs, -0.92 * bz], outline: 1.09, hit: true }));
      break;
    case 'mermaid':
      out.push(part(['cone', 0.2 * bs, 0.68 * bs], 'A', { scale: [1, 1, 0.65], rot: [-1.1, 0, 0], pos: [0, 0.38 * bs, -bz - 0.18 * bs], outline: 1.09, hit: true }));
      for (const s of SIDES) out.push(part(['sphere', 0.22 * bs], 'A', { scale: [1.25, 0.58, 0.25], rot: [0.3, 0.25 * s, -0.45 * s], pos: [0.18 * s * bs, 0.24 * bs, -bz - 0.56 * bs], outline: 1.09 }));
      break;
    case 'wings':
    case 'bat-wings':
      for (const s of SIDES) {
        const bat = style === 'bat-wings';
        out.push(part(bat ? ['cone', 0.34 * bs, 0.62 * bs, 4] : ['sphere', 0.36 * bs], bat ? 'D' : 'S', {
          scale: bat ? [1.25, 0.85, 0.22] : [1.35, 0.68, 0.25],
          rot: [0.2, 0.4 * s, bat ? -0.95 * s : 0.28 * s],
          pos: [s * (b[0] + 0.32 * bs), 0.92 * b[1], -0.55 * bz],
          outline: 1.08,
          hit: true,
        }));
      }
      break;
    case 'backpack':
      out.push(part(['box', 0.68 * bs, 0.72 * bs, 0.36 * bs], 'A', { pos: [0, torsoY + 0.05 * bs, -bz - 0.16 * bs], outline: 1.08, hit: true }));
      out.push(part(['box', 0.7 * bs, 0.22 * bs, 0.38 * bs], 'OC', { pos: [0, torsoY + 0.28 * bs, -bz - 0.16 * bs], outline: 1.08 }));
      out.push(part(['box', 0.12 * bs, 0.1 * bs, 0.06 * bs], 'G', { pos: [0, torsoY + 0.16 * bs, -bz - 0.36 * bs] }));
      break;
    case 'ribbon-back': {
      const y = torsoY + 0.14 * bs;
      const z = -bz - 0.12 * bs;
      out.push(part(['sphere', 0.11 * bs], 'A', { scale: [1, 1, 0.7], pos: [0, y, z - 0.03], outline: 1.12, hit: true }));
      for (const s of SIDES) {
        out.push(part(['sphere', 0.24 * bs], 'A', { scale: [1.35, 0.82, 0.45], pos: [0.24 * s * bs, y, z], rot: [0, 0, 0.18 * s], outline: 1.09 }));
        out.push(part(['box', 0.12 * bs, 0.42 * bs, 0.06 * bs], 'A', { pos: [0.14 * s * bs, y - 0.28 * bs, z], rot: [0, 0, -0.22 * s], outline: 1.12 }));
      }
      break;
    }
    default:
      break;
  }
  return out;
}

function outfitParts(style, d) {
  const { bs, bodyR: b, neckY, neckR, torsoY } = d;
  const out = [];
  switch (style) {
    case 'scarf':
      out.push(part(['torus', neckR, 0.13 * bs], 'OC', { rot: [FLAT, 0, 0], scale: [1, 1, 0.88], pos: [0, neckY, 0.06], outline: 1.09 }));
      out.push(part(['box', 0.22 * bs, 0.5 * bs, 0.09 * bs], 'OC', { pos: [0.42 * neckR, neckY - 0.28 * bs, 0.82 * b[2]], rot: [-0.14, 0, -0.15], outline: 1.1 }));
      out.push(part(['box', 0.23 * bs, 0.06 * bs, 0.1 * bs], 'S', { pos: [0.44 * neckR, neckY - 0.42 * bs, 0.84 * b[2]], rot: [-0.14, 0, -0.15] }));
      break;
    case 'bowtie': {
      const z = 0.86 * b[2];
      for (const s of SIDES) out.push(part(['cone', 0.14 * bs, 0.24 * bs], 'OC', { scale: [1, 1, 0.62], rot: [0, 0, 0.5 * PI * s], pos: [0.15 * s * bs, neckY - 0.04 * bs, z], outline: 1.1 }));
      out.push(part(['sphere', 0.075 * bs], 'OC', { scale: [1, 1, 0.8], pos: [0, neckY - 0.04 * bs, z + 0.02], outline: 1.12 }));
      break;
    }
    case 'bell-collar':
      out.push(part(['torus', 0.96 * neckR, 0.062 * bs], 'OC', { rot: [FLAT, 0, 0], scale: [1, 1, 0.9], pos: [0, neckY, 0.05], outline: 1.12 }));
      out.push(part(['sphere', 0.115 * bs], 'G', { pos: [0, neckY - 0.11 * bs, 0.84 * b[2]], outline: 1.12 }));
      out.push(part(['box', 0.1 * bs, 0.025 * bs, 0.04], 'DF', { pos: [0, neckY - 0.14 * bs, 0.84 * b[2] + 0.1 * bs] }));
      break;
    case 'tie':
      out.push(part(['torus', 0.92 * neckR, 0.048 * bs], 'W', { rot: [FLAT, 0, 0], scale: [1, 1, 0.9], pos: [0, neckY + 0.02 * bs, 0.06], outline: 1.12 }));
      out.push(part(['box', 0.14 * bs, 0.11 * bs, 0.08 * bs], 'OC', { pos: [0, neckY - 0.05 * bs, 0.96 * b[2]], outline: 1.12 }));
      out.push(part(['cone', 0.125 * bs, 0.48 * bs, 4], 'OC', { rot: [0, 0, PI], scale: [1, 1, 0.42], pos: [0, neckY - 0.33 * bs, 1.02 * b[2]], outline: 1.1 }));
      break;
    case 'bib':
      out.push(part(['sphere', 0.42 * bs], 'OC', { scale: [1.05, 0.88, 0.34], pos: [0, neckY - 0.24 * bs, 0.82 * b[2]], outline: 1.09 }));
      out.push(part(['sphere', 0.08 * bs], 'W', { scale: [1, 1, 0.4], pos: [0, neckY - 0.26 * bs, 0.96 * b[2]] }));
      break;
    case 'cape':
      out.push(part(['cyl', 0.96 * neckR, 1.16 * b[0], 1.25 * b[1], 32, true, 0.42 * PI, 1.16 * PI], { surface: 'outfit', double: true }, { pos: [0, neckY - 0.62 * b[1], -0.06], outline: 1.05 }));
      out.push(part(['sphere', 0.095 * bs], 'G', { scale: [1, 1, 0.6], pos: [0, neckY - 0.04 * bs, 0.84 * b[2]], outline: 1.14 }));
      break;
    case 'overalls':
      out.push(part(['box', 0.96 * b[0], 0.72 * b[1], 0.14 * bs], 'OC', { pos: [0, torsoY - 0.14 * b[1], 0.88 * b[2]], outline: 1.08 }));
      for (const s of SIDES) {
        out.push(part(['box', 0.14 * bs, 0.56 * b[1], 0.12 * bs], 'OC', { pos: [0.36 * s * b[0], torsoY + 0.34 * b[1], 0.72 * b[2]], rot: [0.28, 0, 0], outline: 1.1 }));
        out.push(part(['sphere', 0.055 * bs], 'G', { pos: [0.34 * s * b[0], torsoY + 0.14 * b[1], 0.96 * b[2]] }));
      }
      break;
    case 'hoodie':
      out.push(part(['torus', 1.02 * neckR, 0.11 * bs], 'OC', { rot: [FLAT, 0, 0], scale: [1, 1, 0.92], pos: [0, neckY - 0.02 * bs, 0.04], outline: 1.09 }));
      out.push(part(['box', 0.84 * b[0], 0.36 * b[1], 0.12 * bs], 'OC', { pos: [0, torsoY - 0.26 * b[1], 0.92 * b[2]], outline: 1.09 }));
      for (const s of SIDES) out.push(part(['cyl', 0.018 * bs, 0.018 * bs, 0.34 * bs], 'W', { pos: [0.12 * s * bs, neckY - 0.22 * bs, 0.88 * b[2]] }));
      break;
    default:
      break;
  }
  return out;
}

function accessoryParts(style, d) {
  const { hs, headR: h, eyeY } = d;
  const top = h[1];
  const out = [];
  const leafMat = { surface: '#4ade80' };
  switch (style) {
    case 'bow':
      for (const s of SIDES) out.push(part(['cone', 0.16 * hs, 0.26 * hs], 'AC', { scale: [1, 1, 0.72], rot: [0, 0, 0.5 * PI * s], pos: [0.18 * s * hs, 0.98 * top, 0.08], outline: 1.1 }));
      out.push(part(['sphere', 0.085 * hs], 'AC', { scale: [1, 1, 0.8], pos: [0, 0.98 * top, 0.1], outline: 1.12 }));
      break;
    case 'ribbon-side':
      out.push(group([
        ...SIDES.map((s) => part(['sphere', 0.15 * hs], 'AC', { scale: [1.22, 0.88, 0.62], pos: [0.14 * s * hs, 0, 0], outline: 1.1 })),
        part(['sphere', 0.085 * hs], 'AC', { scale: [1, 1, 0.8], outline: 1.12 }),
      ], { pos: [0.54 * h[0], 0.72 * top, 0.36 * h[2]], rot: [-0.12, 0.28, -0.42] }));
      break;
    case 'beret':
      out.push(part(['cyl', 0.5 * hs, 0.38 * hs, 0.15 * hs], 'AC', { pos: [-0.08 * hs, 0.96 * top, 0.02], rot: [0, 0, 0.18], outline: 1.07 }));
      out.push(part(['cyl', 0.03 * hs, 0.03 * hs, 0.11 * hs], 'D', { pos: [-0.1 * hs, 1.08 * top, 0.02], outline: 1.14 }));
      break;
    case 'orange':
      out.push(part(['sphere', 0.22 * hs], 'AC', { scale: [1.14, 0.86, 1.14], pos: [0, 1.08 * top, 0.04], outline: 1.08 }));
      out.push(part(['cyl', 0.022 * hs, 0.028 * hs, 0.1 * hs], leafMat, { pos: [0, 1.08 * top + 0.2 * hs, 0.04] }));
      out.push(part(['sphere', 0.085 * hs], leafMat, { scale: [1.55, 0.42, 0.72], pos: [0.1 * hs, 1.08 * top + 0.21 * hs, 0.04], rot: [0, 0, 0.36], outline: 1.12 }));
      break;
    case 'sprout-leaf':
      out.push(part(['cyl', 0.028 * hs, 0.035 * hs, 0.28 * hs], 'AC', { pos: [0, 1.06 * top, 0.02], outline: 1.12 }));
      for (const s of SIDES) out.push(part(['sphere', 0.13 * hs], 'AC', { scale: [1.5, 0.48, 0.68], pos: [0.14 * s * hs, 1.18 * top, 0.02], rot: [0, 0, 0.44 * s], outline: 1.1 }));
      break;
    case 'flower': {
      const petals = [];
      for (let i = 0; i < 5; i++) {
        const a = (2 * PI * i) / 5;
        petals.push(part(['sphere', 0.095 * hs], 'AC', { scale: [1, 1, 0.55], pos: [0.11 * hs * Math.cos(a), 0.11 * hs * Math.sin(a), 0], outline: 1.12 }));
      }
      petals.push(part(['sphere', 0.08 * hs], 'G', { scale: [1, 1, 0.65], pos: [0, 0, 0.03 * hs], outline: 1.12 }));
      out.push(group(petals, { pos: [-0.46 * h[0], 0.82 * top, 0.34 * h[2]], rot: [-0.22, -0.25, 0.32] }));
      break;
    }
    case 'cap':
      out.push(part(['dome', 0.78 * h[0], 0.52 * PI], 'AC', { scale: [1, 0.68, 0.96], pos: [0, 0.62 * top, 0.02], outline: 1.06 }));
      out.push(part(['cyl', 0.56 * h[0], 0.6 * h[0], 0.048 * hs], 'AC', { scale: [1, 1, 0.82], rot: [0.14, 0, 0], pos: [0, 0.66 * top, 0.56 * h[2]], outline: 1.08 }));
      out.push(part(['sphere', 0.06 * hs], 'W', { pos: [0, 1.14 * top, 0.02] }));
      break;
    case 'witch-hat':
      out.push(part(['cyl', 0.68 * hs, 0.72 * hs, 0.055 * hs], 'AC', { pos: [0, 0.94 * top, 0], rot: [0, 0, -0.06], outline: 1.06 }));
      out.push(part(['cone', 0.42 * hs, 0.86 * hs], 'AC', { pos: [0.04 * hs, 0.94 * top + 0.42 * hs, -0.02], rot: [0, 0, -0.14], outline: 1.06 }));
      out.push(part(['torus', 0.39 * hs, 0.045 * hs], 'G', { rot: [FLAT, 0, 0], pos: [0.01 * hs, 1.01 * top, 0] }));
      break;
    case 'tophat':
      out.push(part(['cyl', 0.54 * hs, 0.54 * hs, 0.05 * hs], 'AC', { pos: [0, 0.94 * top, 0.02], outline: 1.07 }));
      out.push(part(['cyl', 0.38 * hs, 0.34 * hs, 0.52 * hs], 'AC', { pos: [0, 0.94 * top + 0.26 * hs, 0.02], outline: 1.07 }));
      out.push(part(['cyl', 0.355 * hs, 0.348 * hs, 0.11 * hs], 'G', { pos: [0, 0.94 * top + 0.09 * hs, 0.02] }));
      break;
    case 'chef-hat':
      out.push(part(['cyl', 0.38 * hs, 0.36 * hs, 0.2 * hs], 'W', { pos: [0, top, 0.02], outline: 1.08 }));
      for (const [x, y, z, r] of [[0, 0.24, 0, 0.3], [-0.22, 0.16, 0.04, 0.22], [0.22, 0.16, 0.04, 0.22], [0, 0.18, -0.16, 0.22]])
        out.push(part(['sphere', r * hs], 'W', { pos: [x * hs, top + y * hs, 0.02 + z * hs], outline: 1.08 }));
      break;
    case 'santa-hat':
      out.push(part(['torus', 0.58 * h[0], 0.095 * hs], 'W', { rot: [FLAT, 0, 0], scale: [1, 1, 0.92], pos: [0, 0.92 * top, 0.02], outline: 1.09 }));
      out.push(part(['cone', 0.42 * hs, 0.72 * hs], 'AC', { pos: [0.1 * hs, 1.24 * top, 0], rot: [0, 0, -0.34], outline: 1.07 }));
      out.push(part(['sphere', 0.12 * hs], 'W', { pos: [0.28 * hs, 1.54 * top, 0], outline: 1.12 }));
      break;
    case 'cat-phones': {
      const a = h[0] + 0.08 * hs;
      out.push(part(['torus', a, 0.056 * hs, 10, 40, 0.96 * PI], 'D', { rot: [0, 0, 0.02 * PI], pos: [0, Math.max(0.06 * hs, top - a + 0.11 * hs), 0.02], outline: 1.12 }));
      for (const s of SIDES) {
        out.push(part(['cyl', 0.19 * hs, 0.19 * hs, 0.1 * hs], 'AC', { rot: [0, 0, FLAT], pos: [s * (h[0] + 0.06 * hs), eyeY + 0.02 * hs, 0.02], outline: 1.1 }));
        out.push(part(['cone', 0.14 * hs, 0.28 * hs], 'D', { scale: [1, 1, 0.56], pos: [0.56 * s * h[0], 1.06 * top, 0.02], rot: [0, 0, -0.26 * s], outline: 1.1 }));
        out.push(part(['cone', 0.08 * hs, 0.17 * hs], { unlit: 'accessory' }, { scale: [1, 1, 0.5], pos: [0.56 * s * h[0], 1.05 * top, 0.08], rot: [0, 0, -0.26 * s] }));
      }
      break;
    }
    default:
      break;
  }
  return out;
}

// Block shapes before scaling.
export const BLOCK_GEOMETRY = Object.freeze({
  sphere: ['sphere', 0.6, 20, 16],
  box: ['box', 1, 1, 1],
  capsule: ['capsule', 0.45, 0.8],
  cone: ['cone', 0.58, 1.2],
  torus: ['torus', 0.5, 0.18],
  star: ['octa', 0.65],
  heart: ['heart', 1.15],
  cylinder: ['cyl', 0.48, 0.48, 1.0],
});

function blockParts(blocks, d) {
  const head = [];
  const body = [];
  for (const k of blocks) {
    const shape = BLOCK_GEOMETRY[k.shape] || BLOCK_GEOMETRY.sphere;
    const onBody = k.attach === 'body';
    const rec = part(shape, { surface: k.color }, {
      scale: [k.sx, k.sy, k.sz],
      rot: [k.rx, k.ry, k.rz],
      pos: onBody ? [k.x, k.y + 0.72 * d.bodyR[1], k.z] : [k.x, k.y, k.z],
      outline: 1.08,
      hit: true,
    });
    (onBody ? body : head).push(rec);
  }
  return { head, body };
}

// Every part of the character, by the group that holds it. Theme accessories ("crown" and the
// others of the theme format) are not in here: the theme controller draws those.
export function catalogueParts(bp) {
  const d = customDimensions(bp);
  const p = bp.parts;
  const core = bodyParts(d);
  const pattern = patternParts(p.pattern, d);
  const blocks = blockParts(bp.blocks, d);
  return {
    dims: d,
    torso: [...core.torso, ...pattern.torso],
    headParts: [...core.head, ...pattern.head],
    ears: earParts(p.ears, d, p.earSize, p.earSpread),
    face: [...eyeParts(p.eyes, d), ...(p.blush ? cheekParts(d) : []), ...mouthParts(p.mouth, d), ...facewearParts(p.facewear, d)],
    tail: tailParts(p.tail, d),
    outfit: outfitParts(p.outfit, d),
    headExtra: ACCESSORY_TYPES.includes(p.accessory) ? [] : accessoryParts(p.accessory, d),
    headBlocks: blocks.head,
    bodyBlocks: blocks.body,
  };
}

// Calls fn(record, depth) for every part and group record of a list.
export function walkParts(list, fn, depth = 0) {
  for (const rec of list) {
    fn(rec, depth);
    if (rec.group) walkParts(rec.children, fn, depth + 1);
  }
}
