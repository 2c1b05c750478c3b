// The cream bunny with a soft mochi head, two long ears that bend, flop and droop, big glossy
// eyes, slanted blush strokes and an ω mouth that is usually open; no clothes. Its signature is
// the yaha: the right eye winks, the right ear flops over and the mouth opens wide. A
// configuration of the plush engine, differing from the kitten's where named here.

import * as THREE from '../vendor/three.module.js';
import { clamp, damp, mix } from './engine-kit.js';
import { MOCHI_ARM, MOCHI_HEAD, MOCHI_TORSO, buildTorsoGeometry, buildUsagiEarGeometry, diamondOutline } from './plush-geometry.js';
import { headTarget } from './plush-acts.js';
import { PLUSH_DEFAULTS, buildPlushEyes, buildPlushFeet, createPlushLive } from './plush-engine.js';

export const USAGI_PAL = Object.freeze({
  FUR: '#fff4c9', FUR_SHADE: '#fae7b0', FUR_BOUNCE: '#fff7dc', EAR_INNER: '#fbc2c8', INK: '#382419', EYE_INK: '#221611',
  BLUSH: '#f9a9b7', MOUTH_DARK: '#4a2520', MOUTH_PINK: '#f5929a', TAIL: '#fffcf0', SPARKLE: '#f29990',
});
export const USAGI_ACTS = Object.freeze([
  { name: 'yaha_groove', ms: 5600 },
  { name: 'sneaky_peek', ms: 6200 },
  { name: 'goofy_nap', ms: 9600 },
]);
const P = USAGI_PAL;
const BASE = -0.22;
const BEAT = 155;
const CHEER_UP = Object.freeze([0.98, 0.78, 0.4]);

