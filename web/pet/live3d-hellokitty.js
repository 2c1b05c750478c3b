// The white kitten in blue overalls with a red bow at her left ear, a yellow nose, whiskers and no
// mouth; her signature is a one-eye wink. A configuration of the plush engine.

import * as THREE from '../vendor/three.module.js';
import { clamp, damp, mix, smooth } from './engine-kit.js';
import { KITTY_ARM, KITTY_HEAD, KITTY_TORSO, buildTorsoGeometry, diamondOutline, heartOutline } from './plush-geometry.js';
import { PLUSH_DEFAULTS, buildPlushEyes, buildPlushFeet, createPlushLive, tailWag } from './plush-engine.js';

export const KITTY_PAL = Object.freeze({
  FUR: '#fffdfe', FUR_SHADE: '#f5ebf0', FUR_BOUNCE: '#fffcfd', INK: '#3b222a', EYE_INK: '#201016', BLUSH: '#ff9ec0',
  NOSE: '#ffd828', BOW: '#f22846', BOW_HI: '#ff758f', BOW_SHADE: '#c91633', BOW_PLEAT: '#dc1b3a', OVERALL: '#4b8bf2',
  OVERALL_HI: '#7cb0ff', OVERALL_SHADE: '#2f6cd4', SHIRT: '#ffe26a', SHIRT_HI: '#fff3a6', SHIRT_SHADE: '#f0c644',
  BUTTON: '#fffdfb', SPARKLE: '#ff6b8b', SPARKLE_GOLD: '#ffd646',
});
export const KB_PAL = Object.freeze({ board: '#4e2c39', deck: '#ffd6e5', key: '#fffdfe', mod: '#ffa6c1', accent: '#f2385a', hit: '#ff7296' });
export const KITTY_ACTS = Object.freeze([
  { name: 'chin_rest', ms: 6400 },
  { name: 'bow_pat', ms: 5400 },
  { name: 'graceful_nap', ms: 9600 },
]);
const BASE = -0.18;
const P = KITTY_PAL;

