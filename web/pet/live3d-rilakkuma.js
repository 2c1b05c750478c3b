// The caramel bear: a wide round head with round ears (yellow inside) that wobble on springs, a
// flat cream muzzle with a dark nose and a 人-shaped mouth, a cream belly, a zipper with a ring
// pull down its back, two stubby standing legs and a small tail. Its signature is a right-eye
// wink. A configuration of the plush engine, differing from the kitten's where named here.

import * as THREE from '../vendor/three.module.js';
import { clamp, damp, mix } from './engine-kit.js';
import { smootherstep } from './controllers.js';
import { BEAR_ARM, BEAR_HEAD, BEAR_TORSO, buildTorsoGeometry, diamondOutline, heartOutline } from './plush-geometry.js';
import { headTarget } from './plush-acts.js';
import { PLUSH_DEFAULTS, buildPlushEyes, buildPlushFeet, createPlushLive, tailWag } from './plush-engine.js';

export const RILAKKUMA_PAL = Object.freeze({
  FUR: '#c6831a', FUR_SHADE: '#ad6b11', FUR_BOUNCE: '#df9f35', EAR_INNER: '#ffd829', EAR_INNER_SHADE: '#eebc16', CREAM: '#fffdf7',
  CREAM_SHADE: '#f2e9db', INK: '#56341c', FACE_INK: '#3f2312', BLUSH: '#f4a07e', SPARKLE: '#ffd829', HEART: '#f28b66',
});
export const RILAKKUMA_ACTS = Object.freeze([
  { name: 'belly_pat', ms: 6800 },
  { name: 'keyboard_nap', ms: 10200 },
  { name: 'side_lounge', ms: 11200 },
]);
const P = RILAKKUMA_PAL;
const BASE = -0.18;
const loungeRestOf = (W) => smootherstep(0.32, 0.88, W.side_lounge);