function buildUsagi(ctx) {
  const { kit, head, headShape, torso, upper, outlineBody, outlineLimb, headHits, bodyHits, low } = ctx;
  const furOpts = { base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.85, bounceW: 0.35, rim: 0.12, rimCol: [1, 0.992, 0.95], ink: P.INK };
  const fur = kit.fillMat(furOpts);
  const ink = kit.flat(P.INK);

  // body: a round torso merged into the head by a neck bridge, feet and a big round tail
  const seg = low ? [26, 20] : [36, 28];
  const torsoPart = kit.stencilPart(torso, kit.bufferGeometry(buildTorsoGeometry(MOCHI_TORSO, seg[0], seg[1])), fur, outlineBody);
  bodyHits.push(torsoPart.fill);
  const neck = new THREE.Mesh(kit.keep(kit.sphere(24, 16).clone().scale(0.64 * 1.06, 0.64 * 0.52, 0.64 * 0.82)), fur);
  neck.position.set(0, 0.88, 0.01);
  neck.renderOrder = 1;
  upper.add(neck);
  bodyHits.push(neck);
  const footGeo = kit.keep(kit.sphere(18, 14).clone().scale(0.115, 0.09, 0.14));
  const feet = buildPlushFeet(ctx, { geometry: footGeo, at: [0.2, -0.49, 0.14], turn: 0.18, mat: fur });
  const tailMat = kit.fillMat({ ...furOpts, base: P.TAIL, bounce: P.TAIL, shade: P.FUR });
  const tailPart = kit.stencilPart(upper, kit.keep(kit.sphere(16, 12).clone().scale(0.19, 0.19, 0.19)), tailMat, outlineLimb);
  tailPart.group.position.set(0, 0.3, -0.5);
  bodyHits.push(tailPart.fill);

  // ears: long capsules that bend sideways in the vertex program
  const earData = buildUsagiEarGeometry(low ? 18 : 24, low ? 22 : 28);
  const earGeo = kit.bufferGeometry(earData, { along: [earData.along, 1] });
  const ears = [-1, 1].map((side) => {
    const fill = kit.fillMat({ ...furOpts, bend: true, paint: { earLong: P.EAR_INNER } });
    const line = kit.outlineMat(0.025, P.INK, 1, { along: true, bend: true });
    fill.uniforms.uSide.value = side;
    line.uniforms.uSide.value = side;
    const part = kit.stencilPart(head, earGeo, fill, line);
    part.group.position.set(side * 0.155, 0.5, -0.02);
    part.group.rotation.set(0.04, 0, -side * 0.125);
    headHits.push(part.fill);
    return { side, g: part.group, fill, line, angle: -side * 0.125, av: 0, bend: 0, bv: 0 };
  });

  // face: brows, eyes with two highlights, blush strokes, the ω mouth and the open mouth
  const brows = new THREE.Group();
  head.add(brows);
  brows.add(kit.headStrokes(headShape, head, [-1, 1].map((s) => [[0.16, 0.36], [0.31, 0.4], [0.46, 0.3], [0.54, 0.15]].map(([y, p]) => [s * y, p, 0.006])), 0.012, ink));
  const updateEyes = buildPlushEyes(ctx, {
    yaw: 0.28, pitch: 0.075, lift: 0.008, radii: [0.084, 0.092, 0.042], strokeLift: 0.012,
    highlights: [
      { r: 0.029, scale: [1.08, 0.92, 0.55], at: [-0.012, 0.029, 0.037], gaze: 0.55 },
      { r: 0.015, scale: [1.65, 0.55, 0.5], at: [0, -0.042, 0.036], gaze: 0.35 },
    ],
    happy: { dx: 0.092, y0: 0.045, y1: 0.118, r: 0.0145 },
    shut: { dx: 0.088, y0: 0.085, y1: 0.04, r: 0.0135 },
    wink: { out: 0.09, in: 0.07, y0: 0.122, y1: 0.075, y2: 0.028, r: 0.0145 },
  });
  const blush = [];
  for (const s of [-1, 1]) {
    for (const k of [-1.5, -0.5, 0.5, 1.5]) {
      const yaw = s * 0.56 + k * 0.042;
      blush.push([[yaw - 0.016, -0.075, 0.008], [yaw + 0.02, -0.012, 0.008]]);
    }
  }
  kit.headStrokes(headShape, head, blush, 0.0105, ink, { caps: false, segs: 4 });
  kit.headStrokes(headShape, head, [-1, 1].map((s) => [[-0.115 * s, -0.015, 0.01], [-0.055 * s, -0.068, 0.01], [0, -0.008, 0.01]]), 0.0135, ink);
  const mouthSock = kit.socket(headShape, head, 0, -0.042, 0.012);
  const mouth = new THREE.Group();
  mouthSock.add(mouth);
  const uShape = () => {
    const sh = new THREE.Shape();
    sh.moveTo(-0.064, 0);
    sh.bezierCurveTo(-0.066, -0.09, -0.042, -0.145, 0, -0.145);
    sh.bezierCurveTo(0.042, -0.145, 0.066, -0.09, 0.064, 0);
    sh.lineTo(-0.064, 0);
    return sh;
  };
  const dark = new THREE.Mesh(kit.keep(new THREE.ShapeGeometry(uShape(), 12)), kit.flat(P.MOUTH_DARK));
  dark.renderOrder = 3;
  const tongue = new THREE.Mesh(kit.keep(new THREE.ShapeGeometry(uShape(), 12)), kit.flat(P.MOUTH_PINK));
  tongue.scale.set(0.84, 0.72, 1);
  tongue.position.set(0, -0.036, 0.002);
  tongue.renderOrder = 4;
  const rimPts = uShape().getPoints(12).map((p) => new THREE.Vector3(p.x, p.y, 0.003));
  const rim = new THREE.Mesh(kit.keep(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(rimPts.slice(0, -1)), 24, 0.011, 6, false)), ink);
  rim.renderOrder = 4;
  mouth.add(dark, tongue, rim);
  const smile = kit.headTube(headShape, head, [[-0.038, -0.225, 0.01], [0, -0.24, 0.01], [0.038, -0.225, 0.01]], 0.008, ink);
  const st = { open: 0.56, flop: 0, brow: 0 };
  const out = [0, 0];

  return {
    onPoke() {},
    update(f) {
      const t = f.t;
      const { yaha_groove: groove, sneaky_peek: sneak } = f.W;
      const yaha = f.signature;
      const dt = f.dt;
      const ease = (k) => 1 - Math.exp(-dt * k);
      updateEyes(f);
      feet.update(f, 0.12, undefined, (ft) => 0.055 * groove * Math.max(0, Math.sin(t / BEAT + ft.i * Math.PI)));
      // mouth and brows
      const openGoal = f.asleep || f.napRest > 0.4 ? 0 : sneak > 0.35 ? 0.14 : yaha || f.celebrating || f.petting ? 0.96 : f.typing ? 0.72 : 0.56;
      st.open += (openGoal - st.open) * ease(12);
      mouth.visible = st.open > 0.08;
      mouth.scale.set(mix(0.72, 1, st.open), Math.max(0.01, st.open), 1);
      smile.visible = st.open > 0.25;
      let browGoal = 0;
      if (yaha || f.celebrating || groove > 0.2) browGoal = 0.014;
      else if (sneak > 0.2) browGoal = 0.008;
      else if (f.following && f.pdy < -0.5 && !f.shielding) browGoal = 0.01;
      if (f.petting) browGoal -= 0.005;
      st.brow += (browGoal - st.brow) * ease(10);
      brows.scale.setScalar(1 + st.brow * 1.4);
      // ears
      st.flop += ((yaha || f.celebrating ? 0.92 : f.petting ? 0.46 : 0) - st.flop) * ease(12);
      const napEar = Math.max(f.sleep, f.napRest);
      for (const e of ears) {
        const s = e.side;
        const right = s > 0;
        const wave = groove * Math.max(0, Math.sin(t / BEAT + (right ? 0 : Math.PI)));
        const relax = (0.22 * napEar + 0.12 * f.pet + 0.12 * f.shield) * -s;
        const angleGoal = -s * 0.125 + relax + (f.celebrating ? 0.11 * Math.sin(t / 85 + s) : 0) +
          (f.typing ? 0.045 * Math.sin(t / 110 + 1.4 * s) : 0.09 * s * f.beat) + (right ? -0.3 : -0.14) * st.flop +
          0.12 * f.earKick * s + 0.06 * sneak * Math.sin(t / 220 + 1.5 * s) - s * 0.18 * wave;
        const flopBend = st.flop * (right ? 0.96 : 0.16);
        const bendGoal = sneak > 0.2 ? mix(flopBend, 0, sneak) : Math.max(flopBend, 1.02 * wave, 0.68 * napEar);
        damp(e.angle, e.av, angleGoal, 11, dt, out);
        [e.angle, e.av] = out;
        damp(e.bend, e.bv, bendGoal, 10, dt, out);
        [e.bend, e.bv] = out;
        e.g.rotation.z = e.angle - 0.12 * f.tilt;
        e.g.rotation.x = 0.04 + 0.24 * napEar + (f.typing ? 0.04 : 0) - 0.06 * sneak;
        e.fill.uniforms.uBend.value = e.bend;
        e.line.uniforms.uBend.value = e.bend;
      }
    },
    moving: () => ears.some((e) => Math.abs(e.av) > 0.02 || Math.abs(e.bv) > 0.02),
    debug: () => ({ open: st.open, flop: st.flop, ears: ears.map((e) => ({ angle: e.angle, bend: e.bend })) }),
  };
}