function buildKitty(ctx) {
  const { kit, head, headShape, torso, outlineBody, outlineLimb, headHits, bodyHits, low } = ctx;
  const fur = kit.fillMat({ base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.85, bounceW: 0.32 });
  const ink = kit.flat(P.INK);

  // body: overalls over a yellow shirt, two buttons, feet and a round tail
  const bodyMat = kit.fillMat({
    base: P.OVERALL, shade: P.OVERALL_SHADE, bounce: P.OVERALL_HI, rim: 0.12,
    paint: { overalls: [P.SHIRT, P.SHIRT_SHADE, P.SHIRT_HI], darkTop: 0.12 },
  });
  const seg = low ? [26, 20] : [36, 26];
  const torsoPart = kit.stencilPart(torso, kit.bufferGeometry(buildTorsoGeometry(KITTY_TORSO, seg[0], seg[1])), bodyMat, outlineBody);
  bodyHits.push(torsoPart.fill);
  const button = kit.flat(P.BUTTON);
  for (const s of [-1, 1]) {
    kit.ellipsoid(torso, [0.048 * 1.2, 0.048 * 1.2, 0.048 * 0.56 * 1.2], ink, [s * 0.185, -0.02, 0.378]);
    kit.ellipsoid(torso, [0.048, 0.048, 0.048 * 0.56], button, [s * 0.185, -0.02, 0.39]);
  }
  const footGeo = kit.sphere(18, 14).clone().scale(0.155, 0.115, 0.185);
  kit.keep(footGeo);
  const feet = buildPlushFeet(ctx, { geometry: footGeo, at: [0.21, -0.37, 0.18], turn: 0.14, mat: fur });
  const tail = new THREE.Group();
  tail.position.set(0, -0.14, -0.4);
  torso.add(tail);
  const tailPart = kit.stencilPart(tail, kit.keep(kit.sphere(16, 12).clone().scale(0.125, 0.125, 0.125)), fur, outlineLimb);
  bodyHits.push(tailPart.fill);

  // face
  const updateEyes = buildPlushEyes(ctx, {
    yaw: 0.44, pitch: -0.078, lift: 0.005, radii: [0.066, 0.09, 0.034], strokeLift: 0.015,
    highlights: [{ r: 0.016, scale: [1, 1, 1], at: [0.014, 0.028, 0.032], gaze: 0.45 }],
    happy: { dx: 0.078, y0: -0.105, y1: -0.035, r: 0.0135 },
    shut: { dx: 0.074, y0: -0.06, y1: -0.102, r: 0.0125 },
    wink: { out: 0.076, in: 0.058, y0: -0.03, y1: -0.078, y2: -0.124, r: 0.013 },
  });
  const nose = kit.socket(headShape, head, 0, -0.13, 0.007);
  kit.ellipsoid(nose, [0.078, 0.052, 0.03], ink);
  kit.ellipsoid(nose, [0.067, 0.043, 0.036], kit.flat(P.NOSE), [0, 0, 0.003], 4);
  const whiskers = [];
  const turn = new THREE.Matrix4();
  for (const s of [-1, 1]) {
    for (const [x, y, z, ry, rz] of [[0.87, 0.025, 0.27, -0.26, 0.16], [0.91, -0.085, 0.29, -0.24, 0], [0.87, -0.195, 0.27, -0.26, -0.2]]) {
      turn.makeRotationFromEuler(new THREE.Euler(0, s * ry, s * rz)).setPosition(s * x, y, z);
      whiskers.push(new THREE.CapsuleGeometry(0.0125, 0.25, 3, 6).rotateZ(Math.PI / 2).applyMatrix4(turn));
    }
  }
  const whiskerMesh = new THREE.Mesh(kit.merge(whiskers), ink);
  whiskerMesh.renderOrder = 3;
  head.add(whiskerMesh);

  // the bow: two flared wings, two pleats and a knot, each outlined against the others
  const bow = new THREE.Group();
  bow.position.set(0.5, 0.5, 0.31);
  bow.rotation.set(-0.08, 0.16, -0.4);
  bow.scale.setScalar(1.04);
  head.add(bow);
  const swing = new THREE.Group();
  bow.add(swing);
  const wingGeo = kit.keep(new THREE.SphereGeometry(1, low ? 20 : 26, low ? 14 : 20));
  {
    const p = wingGeo.attributes.position;
    for (let i = 0; i < p.count; i += 1) {
      const x = p.getX(i);
      const flare = mix(0.7, 1.24, smooth(-0.6, 0.85, x));
      const plump = 1 + 0.14 * Math.cos((Math.PI / 2) * x);
      p.setXYZ(i, x * 0.22, p.getY(i) * 0.165 * flare, p.getZ(i) * 0.13 * plump);
    }
    wingGeo.computeVertexNormals();
  }
  const bowMat = (stencil, b = P.BOW, sh = P.BOW_SHADE, hi = P.BOW_HI) => kit.fillMat({ base: b, shade: sh, bounce: hi, stencil, rim: 0.1 });
  const bowMeshes = [];
  for (const s of [-1, 1]) {
    const w = kit.stencilPart(swing, wingGeo, bowMat(2), kit.outlineMat(0.023, P.INK, 2), 3);
    w.group.position.x = s * 0.2;
    w.group.rotation.y = -s * 0.12;
    if (s < 0) w.group.scale.x = -1;
    bowMeshes.push(w.fill);
  }
  for (const s of [-1, 1]) {
    const pl = kit.stencilPart(swing, kit.keep(kit.sphere(14, 10).clone().scale(0.078 * 0.84, 0.078 * 1.12, 0.078 * 0.98)), bowMat(4, P.BOW_PLEAT, P.BOW_SHADE, P.BOW), kit.outlineMat(0.02, P.INK, 4), 5);
    pl.group.position.set(s * 0.125, 0, 0.052);
    bowMeshes.push(pl.fill);
  }
  const knot = kit.stencilPart(swing, kit.keep(kit.sphere(16, 12).clone().scale(0.118 * 1.04, 0.118 * 0.98, 0.118 * 1.02)), bowMat(3), kit.outlineMat(0.02, P.INK, 3), 7);
  knot.group.position.set(0, 0, 0.074);
  bowMeshes.push(knot.fill);
  const dot = kit.ellipsoid(swing, [0.024 * 1.2, 0.024 * 0.72, 0.024 * 0.6], kit.flat(0xffffff, { transparent: true, opacity: 0.72 }), [-0.025, 0.042, 0.19], 9);
  dot.raycast = () => {};
  headHits.push(...bowMeshes);
  const spring = { a: -0.4, v: 0 };
  const out = [0, 0];

  return {
    onHeadwear(shown) {
      bow.visible = shown;
    },
    update(f) {
      const t = f.t;
      updateEyes(f);
      feet.update(f, 0.04, (side) => side * (0.21 - 0.018 * f.actSum));
      tail.rotation.y = tailWag(f, [0.45, 0.35, 0.55, 0.16, 0.08]);
      // the bow swings on a spring
      const u = f.act.kind === 'bow_pat' ? f.act.u : 0;
      let bounce = f.typing ? 0.06 * Math.sin(t / 100) : f.rhythm ? 0.12 * f.beat * f.side : 0.02 * Math.sin(t / 920);
      if (f.celebrating || f.petting) bounce += 0.11 * Math.sin(t / 95);
      bounce += 0.14 * f.W.bow_pat * Math.sin(6 * Math.PI * u) + (f.hopping ? 0.1 : 0) - 0.25 * f.tilt;
      damp(spring.a, spring.v, -0.4 + bounce, 11, f.dt, out);
      spring.a = out[0];
      spring.v = out[1];
      swing.rotation.z = spring.a + 0.4;
    },
    debug: () => ({ bow: bow.visible, bowAngle: spring.a }),
  };
}