function buildBear(ctx) {
  const { kit, head, headShape, torso, outlineBody, headHits, bodyHits, low } = ctx;
  const furOpts = { base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.84, bounceW: 0.3, rim: 0.12, rimCol: [1, 0.96, 0.88], ink: P.INK };
  const fur = kit.fillMat(furOpts);
  const faceInk = kit.flat(P.FACE_INK);

  // body: cream belly in front, the zipper behind, standing legs and a small tail
  const bodyMat = kit.fillMat({
    ...furOpts, bounceW: 0.28, rim: 0.11,
    paint: { belly: [P.CREAM, P.CREAM_SHADE], darkTop: 0.11 },
  });
  const seg = low ? [26, 20] : [36, 26];
  const torsoPart = kit.stencilPart(torso, kit.bufferGeometry(buildTorsoGeometry(BEAR_TORSO, seg[0], seg[1])), bodyMat, outlineBody);
  bodyHits.push(torsoPart.fill);
  const legGeo = kit.keep(new THREE.CapsuleGeometry(0.145, 0.18, 6, low ? 10 : 14).scale(1.02, 1, 1.08));
  const legs = buildPlushFeet(ctx, { geometry: legGeo, at: [0.235, -0.38, 0.04], turn: 0.1, mat: fur });
  for (const l of legs.feet) l.g.rotation.x = 0.04;
  const tail = new THREE.Group();
  tail.position.set(0, -0.23, -0.39);
  torso.add(tail);
  const tailPart = kit.stencilPart(tail, kit.keep(kit.sphere(16, 12).clone().scale(0.105, 0.105, 0.105)), fur, ctx.outlineLimb);
  bodyHits.push(tailPart.fill);

  // round ears with a yellow inner disc, wobbling on springs
  const earGeo = kit.keep(new THREE.SphereGeometry(1, low ? 18 : 26, low ? 14 : 20).scale(0.255, 0.245, 0.145));
  const ears = [-1, 1].map((side) => {
    const mat = kit.fillMat({ ...furOpts, spot: [side, 0, 0], paint: { earRound: [P.EAR_INNER, P.EAR_INNER_SHADE] } });
    const part = kit.stencilPart(head, earGeo, mat, outlineBody);
    part.group.position.set(side * 0.62, 0.5, -0.02);
    part.group.rotation.set(0.05, -side * 0.12, -side * 0.22);
    headHits.push(part.fill);
    return { side, g: part.group, a: -side * 0.22, v: 0 };
  });

  // face: eyes, nose and the 人 mouth on the flat muzzle
  const updateEyes = buildPlushEyes(ctx, {
    yaw: 0.4, pitch: -0.075, lift: 0.005, radii: [0.064, 0.068, 0.032], strokeLift: 0.015,
    highlights: [{ r: 0.013, scale: [1, 1, 1], at: [0.012, 0.02, 0.03], gaze: 0.45 }],
    happy: { dx: 0.074, y0: -0.1, y1: -0.035, r: 0.0135 },
    shut: { dx: 0.07, y0: -0.06, y1: -0.1, r: 0.0125 },
    wink: { out: 0.072, in: 0.054, y0: -0.032, y1: -0.076, y2: -0.12, r: 0.013 },
  });
  kit.ellipsoid(kit.socket(headShape, head, 0, -0.21, 0.007), [0.068, 0.048, 0.028], faceInk);
  kit.headStrokes(headShape, head, [
    [[0, -0.228, 0.008], [0, -0.292, 0.008]],
    ...[-1, 1].map((s) => [[0, -0.292, 0.008], [s * 0.052, -0.324, 0.008], [s * 0.112, -0.358, 0.008]]),
  ], 0.0135, faceInk);
  const out = [0, 0];

  return {
    onPoke() {
      for (const e of ears) e.v -= e.side * 1.4;
    },
    update(f) {
      const t = f.t;
      const lr = loungeRestOf(f.W);
      const belly = f.W.belly_pat;
      updateEyes(f);
      legs.update(f, 0.04, (s) => s * (0.235 - 0.018 * f.actSum) + (s < 0 ? 0.09 : -0.04) * lr, (ft) => (ft.s < 0 ? 0.02 : 0.05) * lr);
      for (const l of legs.feet) {
        l.g.position.z = 0.04 + (l.s < 0 ? 0.08 : 0.02) * lr;
        l.g.rotation.z += (l.s < 0 ? 0.34 : 0.26) * lr;
        l.g.rotation.x = 0.04 - 0.14 * belly + (l.s < 0 ? -0.18 : -0.06) * lr;
      }
      tail.rotation.y = tailWag(f, [0.35, 0.28, 0.42, 0.14, 0.06], 720);
      for (const e of ears) {
        const s = e.side;
        const goal = -s * 0.22 + (f.typing ? 0.035 * Math.sin(t / 110 + s) : 0) + 0.05 * belly * Math.sin(t / 460 + s) + (f.hopping ? s * 0.06 : 0) - 0.25 * f.tilt;
        damp(e.a, e.v, goal, 12, f.dt, out);
        [e.a, e.v] = out;
        e.g.rotation.z = e.a;
      }
    },
    moving: () => ears.some((e) => Math.abs(e.v) > 0.02),
    debug: () => ({
      ears: ears.map((e) => ({ angle: e.a, velocity: e.v })),
      legY: legs.feet.map((l) => l.g.getWorldPosition(new THREE.Vector3()).y),
    }),
  };
}