export const USAGI = Object.freeze({
  ...PLUSH_DEFAULTS,
  id: 'usagi',
  pal: P,
  kb: Object.freeze({ board: '#5e3a26', deck: '#8ec6ea', key: '#fffbf0', mod: '#fbcac4', accent: '#fed564', hit: '#ff9b8a' }),
  legendInk: '#4a2b18',
  mouse: { rim: 0x382419, skirt: '#8ec6ea', palm: '#fff0ba', button: '#fffbf0', seam: '#7a5036', ao: '#d9b060', bezel: '#5e3a26', channel: '#3b2316', wheelRing: '#d89d22', emblem: 'usagi' },
  consts: {
    petScale: 1.02, petZ: -0.2, basePitch: BASE, armLen: 0.38, torsoAt: [0, 0.56, 0], headAt: [0, 1.14, 0.02],
    shoulder: [0.55, 0.64, 0.16], rest: [0.86, 0.5, 0.26], hover: [0.8, 0.6, 0.44], elbow: [0.51, 0.66, 0.82],
    stretch0: 1.14, outline: [0.026, 0.023], keyClamp: { inner: 0.42, outer: 0.28, yMin: 0.24 }, headPointY: MOCHI_HEAD.ry + 0.22,
  },
  head: {
    shape: MOCHI_HEAD, seg: [52, 38], segLow: [34, 26],
    material: {
      base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.85, bounceW: 0.35, rim: 0.12, rimCol: [1, 0.992, 0.95],
      spot: [0.46, -0.025, 0.88], spot2: [0.145, 0.085, 0], paint: { blush: [P.BLUSH, 0.28, 0.16] },
    },
  },
  arm: {
    shape: MOCHI_ARM,
    material: { base: P.FUR, shade: P.FUR_SHADE, bounce: P.FUR_BOUNCE, litW: 0.85, bounceW: 0.35, rim: 0.12, ink: P.INK, paint: { pawEdge: [0.22, 0.88] } },
  },
  build: buildUsagi,
  sparkles: [
    { color: P.SPARKLE, outline: diamondOutline(0.115, 0.14), opacity: 0.9, at: [1.02, 0.48, 0.14], order: 3 },
    { color: P.SPARKLE, outline: diamondOutline(0.085, 0.14), opacity: 0.9, at: [-0.98, -0.22, 0.18], order: 3 },
  ],
  peek: { basePoke: 0.16, upperGripY: 0.7, lowerGripY: 0.46, gripInsetLower: 0.78, waveOutX: 1.48, waveY: 1.08, maxReach: 0.64 },
  anchor: { rx: MOCHI_HEAD.rx, topY: MOCHI_HEAD.ry + 0.04, eyeY: 0.05, frontZ: 0.68, scale: 1.0 },
  vfx: {
    options: {
      motif: 'yaha', scale: 1.02, snoreEnabled: true, snoreOffset: new THREE.Vector3(0.12, -0.05, 0.83), snoreScale: 0.16,
      palette: {
        zzzStroke: '#9c5624', zzzTop: '#fffef4', zzzMid: '#ffe18d', zzzBot: '#ffa66b', bubbleTint: '#ffdbb5', motifStroke: '#9c5624',
        motifFillA: '#fff8c4', motifFillB: '#ffad73', snoreTint: [0.84, 0.94, 1.0],
      },
    },
    update: { x: 0.78, y: 0.56, halo: [1.08, 0.36], drift: [0.44, 0.54] },
  },
  acts: {
    list: [
      { name: 'yaha_groove', ms: 5600, rate: [7.0, 13] },
      { name: 'sneaky_peek', ms: 6200, rate: [6.2, 13] },
      { name: 'goofy_nap', ms: 9600, rate: [4.2, 13] },
    ],
    timing: { acts: USAGI_ACTS, first: 4800, blocked: [5000, 8800], after: [5400, 9400], keyDelay: 5600 },
    env: [0.14, 0.86],
    nap: 'goofy_nap',
    napRest: [0.26, 0.84],
  },
  signature: {
    timing: { first: 1800, every: [5200, 10000], autoMs: 1300 },
    ret: 1050, poke: 1350, celebrate: 1500,
    autoWhen: (f) => f.napRest < 0.3 && f.W.sneaky_peek < 0.3,
    heldBy: (f) => f.W.yaha_groove > 0.35,
    allowed: (f) => f.napRest < 0.35 && f.W.sneaky_peek < 0.35,
  },
  hit: Object.freeze({ ellipses: [[278, 206, 126, 204]], rects: [[38, 362, 536, 502]] }),
  shift: { ...PLUSH_DEFAULTS.shift, bothX: -0.74, bothRange: [-0.94, 0.24], mouseX: -0.82, hoverGain: 0.45, hoverMax: 0.55 },
  breath: [1.95, 0.95],
  hopHeight: 0.4,
  breathScale: [0.014, 0.016, 0.018],
  bounce: [0.045, 0.042],
  lean: { typing: 0.1, mousing: 0.11, asleep: 0.08, yGain: 0.22, actDamp: 0.8, rock: 0.055 },
  earKickTilt: false,
  strikeArc: [0.26, 0.1],
  raise: { x: 0.86, y: 0.86, pointerY: 0.6 },
  gaze: { follow: [0.024, 0.026], look: [0.015, 0.012] },
  headTarget: (f) => {
    if (f.asleep) return [0, 0.2, 0.12];
    const r = headTarget({ ...f, signature: false }, BASE);
    const plain = !(f.shielding || f.shield > 0.08 || f.celebrating || f.petting || f.rhythm || f.looking || f.aiWaiting || f.peekDir || f.following);
    if (f.signature && plain) return [0.07, BASE - 0.05, -0.08];
    if (f.following && !(f.shielding || f.shield > 0.08 || f.celebrating || f.petting || f.rhythm || f.looking || f.aiWaiting)) {
      r[1] = BASE + 0.44 * Math.tanh(0.36 * f.pdy);
      if (f.signature) r[2] -= 0.05;
    }
    return r;
  },
  headAt: () => USAGI.consts.headAt,
  // peering over the keyboard the eyes scan with the head
  gazeDrift: (f) => {
    const s = f.W.sneaky_peek;
    if (s <= 0.25 || f.following || f.looking) return null;
    return [0.022 * s * Math.sin(2.2 * Math.PI * (f.act.kind === 'sneaky_peek' ? f.act.u : 0)), 0.008];
  },
  // with the keyboard away and no typing rhythm, a yaha throws both arms up
  cheerPaws: (f) => (!f.shown && !f.rhythm && f.signature ? CHEER_UP : null),
  actShift: (f) => ({ x: 0.08 * Math.sin(f.t / BEAT) * f.W.yaha_groove, z: 0 }),
  actBody: (f) => {
    const { yaha_groove: g, sneaky_peek: s, goofy_nap: n } = f.W;
    return {
      lift: 0.12 * Math.abs(Math.sin(f.t / BEAT)) * g - 0.18 * s - 0.06 * n,
      z: 0.05 * s + 0.04 * n,
      leanX: 0.12 * s + 0.16 * n,
      leanZ: 0.14 * g * Math.sin(f.t / BEAT) + 0.05 * n,
    };
  },
  actHead: (f) => {
    const { yaha_groove: g, sneaky_peek: s, goofy_nap: n } = f.W;
    const sw = Math.sin(f.t / BEAT);
    const scan = Math.sin(2.2 * Math.PI * (f.act.kind === 'sneaky_peek' ? f.act.u : 0));
    return [
      0.16 * sw * g + 0.34 * scan * s + 0.06 * n,
      (BASE - 0.05 + 0.08 * Math.abs(sw)) * g + (BASE + 0.04) * s + (BASE + 0.3) * n,
      0.14 * sw * g - 0.09 * scan * s + 0.15 * n,
    ];
  },
  actPaw: (side, f, out) => {
    const { yaha_groove: g, sneaky_peek: s, goofy_nap: n } = f.W;
    const sum = g + s + n;
    if (sum < 1e-4) return null;
    const sd = side === 'L' ? -1 : 1;
    const pump = Math.sin(f.t / BEAT + (side === 'L' ? 0 : Math.PI));
    return out.set(
      (g * sd * (0.86 + 0.08 * pump) + s * sd * 0.54 + n * sd * 0.44) / sum,
      (g * (0.78 + 0.16 * pump) + s * 0.62 + n * (0.46 + 0.012 * f.breath)) / sum,
      (g * (0.3 + 0.08 * Math.abs(pump)) + s * 0.56 + n * 0.52) / sum,
    );
  },
  stretch: (f) => Math.max(mix(1.14, 1.68, f.peekAmt), mix(1.14, 1.56, f.W.yaha_groove)),
  happy: (f) => f.petting || f.celebrating,
  sparkleState: (f) => {
    const hot = f.signature || f.celebrating || f.W.yaha_groove > 0.2;
    return {
      boost: hot || f.petting ? 1 : 0.38,
      quiet: clamp(1 - Math.max(f.sleep, 0.9 * f.napRest), 0, 1),
      scale: [hot ? 1.25 : 0.85, hot ? 1.15 : 0.75],
      periods: [280, 320],
    };
  },
  effects: (f) => {
    const sleep = f.asleep ? 1 : f.napRest;
    return { sleep, snore: sleep, mood: clamp(f.W.yaha_groove + (f.petting ? 0.85 : 0) + (f.celebrating ? 0.95 : 0), 0, 1) };
  },
  actAnimating: (f) => {
    const k = f.act.kind;
    return k === 'yaha_groove' || k === 'sneaky_peek' || (k === 'goofy_nap' && (f.act.u < 0.2 || f.act.u > 0.8));
  },
});

export function createUsagiLive(canvas) {
  return createPlushLive(canvas, USAGI);
}