export const HELLO_KITTY = Object.freeze({
  ...PLUSH_DEFAULTS,
  id: 'hellokitty',
  pal: P,
  kb: KB_PAL,
  legendInk: '#462833',
  mouse: { rim: 0x3b222a, skirt: '#ff9ec0', palm: '#ffe4ee', button: '#fffdfe', seam: '#8f3b58', ao: '#df799e', bezel: '#4e2c39', channel: '#321923', wheelRing: '#b81834', emblem: 'bow' },
  consts: {
    petScale: 0.98, petZ: -0.22, basePitch: BASE, armLen: 0.36, torsoAt: [0, 0.48, 0.02], headAt: [0, 1.2, 0.03],
    shoulder: [0.44, 0.6, 0.14], rest: [0.7, 0.44, 0.24], hover: [0.68, 0.52, 0.44], elbow: [0.52, 0.67, 0.8],
    stretch0: 1.18, outline: [0.023, 0.02], keyClamp: { inner: 0.3, outer: 0.3, yMin: 0.2 }, headPointY: KITTY_HEAD.ry + 0.16,
  },
  head: {
    shape: KITTY_HEAD, seg: [72, 52], segLow: [48, 36],
    material: {
      base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.88, bounceW: 0.28, rim: 0.14,
      spot: [0.52, -0.14, 0.6], spot2: [0.175, 0.105, 2.15], paint: { blush: [P.BLUSH, 0.24, 0.18] },
    },
  },
  arm: {
    shape: KITTY_ARM,
    material: { base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.85, bounceW: 0.32, paint: { sleeve: [P.SHIRT, P.SHIRT_SHADE] } },
  },
  build: buildKitty,
  sparkles: [
    { color: P.SPARKLE, outline: heartOutline(0.11), opacity: 0.92, at: [1.12, 0.42, 0.16], order: 4 },
    { color: P.SPARKLE_GOLD, outline: diamondOutline(0.088), opacity: 0.9, at: [-1.08, -0.22, 0.2], order: 4 },
  ],
  peek: {},
  anchor: {
    rx: 0.92, topY: 0.7, eyeY: -0.02, frontZ: 0.68, scale: 1.0,
    byType: { crown: { topY: 0.675, offsetX: 0, offsetZ: 0.03, rotZ: -0.05 }, headphones: { topY: 0.68, bandRx: 0.9, bandY: -0.04, cupRx: 0.91, cupY: -0.02, z: 0.04 } },
  },
  vfx: {
    options: {
      motif: 'sakura', scale: 0.98,
      palette: { zzzStroke: '#c93b6b', zzzTop: '#fff8fb', zzzMid: '#ffd1e3', zzzBot: '#ff8eb8', bubbleTint: '#ffc4dc', motifStroke: '#c93b6b', motifFillA: '#fff2f7', motifFillB: '#ff8db8' },
    },
    update: { x: 0.84, y: 0.52, halo: [1.14, 0.34], drift: [0.42, 0.56] },
  },
  acts: {
    list: [
      { name: 'chin_rest', ms: 6400, rate: [5.2, 12] },
      { name: 'bow_pat', ms: 5400, rate: [5.8, 12], when: ({ nativeShown }) => nativeShown },
      { name: 'graceful_nap', ms: 9600, rate: [4.2, 13] },
    ],
    timing: { acts: KITTY_ACTS, first: 5500, blocked: [6000, 10000], after: [6500, 11000], keyDelay: 6500 },
    env: [0.16, 0.84],
    nap: 'graceful_nap',
    napRest: [0.28, 0.85],
  },
  signature: {
    timing: { first: 2100, every: [5400, 10200], autoMs: 1200 },
    ret: 1050, poke: 1300, celebrate: 1500,
    heldBy: (f) => f.W.chin_rest > 0.45,
    allowed: (f) => f.napRest < 0.35,
  },
  hit: Object.freeze({ ellipses: [[278, 210, 136, 198]], rects: [[38, 362, 536, 502]] }),
  actBody: (f) => ({ lift: -0.055 * f.W.graceful_nap, z: 0.06 * f.W.graceful_nap, leanX: 0.05 * f.W.chin_rest + 0.14 * f.W.graceful_nap, leanZ: -0.03 * f.W.chin_rest + 0.03 * f.W.bow_pat + 0.04 * f.W.graceful_nap }),
  actHead: (f) => {
    const { chin_rest: c, bow_pat: b, graceful_nap: n } = f.W;
    return [
      0.08 * c - 0.08 * b + 0.05 * n,
      (BASE - 0.03) * c + (BASE - 0.04) * b + (BASE + 0.14) * n,
      (-0.15 + 0.03 * Math.sin(f.t / 820)) * c + (0.12 + 0.03 * Math.sin(f.t / 460)) * b + 0.18 * n,
    ];
  },
  actPaw: (side, f, out) => {
    const { chin_rest: c, bow_pat: b, graceful_nap: n } = f.W;
    const sum = c + b + n;
    if (sum < 1e-4) return null;
    const s = side === 'L' ? -1 : 1;
    const u = f.act.kind === 'bow_pat' ? f.act.u : 0;
    const bp = side === 'L' ? [-0.34, 0.46 + 0.01 * f.breath, 0.46] : [0.94 + 0.03 * Math.cos(6 * Math.PI * u), 1.18 + 0.06 * Math.sin(6 * Math.PI * u), 0.68];
    return out.set(
      (c * s * 0.5 + b * bp[0] + n * s * 0.22) / sum,
      (c * (1.02 + 0.016 * Math.sin(f.t / 680 + s)) + b * bp[1] + n * (0.42 + 0.012 * f.breath)) / sum,
      (c * 0.6 + b * bp[2] + n * 0.6) / sum,
    );
  },
  stretch: (f) => Math.max(mix(1.18, 1.72, f.peekAmt), mix(1.18, 2.15, f.W.bow_pat), mix(1.18, 1.92, f.W.chin_rest)),
  happy: (f) => f.petting || f.celebrating || f.W.bow_pat > 0.45,
  sparkleState: (f) => {
    const hot = f.signature || f.celebrating;
    return {
      boost: hot || f.petting || f.W.chin_rest > 0.2 || f.W.bow_pat > 0.2 ? 1 : 0.44,
      quiet: clamp(1 - Math.max(f.sleep, 0.85 * f.napRest), 0, 1),
      scale: [hot || f.W.chin_rest > 0.2 ? 1.25 : 0.88, hot || f.W.bow_pat > 0.2 ? 1.15 : 0.78],
      periods: [280, 320],
    };
  },
  effects: (f) => ({
    sleep: f.asleep ? 1 : f.napRest,
    snore: 0,
    mood: !f.asleep && f.napRest <= 0.25 ? clamp(f.W.chin_rest + f.W.bow_pat + (f.petting ? 0.85 : 0) + (f.celebrating ? 0.95 : 0), 0, 1) : 0,
  }),
  actAnimating: (f) => {
    const k = f.act.kind;
    return k === 'chin_rest' || k === 'bow_pat' || (k === 'graceful_nap' && (f.act.u < 0.2 || f.act.u > 0.8));
  },
});

export function createHelloKittyLive(canvas) {
  return createPlushLive(canvas, HELLO_KITTY);
}