export const RILAKKUMA = Object.freeze({
  ...PLUSH_DEFAULTS,
  id: 'rilakkuma',
  pal: P,
  kb: Object.freeze({ board: '#56341c', deck: '#fbe192', key: '#fffdf6', mod: '#e8b878', accent: '#f5a623', hit: '#ff9b6a' }),
  legendInk: '#4e2e18',
  mouse: { rim: 0x56341c, skirt: '#f5c768', palm: '#f7d8a8', button: '#fffdf6', seam: '#784926', ao: '#c98b44', bezel: '#56341c', channel: '#3b2210', wheelRing: '#bf760d', emblem: 'bear' },
  consts: {
    petScale: 0.98, petZ: -0.22, basePitch: BASE, armLen: 0.37, torsoAt: [0, 0.62, 0.02], headAt: [0, 1.28, 0.03],
    shoulder: [0.44, 0.72, 0.14], rest: [0.66, 0.48, 0.22], hover: [0.66, 0.58, 0.44], elbow: [0.51, 0.7, 0.76],
    stretch0: 1.16, outline: [0.024, 0.021], keyClamp: { inner: 0.28, outer: 0.3, yMin: 0.22 }, headPointY: BEAR_HEAD.ry + 0.16,
  },
  head: {
    shape: BEAR_HEAD, seg: [64, 46], segLow: [44, 32],
    material: {
      base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.86, bounceW: 0.28, rim: 0.11, rimCol: [1, 0.96, 0.88],
      spot: [0.52, -0.15, 0.2], spot2: [0.16, 0.095, 2.2],
      paint: { blush: [P.BLUSH, 0.24, 0.2], muzzle: [P.CREAM, P.CREAM_SHADE] },
    },
  },
  arm: {
    shape: BEAR_ARM,
    material: { base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.84, bounceW: 0.3, rim: 0.1, rimCol: [1, 0.96, 0.88], ink: P.INK, paint: { pawEdge: [0.18, 0.86] } },
  },
  build: buildBear,
  sparkles: [
    { color: P.HEART, outline: heartOutline(0.105), opacity: 0.9, at: [1.08, 0.42, 0.16], order: 4 },
    { color: P.SPARKLE, outline: diamondOutline(0.088), opacity: 0.9, at: [-1.04, -0.2, 0.2], order: 4 },
  ],
  peek: { basePoke: 0.22, upperGripY: 0.76, lowerGripY: 0.5, gripInsetLower: 0.74, waveOutX: 1.46, waveY: 1.16, maxReach: 0.64 },
  anchor: { rx: BEAR_HEAD.rx, topY: BEAR_HEAD.ry + 0.04, eyeY: -0.02, frontZ: 0.68, scale: 1.0 },
  vfx: {
    options: {
      motif: 'honey', scale: 1.0, snoreEnabled: true, snoreOffset: new THREE.Vector3(0.12, -0.18, 0.82), snoreScale: 0.15,
      palette: {
        zzzStroke: '#7a4212', zzzTop: '#fffef4', zzzMid: '#ffe694', zzzBot: '#f4b63d', bubbleTint: '#ffdf99', motifStroke: '#7a4212',
        motifFillA: '#fff8cc', motifFillB: '#f5aa28', snoreTint: [0.84, 0.94, 1.0],
      },
    },
    update: { x: 0.78, y: 0.54, halo: [1.08, 0.34], drift: [0.44, 0.56] },
  },
  acts: {
    list: [
      { name: 'belly_pat', ms: 6800, rate: [5.2, 12] },
      { name: 'keyboard_nap', ms: 10200, rate: [4.0, 13] },
      { name: 'side_lounge', ms: 11200, rate: [3.8, 13] },
    ],
    timing: { acts: RILAKKUMA_ACTS, first: 5200, blocked: [5600, 9800], after: [6000, 10500], keyDelay: 6200 },
    env: [0.16, 0.84],
    nap: 'keyboard_nap',
    napRest: [0.28, 0.85],
  },
  restOf: (W, napRest) => Math.max(napRest, loungeRestOf(W)),
  signature: {
    timing: { first: 2600, every: [5600, 10400], autoMs: 1150 },
    ret: 1050, poke: 1250, celebrate: 1450,
    heldBy: () => false,
    allowed: (f) => f.napRest < 0.35 && loungeRestOf(f.W) < 0.35,
  },
  hit: Object.freeze({ ellipses: [[278, 210, 136, 198]], rects: [[38, 362, 536, 502]] }),
  hitFiltersVisibility: false,
  blink: { first: 3400, every: [2900, 5800] },
  shift: { ...PLUSH_DEFAULTS.shift, mouseX: -0.86 },
  breath: [1.75, 0.9],
  raise: { x: 0.84, y: 0.92, pointerY: 0.64 },
  gaze: { follow: [0.018, 0.018], look: [0.01, 0.008] },
  headTarget: (f) => {
    if (f.asleep) return [0, -0.06, 0.1];
    const r = headTarget(f, BASE);
    const before = f.shielding || f.shield > 0.08 || f.celebrating || f.petting || f.rhythm || f.looking || f.aiWaiting || f.peekDir || f.following;
    if (!before && f.signature) return [0.05, BASE - 0.04, -0.07];
    if (!before && !f.mousing) return [0.04 * Math.sin(f.t / 2700), BASE, 0.025 * Math.sin(f.t / 3400)];
    return r;
  },
  headAt: (f) => [0, 1.28 - 0.08 * f.napRest, 0.03 + 0.06 * f.napRest],
  actShift: (f) => ({ x: -0.18 * f.W.side_lounge, z: -0.02 * f.W.side_lounge }),
  actBody: (f) => {
    const { belly_pat: b, keyboard_nap: n, side_lounge: l } = f.W;
    return {
      lift: -0.025 * b - 0.065 * n - 0.045 * l,
      z: 0.06 * n,
      leanX: -0.1 * b + 0.2 * n + 0.04 * l,
      leanZ: 0.03 * Math.sin(f.t / 760) * b + 0.04 * n - 0.46 * loungeRestOf(f.W),
    };
  },
  actHead: (f) => {
    const { belly_pat: b, keyboard_nap: n, side_lounge: l } = f.W;
    return [
      0.08 * Math.sin(f.t / 1200) * b + 0.06 * n - 0.06 * l,
      (BASE - 0.05) * b + (BASE + 0.18) * n + (BASE + 0.06) * l,
      0.08 * Math.sin(f.t / 920) * b + 0.22 * n + 0.14 * l,
    ];
  },
  actPaw: (side, f, out) => {
    const { belly_pat: b, keyboard_nap: n, side_lounge: l } = f.W;
    const sum = b + n + l;
    if (sum < 1e-4) return null;
    const s = side === 'L' ? -1 : 1;
    const pat = Math.max(0, Math.sin(f.t / 220 + (side === 'L' ? 0 : Math.PI)));
    const lp = side === 'R' ? [0.72, 0.96, 0.6] : [-0.18, 0.56 + 0.015 * f.breath, 0.5];
    return out.set(
      (b * s * (0.24 + 0.05 * (1 - pat)) + n * s * 0.22 + l * lp[0]) / sum,
      (b * (0.56 + 0.06 * pat) + n * (0.46 + 0.012 * f.breath) + l * lp[1]) / sum,
      (b * (0.44 + 0.05 * pat) + n * 0.62 + l * lp[2]) / sum,
    );
  },
  stretch: (f) => Math.max(mix(1.16, 1.72, f.peekAmt), mix(1.16, 1.88, f.W.side_lounge)),
  happy: (f) => f.petting || f.celebrating || f.W.belly_pat > 0.45,
  sparkleState: (f) => {
    const hot = f.signature || f.celebrating || f.W.belly_pat > 0.2;
    const lr = loungeRestOf(f.W);
    return {
      boost: hot || f.petting ? 1 : 0.42,
      quiet: clamp(1 - Math.max(f.sleep, 0.88 * f.napRest, 0.88 * lr), 0, 1),
      scale: [hot ? 1.22 : 0.86, hot ? 1.12 : 0.78],
      periods: [290, 330],
    };
  },
  effects: (f) => {
    const sleep = f.asleep ? 1 : clamp(f.napRest + loungeRestOf(f.W), 0, 1);
    return { sleep, snore: sleep, mood: sleep <= 0.25 ? clamp(f.W.belly_pat + (f.petting ? 0.85 : 0) + (f.celebrating ? 0.95 : 0), 0, 1) : 0 };
  },
  actAnimating: (f) => {
    const { kind, u } = f.act;
    return kind === 'belly_pat' || ((kind === 'keyboard_nap' || kind === 'side_lounge') && (u < 0.22 || u > 0.78));
  },
});

export function createRilakkumaLive(canvas) {
  return createPlushLive(canvas, RILAKKUMA);
}
