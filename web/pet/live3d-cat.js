// The black cat character engine: a flat-coloured black cat with white socks and amber eyes,
// sitting behind a cream keyboard with its mouse on the left. The upper body leans by a hand-set
// shear, the front legs are soft tubes laid out to their paws every frame, and the face is made of
// flat patches laid on the head.

import * as THREE from '../vendor/three.module.js';
import { chooseTier, createEngineRenderer, clamp, ease, mix, createPicker, createAiCues, disposeEngine, showBothSides, canvasCssSize, keepCanvasFitted } from './engine-kit.js';
import { createKeyBadgeLayer } from './key-badge-layer.js';
import {
  createEdgePeekController,
  createIpVfxController,
  createKeyboardReveal,
  createThemeController,
  smootherstep,
  stageView,
  syncWebGLViewSize,
  themeKit,
} from './controllers.js';
import { ACCENT_LABELS, MOD_LABELS, createDesk } from './desk-kit.js';
import { fillPatch, makePatch, makeTube, onHead, profile, shapeTube, surface } from './figure-kit.js';
import {
  CAT_GEO,
  createCatActs,
  eyeLayout,
  legCoreRadius,
  legLayout,
  legRimRadius,
  quadratic,
  tailCurve,
  tailKey,
  tailPoints,
  tailRadius,
  torsoPoint,
} from './cat-rig.js';

export const CAT_PAL = Object.freeze({
  FUR: 0x141414,
  LINE: 0x8b8f86,
  SOCK: 0xf8f6ef,
  EYE: 0xe2b93b,
  PUPIL: 0x0b0b0b,
  WHISKER: 0xf1eee2,
  KEY: 0xfbfbf3,
  KEY_MOD: 0xe4dfd0,
  KEY_ACCENT: 0xf2b25c,
  KEY_HIT: 0xb9d36b,
  BOARD: 0x22231f,
  GLINT: 0xfff8e8,
  SHIELD_LEG: 0x30302e,
});

const UNIT = 0.214;
const Z0 = 0.48;
const DESK_DX = 0.3;
const KEY_TOP = 0.11;
const CAT_SCALE = 1.1;
const CAT_Z = -0.62;
const RISE = 34;
const FALL = 48;
const STRIKE = RISE + FALL;
const G = CAT_GEO;
const HEAD_R = G.HEAD_R;
const CAP_CLASS = { key: CAT_PAL.KEY, mod: CAT_PAL.KEY_MOD, accent: CAT_PAL.KEY_ACCENT };

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const hex = (c) => `#${c.toString(16).padStart(6, '0')}`;

function bufferFrom(data, dynamic = false) {
  const g = new THREE.BufferGeometry();
  const pos = new THREE.BufferAttribute(data.positions, 3);
  g.setAttribute('position', pos);
  if (data.normals) {
    const nor = new THREE.BufferAttribute(data.normals, 3);
    g.setAttribute('normal', nor);
    if (dynamic) nor.setUsage(THREE.DynamicDrawUsage);
  }
  if (dynamic) pos.setUsage(THREE.DynamicDrawUsage);
  g.setIndex(new THREE.BufferAttribute(data.indices, 1));
  return g;
}

const flat = (color, extra = {}) => new THREE.MeshBasicMaterial({ color, ...extra });
// The open fur shapes and the eye patches show from both sides: their geometries carry every
// triangle wound both ways (after any normals are computed), so that they draw with the desk's
// front-sided flat-colour program instead of linking a double-sided one. The closed balls (head,
// shoulders) need front faces only: their back faces are always behind them.

export function createCatLive(canvas) {
  const { tier } = chooseTier();
  const low = tier === 'low';
  const renderer = createEngineRenderer(canvas, { low, stencil: false, name: 'live3d' });
  if (!renderer) return null;
  const badgeLayer = createKeyBadgeLayer(renderer, 'cat');
  let maxDpr = low ? 1 : 2;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 4.55, 8.1);
  camera.lookAt(0, 1.32, 0);
  camera.updateMatrixWorld();

  // ---- desk ------------------------------------------------------------------------------
  const desk = createDesk({
    unit: UNIT,
    z0: Z0,
    deskDx: DESK_DX,
    low,
    slabs: [{ grow: 0, r: 0.12, h: 0.07, color: CAT_PAL.BOARD }],
    capColor: (k) => hex(CAP_CLASS[k.cls]),
    cap: { inset: 0.028, r: 0.04, h: 0.09, y: 0.02, material: flat(0xffffff) },
    sink: 0.035,
    hit: CAT_PAL.KEY_HIT,
    legends: {
      ink: '#2a2c28',
      cellY: 72 / 128,
      shortFont: (cell) => `700 ${(64 * cell) / 128}px sans-serif`,
      longFont: (cell) => `600 ${(36 * cell) / 128}px sans-serif`,
      y: 0.02 + 0.094,
      face: (k) => [Math.min(k.w * UNIT - 0.05, 0.46), UNIT - 0.05],
    },
    mouse: {
      scale: 1.07,
      rim: 0x7a7e75,
      skirt: '#343630',
      palm: '#ece7d9',
      button: '#fbfbf3',
      seam: '#3c3e38',
      ao: '#b8b1a0',
      bezel: '#22231f',
      channel: '#111210',
      wheel: hex(CAT_PAL.KEY_ACCENT),
      wheelRing: '#c07f2b',
      hit: hex(CAT_PAL.KEY_HIT),
      emblem: 'cat',
    },
  });
  const { board, keys, caps, legendMesh, chooser, hitColor, mouse, mouseAt, wheelMesh } = desk;
  const [baseSlab] = desk.slabs;
  scene.add(board, mouse.group);

  // ---- the cat ---------------------------------------------------------------------------
  const furMat = flat(CAT_PAL.FUR);
  const lineBack = flat(CAT_PAL.LINE, { side: THREE.BackSide });
  const cat = new THREE.Group();
  cat.position.set(0, 0, CAT_Z);
  cat.scale.setScalar(CAT_SCALE);
  scene.add(cat);

  // Upper body: its matrix is the shear (x + sx y, squash y, z + fwd y) set each frame.
  const upper = new THREE.Group();
  upper.matrixAutoUpdate = false;
  cat.add(upper);
  const torsoData = surface(low ? 40 : 56, low ? 30 : 44, torsoPoint);
  const torsoGeo = bufferFrom(torsoData);
  torsoGeo.computeVertexNormals();
  showBothSides(torsoGeo);
  const torso = new THREE.Mesh(torsoGeo, furMat);
  upper.add(torso);

  const sphereGeo = new THREE.SphereGeometry(1, low ? 20 : 28, low ? 14 : 20);
  const sockMat = flat(CAT_PAL.SOCK);
  function makeSock() {
    const g = new THREE.Group();
    const fill = new THREE.Mesh(sphereGeo, sockMat);
    fill.scale.set(0.2 * G.FOOT, 0.11 * G.FOOT, 0.31 * G.FOOT);
    const line = new THREE.Mesh(sphereGeo, lineBack);
    line.scale.set(0.216 * G.FOOT, 0.118 * G.FOOT, 0.325 * G.FOOT);
    line.position.set(0, -0.012 * G.FOOT, 0.022 * G.FOOT);
    g.add(line, fill);
    return { group: g, fill, line };
  }
  const hindFeet = [-1, 1].map((s) => {
    const sock = makeSock();
    sock.group.position.set(0.53 * s, 0.1, 0.33);
    cat.add(sock.group);
    return sock;
  });

  // Head: placed each frame where the sheared body carries it, itself unsheared.
  const head = new THREE.Group();
  cat.add(head);
  const headMesh = new THREE.Mesh(new THREE.SphereGeometry(1, low ? 32 : 48, low ? 22 : 32), furMat);
  headMesh.scale.set(...HEAD_R);
  head.add(headMesh);

  const earProfile = profile([[0, 0.27], [0.11, 0.256], [0.29, 0.2], [0.43, 0.118], [0.5, 0.056], [0.53, 0]]);
  const earPts = [];
  for (let i = 0; i < 29; i += 1) {
    const y = (i / 28) * 0.53;
    earPts.push(new THREE.Vector2(Math.max(0, earProfile(y)), y));
  }
  const earGeo = showBothSides(new THREE.LatheGeometry(earPts, low ? 20 : 32));
  const ears = [-1, 1].map((s) => {
    const mesh = new THREE.Mesh(earGeo, furMat);
    mesh.scale.set(1, 1, 0.5);
    mesh.position.set(0.37 * s, 0.24, -0.03);
    mesh.rotation.z = -0.24 * s;
    head.add(mesh);
    return { s, mesh };
  });

  // Eyes: iris, pupil, glint and eyelid patches, each layer pulled a step towards the camera.
  const layerMat = (color, step) =>
    flat(color, { polygonOffset: true, polygonOffsetFactor: -step, polygonOffsetUnits: -3 * step });
  const eyes = [-1, 1].map((s) => {
    const layer = (color, order, step) => {
      const data = makePatch();
      const mesh = new THREE.Mesh(showBothSides(bufferFrom(data, true)), layerMat(color, step));
      mesh.renderOrder = order;
      mesh.frustumCulled = false;
      mesh.visible = false;
      head.add(mesh);
      return { data, mesh, key: '' };
    };
    return { s, iris: layer(CAT_PAL.EYE, 3, 1), pupil: layer(CAT_PAL.PUPIL, 4, 2), glint: layer(CAT_PAL.GLINT, 5, 3), lid: layer(CAT_PAL.FUR, 6, 4) };
  });
  const LIFT = { iris: 0.008, pupil: 0.013, glint: 0.017, lid: 0.02 };
  function setLayer(layer, spec, lift) {
    layer.mesh.visible = Boolean(spec);
    if (!spec) return;
    const key = spec.map((v) => Math.round(v * 2000)).join(',');
    if (key === layer.key) return;
    layer.key = key;
    fillPatch(layer.data, HEAD_R, spec[0], spec[1], spec[2], spec[3], spec[4], lift);
    const g = layer.mesh.geometry;
    g.attributes.position.needsUpdate = true;
    g.attributes.normal.needsUpdate = true;
  }

  // Whiskers: three a side, light near the face, dark beyond it.
  const whiskerLight = flat(CAT_PAL.WHISKER);
  const whiskerDark = flat(CAT_PAL.FUR);
  const whiskers = [];
  for (const s of [-1, 1]) {
    for (let i = 0; i < 3; i += 1) {
      const y = -0.01 - i * 0.072;
      const at = onHead(HEAD_R, 0.33 * s, y, 0.006, [0, 0, 0]);
      const w = new THREE.Group();
      w.position.set(at[0], at[1], at[2]);
      w.rotation.set(0, -s * 0.5, s * (0.2 - 0.2 * i));
      const pts = [];
      for (let k = 0; k < 15; k += 1) {
        const t = k / 14;
        const u = 1 - t;
        pts.push(new THREE.Vector3(2 * u * t * s * 0.19 + t * t * s * 0.36, 2 * u * t * 0.006 - t * t * 0.06, 0));
      }
      const tube = (from, to, mat) =>
        new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts.slice(from, to)), to - from - 1, 0.007, 5, false), mat);
      w.add(tube(0, 7, whiskerLight), tube(6, 15, whiskerDark));
      head.add(w);
      whiskers.push(w);
    }
  }

  // Tail: a soft tube rebuilt when its pose changes.
  const tailRoot = new THREE.Group();
  const TAIL_ROOT = [0.28, 0.38, -0.7];
  tailRoot.position.set(...TAIL_ROOT);
  cat.add(tailRoot);
  const tailData = makeTube();
  const tailMesh = new THREE.Mesh(showBothSides(bufferFrom(tailData, true)), furMat);
  tailMesh.position.set(-TAIL_ROOT[0], -TAIL_ROOT[1], -TAIL_ROOT[2]);
  tailMesh.frustumCulled = false;
  tailRoot.add(tailMesh);
  let tailPoseKey = null;
  function poseTail(down, wag) {
    const key = tailKey(down, wag);
    if (key === tailPoseKey) return;
    tailPoseKey = key;
    shapeTube(tailData, tailCurve(tailPoints(down, wag)), tailRadius);
    tailMesh.geometry.attributes.position.needsUpdate = true;
    tailMesh.geometry.attributes.normal.needsUpdate = true;
    tailMesh.geometry.computeBoundingSphere();
  }

  // Front legs: an outline tube around a fur core, a fur ball over the shoulder and a sock.
  const legs = [-1, 1].map((s) => {
    const coreData = makeTube();
    const rimData = makeTube();
    const coreMat = flat(CAT_PAL.FUR);
    const core = new THREE.Mesh(showBothSides(bufferFrom(coreData, true)), coreMat);
    const rim = new THREE.Mesh(bufferFrom(rimData, true), lineBack);
    core.frustumCulled = false;
    rim.frustumCulled = false;
    const shoulderBall = new THREE.Mesh(sphereGeo, coreMat);
    shoulderBall.scale.setScalar(G.LEG_R * 1.6);
    const sock = makeSock();
    cat.add(rim, core, shoulderBall, sock.group);
    return { s, coreData, rimData, core, rim, coreMat, shoulderBall, sock, key: '' };
  });

  // Parts that never move within their parent keep their matrices (fewer updates a frame).
  const still = [baseSlab, caps, legendMesh, headMesh, tailMesh, ...whiskers, ...hindFeet.map((f) => f.group)];
  for (const eye of eyes) for (const layer of [eye.iris, eye.pupil, eye.glint, eye.lid]) still.push(layer.mesh);
  for (const leg of legs) still.push(leg.core, leg.rim, leg.sock.fill);
  for (const o of still) {
    o.traverse((c) => {
      c.updateMatrix();
      c.matrixAutoUpdate = false;
    });
  }

  // ---- controllers -----------------------------------------------------------------------
  const reveal = createKeyboardReveal(board, mouse.group);
  const peek = createEdgePeekController({
    camera,
    petZ: CAT_Z,
    petScale: CAT_SCALE,
    basePoke: 0.04,
    liftY: 0.16,
    leanZ: 0.28,
    turnY: 0.28,
    headTurn: 0.32,
    upperGripY: 1.4,
    lowerGripY: 0.86,
    gripInsetUpper: 0.12,
    gripInsetLower: 0.2,
    gripFwdZ: 0.82,
    lowerFwdZ: 0.88,
    waveOutX: 1.38,
    waveY: 1.72,
    waveZ: 0.82,
    maxReach: 1.1,
  });
  const SNORE_AT = new THREE.Vector3(0.08, -0.06, 0.75);
  const vfx = createIpVfxController(scene, {
    motif: 'moon',
    scale: 1.06,
    bounds: { x: [-1.95, 1.95], y: [0.7, 3.12], z: [-0.95, 1.25] },
    snoreEnabled: true,
    snoreParent: head,
    snoreOffset: SNORE_AT,
    snoreScale: 0.115,
    palette: {
      zzzStroke: '#4c3b73',
      zzzTop: '#fffef5',
      zzzMid: '#f5e396',
      zzzBot: '#c2cff0',
      bubbleTint: '#dde3ff',
      motifStroke: '#584486',
      motifFillA: '#fffce0',
      motifFillB: '#ffd54f',
      snoreTint: [0.88, 0.94, 1.0],
    },
  });
  const theme = createThemeController({
    skinId: 'cat',
    head,
    boardBase: baseSlab,
    wheel: wheelMesh,
    keyList: keys,
    capMesh: caps,
    hitColor,
    modLabels: MOD_LABELS,
    accentLabels: ACCENT_LABELS,
    anchor: { rx: 0.7, topY: 0.57, eyeY: 0.04, frontZ: 0.6, scale: 0.86 },
    themeKit,
  });

  // ---- state -----------------------------------------------------------------------------
  const S = {
    sx: 0, shiftX: 0, fwd: 0, fwdGoal: 0.14, lean: 0, turn: 0, nod: 0, tilt: 0,
    lid: 0, gazeX: 0, gazeY: 0, phase: 0, blinkAt: null, blinkUntil: -1e9, tail: 0,
    pet: 0, grab: 0, shield: 0, jumpAt: -1e9, waveAmt: 0,
    groomAmt: 0, loafAmt: 0, tailWatchAmt: 0, actAnimating: false, earL: 0.24, earR: -0.24,
  };
  const aiCues = createAiCues();
  const mkPaw = (side) => {
    const rest = G.REST[side];
    return { side, s: side === 'L' ? -1 : 1, pos: [...rest], from: [...rest], to: [...rest], tapAt: -1e9, keys: new Set(), order: [], landed: true, worldX: null, worldZ: null, keyIndex: -1 };
  };
  const paws = { L: mkPaw('L'), R: mkPaw('R') };
  const held = new Map();
  let acts = null;
  let lastMousing = false;
  let lastKeyAt = -1e9;
  let lastSide = 'L';
  let lastNow = null;
  let touchdownAt = -1e9;
  let disposed = false;
  let animating = true;
  let nowMs = performance.now();
  let lastAct = { kind: null, u: 0, env: 0 };

  // the ear tips rise this far above the stage's top edge (stage units) at the top of the
  // celebration jump; the page gives the 3D canvas that much room
  const engine = { id: 'cat', tier, topReach: 24 };

  const v1 = new THREE.Vector3();
  const v2 = new THREE.Vector3();
  const ndc = new THREE.Vector3();
  const shear = new THREE.Matrix4();
  const furColor = new THREE.Color(CAT_PAL.FUR);
  const shieldColor = new THREE.Color(CAT_PAL.SHIELD_LEG);

  const cssSize = canvasCssSize(canvas);
  function project(world) {
    const { w, h } = cssSize();
    ndc.copy(world).project(camera);
    return { x: ((ndc.x + 1) / 2) * (w || 1), y: ((1 - ndc.y) / 2) * (h || 1) };
  }
  const setCapLit = desk.setLit;
  // The key target in the cat's own space, from the key's world position and the current slide.
  function keyTarget(k, side, out) {
    const x = k.x + (k.label === 'space' ? (side === 'R' ? 0.28 : -0.28) : 0);
    out[0] = (x - cat.position.x) / CAT_SCALE;
    out[1] = KEY_TOP / CAT_SCALE + 0.09;
    out[2] = (k.z - CAT_Z) / CAT_SCALE;
    return out;
  }
  function strike(paw, index, now) {
    const k = keys[index];
    paw.keyIndex = index;
    paw.from = [...paw.pos];
    keyTarget(k, paw.side, paw.to);
    paw.tapAt = now;
    paw.landed = false;
    paw.worldX = k.x;
    paw.worldZ = k.z;
    lastSide = paw.side;
  }

  engine.press = (label) => {
    if (disposed || !label) return null;
    const now = nowMs;
    held.set(label, now);
    lastKeyAt = now;
    acts?.pressed(now);
    const side = chooser.choose(label, lastMousing);
    const index = side ? chooser.capFor(label, side) : -1;
    if (index < 0) return null;
    const k = keys[index];
    setCapLit(index, true);
    const paw = paws[side];
    chooser.hold(paw, label);
    strike(paw, index, now);
    animating = true;
    return { side, label, delay: STRIKE + 70, point: project(v1.set(k.x, KEY_TOP, k.z)) };
  };

  engine.release = (label) => {
    const wasHeld = held.delete(label);
    if (disposed || !wasHeld) return;
    desk.unlight(label);
    chooser.letGo(Object.values(paws), label, (paw, index) => strike(paw, index, nowMs));
  };

  engine.isMousing = (state = {}) => {
    const now = finite(state.now) ? state.now : nowMs;
    if (state.grabbed || state.petting || state.showKeyboard === false) return false;
    if ((Number(state.sleep) || 0) >= 0.35) return false;
    return Boolean(state.mouseDown) || (finite(state.lastMouse) && now - state.lastMouse < 1600);
  };
  engine.isAnimating = () => !disposed && animating;

  // ------------------------------------------------------------------------------------------
  let dt = 1 / 60;
  let moving = false;
  function approach(key, target, up, down = up, thr = 0.004) {
    const v = S[key];
    let nv = v + (target - v) * ease(dt, target > v ? up : down);
    if (Math.abs(target - nv) < thr * 0.25) nv = target;
    if (Math.abs(target - nv) > thr) moving = true;
    S[key] = nv;
    return nv;
  }
  const goal = [0, 0, 0];
  const shoulderOf = { L: [0, 0, 0], R: [0, 0, 0] };

  function frame(state = {}) {
    if (disposed) return;
    const now = finite(state.now) ? state.now : performance.now();
    nowMs = now;
    dt = lastNow === null ? 1 / 60 : clamp((now - lastNow) / 1000, 0, 0.05);
    lastNow = now;
    moving = false;
    if (!acts) acts = createCatActs({ now });
    if (S.blinkAt === null) S.blinkAt = now + 4800;

    for (const [label, at] of held) if (now - at > 3500) engine.release(label);
    keepCanvasFitted(renderer, maxDpr, () => engine.resize());

    // flags
    const shown = state.showKeyboard !== false;
    const sleep = clamp(Number(state.sleep) || 0, 0, 1);
    const asleep = sleep > 0.5;
    const grabbed = Boolean(state.grabbed);
    const petting = Boolean(state.petting) && !asleep;
    const petSide = Number(state.petSide) > 0 ? 1 : -1;
    const shielding = Boolean(state.shield) && !asleep && !grabbed;
    const ai = state.ai || {};
    const aiWaiting = Boolean(ai.waiting) && !asleep && !grabbed && !petting;
    const peekDir = state.peekSide === 'left' ? 1 : state.peekSide === 'right' ? -1 : 0;
    const peeking = peekDir !== 0;
    const beat = shown ? 0 : clamp(Number(state.rhythmBeat) || 0, 0, 1);
    const rhythmActive = !shown && (Boolean(state.rhythmActive) || beat > 0.02);
    const rhythmSide = Number(state.rhythmSide) < 0 ? -1 : 1;
    const mousing = shown && engine.isMousing({ ...state, now });
    lastMousing = mousing;
    const sway = clamp(Number(state.sway) || 0, -1.2, 1.2);
    const hop = clamp(Number(state.hop) || 0, 0, 1.15);

    // 1. celebration and AI wave
    const { hopAt, celebrating, waving } = aiCues.update(ai, now, { grabbed, asleep, waiting: aiWaiting });
    if (hopAt !== null) S.jumpAt = hopAt;
    const ju = (now - S.jumpAt) / 580;
    const jumping = ju >= 0 && ju < 1;
    const jumpH = jumping ? Math.sin(Math.PI * ju) * 0.4 : 0;
    const squash = jumping ? (ju < 0.2 || ju > 0.8 ? 0.04 : -0.03) : 0;
    approach('waveAmt', waving ? 1 : 0, 16, 9);

    // 2. typing, hover, looking
    const lastStrike = Math.max(paws.L.tapAt, paws.R.tapAt);
    const sinceStrike = now - lastStrike;
    const holding = paws.L.keys.size + paws.R.keys.size > 0;
    const typing = shown && sinceStrike < 3000;
    const calm = !asleep && !aiWaiting && !celebrating && !shielding;
    const hover = shown && sinceStrike < 900 && calm;
    const looking = shown && sinceStrike < 1000 && calm;

    // 3. edge peek
    const ep = peek.update(state, dt, now, { asleep });
    const peekAmt = ep.amt;

    // 4. eased amounts
    approach('pet', petting ? 1 : 0, 10, 6);
    approach('grab', grabbed ? 1 : 0, 14, 5);
    approach('shield', shielding ? 1 : 0, 14, 9);
    const shieldHold = S.shield > 0.03;

    // 5. idle acts
    const free = shown && !asleep && !typing && !mousing && !grabbed && !shielding && !petting && !aiWaiting && !celebrating && peekAmt < 0.05;
    const act = acts.step(now, free);
    lastAct = act;
    const loafAsleep = asleep && shown && !grabbed && !shielding && peekAmt < 0.05;
    const envOf = (kind) => (act.kind === kind ? act.env : 0);
    const wGoal = { groomAmt: envOf('groom_paw'), loafAmt: loafAsleep ? 1 : envOf('cat_loaf'), tailWatchAmt: envOf('curious_tail') };
    approach('groomAmt', wGoal.groomAmt, 5.6, 12, 0.01);
    approach('loafAmt', wGoal.loafAmt, 4.2, 12, 0.01);
    approach('tailWatchAmt', wGoal.tailWatchAmt, 6.2, 12, 0.01);
    const groomW = smootherstep(0, 1, S.groomAmt);
    const loafW = smootherstep(0, 1, S.loafAmt);
    const tailW = smootherstep(0, 1, S.tailWatchAmt);
    const loafRest = smootherstep(0.28, 0.85, loafW);
    const actSum = clamp(groomW + loafW + tailW, 0, 1);
    const actOff = Math.max(...Object.entries(wGoal).map(([k, g]) => Math.abs(S[k] - g)));
    S.actAnimating =
      actOff > 0.01 || act.kind === 'groom_paw' || act.kind === 'curious_tail' || (act.kind === 'cat_loaf' && (act.u < 0.2 || act.u > 0.8));

    // 6. pointer follow
    let pdx = 0;
    let pdy = 0;
    const { w: viewW, h: viewH } = cssSize();
    const following = Boolean(state.pointer) && !asleep && !looking && viewW > 2 && viewH > 2;
    if (following) {
      head.getWorldPosition(v1);
      ndc.copy(v1).project(camera);
      pdx = (Number(state.pointer.x) / viewW) * 2 - 1 - ndc.x;
      pdy = ndc.y - (1 - (Number(state.pointer.y) / viewH) * 2);
      if (!finite(pdx) || !finite(pdy)) pdx = pdy = 0;
    }

    // 7. keyboard dip and pressed caps; the mouse
    board.position.y = -0.025 * Math.exp(-Math.max(0, now - touchdownAt) / 55);
    if (mousing) {
      mouse.group.position.set(mouseAt.x + Math.min(Math.sin(now / 170) * 0.05 + Math.sin(now / 410) * 0.03, 0.04), 0, mouseAt.z + Math.cos(now / 230) * 0.04);
    } else mouse.group.position.copy(mouseAt);
    mouse.update(dt, { mousing, pressed: Boolean(state.mouseDown), hitColor });

    // 8. breathing
    S.phase += dt * (asleep ? 0.9 : 1.7);
    const breath = Math.sin(S.phase);
    torso.scale.set(1 + 0.012 * breath + squash, 1 + 0.012 * breath - 0.04 * sleep - 1.4 * squash, 1 + 0.02 * breath + 0.5 * squash);

    // 9. lean and shear
    approach('lean', mousing ? 1 : 0, 6);
    let furthest = null;
    for (const paw of Object.values(paws)) {
      if ((paw.keys.size || now - paw.tapAt < 260) && paw.keyIndex >= 0) furthest = Math.max(furthest ?? -Infinity, paw.to[2]);
    }
    if (furthest !== null) S.fwdGoal = clamp(0.14 + (furthest - 0.95) * 0.3, 0.14, 0.42);
    const fwdTarget = asleep ? 0 : mousing ? 0.25 : shown && (hover || holding) ? S.fwdGoal : 0;
    approach('fwd', fwdTarget, 7);
    let reach = 0;
    for (const paw of Object.values(paws)) if (paw.pos[2] > 0.9) reach += paw.pos[0] - G.REST[paw.side][0];
    approach('sx', clamp(0.12 * reach, -0.2, 0.2) - 0.24 * S.lean + 0.04 * sway, 9);
    const sq = 1 - 0.35 * S.fwd * S.fwd;

    // 10. slide
    let slideGoal = 0;
    if (shown && !shielding && S.shield < 0.12 && !asleep && !grabbed && !celebrating) {
      const struck = Object.values(paws).filter((p) => p.worldX !== null && (p.keys.size || now - p.tapAt < 340));
      if (struck.length) {
        slideGoal = clamp((struck.reduce((a, p) => a + p.worldX, 0) / struck.length - 0.3) * 0.48, -0.58, 0.58);
        if (mousing) slideGoal = clamp(mix(slideGoal, -0.44, 0.45), -0.58, 0.18);
      } else if (mousing) slideGoal = -0.66;
      else if (hover && paws[lastSide].worldX !== null) slideGoal = clamp((paws[lastSide].worldX - 0.3) * 0.32, -0.36, 0.36);
    }
    approach('shiftX', slideGoal, mousing ? 9 : 7);
    if (Math.abs(S.shiftX) < 0.001 && slideGoal === 0) S.shiftX = 0;
    cat.position.set(
      S.shiftX * (1 - peekAmt) + ep.rootX * peekAmt,
      (hop * 0.28 - 0.07 * S.lean) * (1 - peekAmt) + jumpH * (1 - 0.5 * peekAmt) + ep.rootY * peekAmt + S.grab * (0.06 + 0.025 * Math.sin(now / 120)),
      CAT_Z,
    );
    cat.rotation.set(0, ep.rootRotY * peekAmt, ep.rootRotZ * peekAmt);
    shear.set(1, S.sx, 0, 0, 0, sq, 0, 0, 0, S.fwd, 1, 0, 0, 0, 0, 1);
    upper.matrix.copy(shear);
    upper.matrixWorldNeedsUpdate = true;

    // 11. tail
    const tailDown = asleep || loafRest > 0.4 ? 1 : 0;
    approach('tail', tailDown, 2.6, 2.6, 0.003);
    if (S.tail < 0.003) S.tail = 0;
    if (S.tail > 0.997) S.tail = 1;
    const wag =
      S.grab * 0.7 * Math.sin(now / 95) +
      S.pet * 0.35 * Math.sin(now / 260) +
      (celebrating ? 0.65 * Math.sin(now / 75) : 0) +
      (rhythmActive && !asleep ? Math.sin(now / 135) * (0.16 + 0.22 * beat) : 0) +
      (ep.active && !asleep ? Math.sin(now / 320) * (0.1 + 0.22 * ep.hoverAmt) : 0) +
      tailW * 0.85 * Math.sin(now / 150) +
      groomW * 0.22 * Math.sin(now / 620);
    poseTail(S.tail, wag);
    tailRoot.rotation.y = 0.05 * Math.sin(now / 900) * (1 - S.tail) + (typing || rhythmActive ? 0.028 * Math.sin(now / 160) : 0);

    // 12. head pose
    let ht;
    let hn;
    let hl;
    if (asleep) [ht, hn, hl] = [0, 0.5, 0.16];
    else if (shielding || S.shield > 0.08) [ht, hn, hl] = [-0.18, 0.06, 0.09];
    else if (celebrating) [ht, hn, hl] = [0, -0.14, 0.08 * Math.sin(now / 150)];
    else if (petting) [ht, hn, hl] = [-0.08 * petSide, -0.12, 0.12 * petSide + 0.06 * Math.sin(now / 330)];
    else if (looking) [ht, hn, hl] = [lastSide === 'L' ? -0.26 : 0.26, 0.28, 0];
    else if (aiWaiting) [ht, hn, hl] = [0.1, -0.14, 0.12 + 0.05 * Math.sin(now / 380)];
    else if (peekAmt > 0.02 && !shown) {
      ht = ep.headTurn + (following ? clamp(0.22 * pdx, -0.18, 0.18) : 0);
      hn = ep.headNod + (following ? clamp(0.2 * pdy, -0.14, 0.18) : 0);
      hl = ep.headTilt;
    } else if (rhythmActive) {
      if (peeking) [ht, hl] = [peekDir * (0.28 + 0.08 * beat), -0.09 * peekDir + rhythmSide * (0.05 + 0.07 * beat)];
      else [ht, hl] = [0.12 * rhythmSide + 0.07 * Math.sin(now / 360), rhythmSide * (0.08 + 0.08 * beat)];
      hn = -0.05 + 0.16 * beat;
    } else if (following) [ht, hn, hl] = [clamp(0.55 * pdx, -0.42, 0.42), clamp(0.45 * pdy, -0.24, 0.4), grabbed ? 0.08 * Math.sin(now / 140) : 0];
    else if (mousing) [ht, hn, hl] = [-0.34, 0.22, 0];
    else if (peeking) [ht, hn, hl] = [0.24 * peekDir + 0.05 * Math.sin(now / 2400), -0.04, -0.08 * peekDir + 0.03 * Math.sin(now / 2200)];
    else [ht, hn, hl] = [0.05 * Math.sin(now / 2600), 0, grabbed ? 0.08 * Math.sin(now / 140) : 0];
    const actBlend = actSum > 0 && !grabbed && !shielding && !petting && !celebrating && peekAmt < 0.08;
    if (actBlend) {
      const wsum = groomW + loafW + tailW || 1;
      const at = (groomW * 0.24 + loafW * 0.04 + tailW * 0.44) / wsum;
      const an = (groomW * (0.22 + 0.05 * Math.sin(now / 210)) + loafW * 0.36 + tailW * 0.14) / wsum;
      const al = (groomW * -0.14 + loafW * 0.12 + tailW * (-0.16 + 0.04 * Math.sin(now / 420))) / wsum;
      ht = mix(ht, at, actSum);
      hn = mix(hn, an, actSum);
      hl = mix(hl, al, actSum);
    }
    const shieldHead = S.shield > 0.08;
    approach('turn', ht, shieldHead ? 15 : 7, shieldHead ? 15 : 7, 0.01);
    approach('nod', hn, shieldHead ? 15 : 6, shieldHead ? 15 : 6, 0.01);
    approach('tilt', hl, shieldHead ? 12 : 5, shieldHead ? 12 : 5, 0.01);
    const hy = G.HEAD_Y + 0.018 * breath - 0.14 * Math.max(sleep, 0.78 * loafRest);
    const hz = G.HEAD_Z - 0.5 * S.fwd;
    head.position.set(S.sx * hy, sq * hy, hz + S.fwd * hy);
    head.rotation.set(S.nod, S.turn, -S.tilt, 'YXZ');

    // 13. ears
    const perk =
      (rhythmActive && !asleep ? 0.06 + 0.13 * beat : peeking && !asleep ? 0.05 : 0) +
      peekAmt * (0.06 * ep.waveAmt + 0.05 * ep.tapBeat) +
      0.12 * tailW;
    const earTilt = rhythmActive && !asleep ? 0.07 * rhythmSide * beat : 0;
    const relax = 0.15 * Math.max(sleep, 0.85 * loafRest) + 0.2 * S.pet - 0.12 * S.grab + 0.16 * S.shield - (aiWaiting || celebrating ? 0.12 : 0) - perk;
    ears[0].mesh.rotation.z = 0.24 + relax + earTilt;
    ears[1].mesh.rotation.z = -0.24 - relax + earTilt;

    // 14. eyes
    if (now >= S.blinkAt) {
      S.blinkUntil = now + 130;
      S.blinkAt = now + 2600 + Math.random() * 3000;
    }
    const happy = (S.pet > 0.5 || celebrating || groomW > 0.45) && !shielding && S.shield < 0.25;
    const blinking = now < S.blinkUntil && !grabbed && loafRest < 0.35;
    const lidGoal = Math.max(
      sleep, loafRest, 0.78 * groomW, clamp(Number(state.close) || 0, 0, 1), 0.6 * clamp(Number(state.squint) || 0, 0, 1),
      S.shield, blinking ? 1 : 0, petting ? 1 : 0, celebrating ? 0.92 : 0,
    );
    S.lid += (lidGoal - S.lid) * ease(dt, lidGoal > S.lid ? 34 : 16);
    if (Math.abs(lidGoal - S.lid) < 0.002) S.lid = lidGoal;
    let gx = 0;
    let gy = 0;
    if (tailW > 0.25) [gx, gy] = [0.88, 0.48];
    else if (looking) [gx, gy] = [lastSide === 'L' ? -0.5 : 0.5, 1];
    else if (aiWaiting) [gx, gy] = [0.06, -0.35];
    else if (peekAmt > 0.02 && !shown) {
      gx = clamp(2.2 * ep.gazeX + (following ? clamp(0.45 * pdx, -0.2, 0.2) : 0), -0.65, 0.65);
      gy = clamp(2.2 * ep.gazeY + (following ? clamp(0.45 * pdy, -0.2, 0.2) : 0), -0.45, 0.45);
    } else if (peeking && rhythmActive) [gx, gy] = [0.6 * peekDir, -0.06 + 0.12 * beat];
    else if (following) [gx, gy] = [clamp(2.4 * pdx, -1, 1), clamp(2.4 * pdy, -1, 1)];
    else if (peeking) [gx, gy] = [0.45 * peekDir, -0.04];
    else if (mousing) [gx, gy] = [-0.8, 1];
    approach('gazeX', gx, 9, 9, 0.01);
    approach('gazeY', gy, 9, 9, 0.01);
    for (const eye of eyes) {
      const L = eyeLayout(eye.s, S.lid, { gazeX: S.gazeX, gazeY: S.gazeY, happy, looking, grab: S.grab });
      eye.iris.mesh.material.color.setHex(L.shut ? CAT_PAL.LINE : CAT_PAL.EYE);
      setLayer(eye.iris, L.iris, LIFT.iris);
      setLayer(eye.pupil, L.pupil, LIFT.pupil);
      setLayer(eye.glint, L.glint, LIFT.glint);
      setLayer(eye.lid, L.lid, LIFT.lid);
    }

    // 15. paws
    for (const side of ['L', 'R']) {
      const sh = G.SHOULDER[side];
      const y = sh[1] * sq + breath * 0.02;
      shoulderOf[side][0] = sh[0] + S.sx * y;
      shoulderOf[side][1] = y;
      shoulderOf[side][2] = sh[2] + S.fwd * y;
    }
    let anyLanded = false;
    for (const paw of Object.values(paws)) {
      const since = now - paw.tapAt;
      const sh = shoulderOf[paw.side];
      const keyed = paw.keyIndex >= 0;
      if (shown && !shieldHold && keyed && (paw.keys.size || since < STRIKE + 110)) {
        const k = keys[paw.keyIndex];
        keyTarget(k, paw.side, paw.to);
        if (paw.side === 'R') paw.to[0] = Math.min(paw.to[0], sh[0] + 1.05);
        else paw.to[0] = Math.max(paw.to[0], sh[0] - 1.05);
      }
      if (shown && !shieldHold && keyed && since < STRIKE) {
        const h = 1 - (1 - Math.min(1, since / 64)) ** 3;
        paw.pos[0] = paw.from[0] + (paw.to[0] - paw.from[0]) * h;
        paw.pos[2] = paw.from[2] + (paw.to[2] - paw.from[2]) * h;
        const keyH = paw.to[1];
        const peak = Math.max(paw.from[1], keyH + 0.6);
        if (since < RISE) paw.pos[1] = paw.from[1] + (peak - paw.from[1]) * (since / RISE);
        else paw.pos[1] = peak + (keyH - 0.03 - peak) * ((since - RISE) / FALL) ** 2;
        moving = true;
        continue;
      }
      if (!paw.landed && keyed) {
        paw.landed = true;
        anyLanded = true;
      }
      if (!paw.keys.size && keyed && since < STRIKE + 110 && shown && !shieldHold) continue;
      let rate = 9;
      if (shown && !shieldHold && paw.keys.size && keyed) {
        goal[0] = paw.to[0];
        goal[1] = paw.to[1] - 0.04;
        goal[2] = paw.to[2];
        rate = 30;
      } else if (paw.side === 'L' && shown && mousing && !shielding) {
        goal[0] = (mouse.group.position.x + 0.04 - cat.position.x) / CAT_SCALE;
        goal[1] = (0.28 - (state.mouseDown ? 0.04 : 0)) / CAT_SCALE;
        goal[2] = (mouse.group.position.z - 0.03 - CAT_Z) / CAT_SCALE;
        rate = 16;
      } else if (S.grab > 0.05) {
        const hv = G.HOVER[paw.side];
        goal[0] = hv[0] * 0.8;
        goal[1] = hv[1] + 0.1 + 0.05 * Math.sin(now / 130 + (paw.side === 'L' ? 0 : 1.6));
        goal[2] = hv[2];
        rate = 14;
      } else if (S.shield > 0.03) {
        v1.set(paw.s * 0.27, 0.09 + 0.015 * Math.sin(now / 320 + paw.s), 0.6 + 0.26);
        head.updateMatrix();
        v1.applyMatrix4(head.matrix);
        goal[0] = v1.x;
        goal[1] = v1.y;
        goal[2] = v1.z + 0.2 * Math.sin(S.shield * Math.PI);
        rate = 24;
      } else if (peekAmt > 0.02 && !shown) {
        v2.set(...sh);
        ep.getPawTarget(paw.side, cat, v2, v1);
        goal[0] = v1.x;
        goal[1] = v1.y;
        goal[2] = v1.z;
        rate = ep.waveAmt > 0.05 ? 20 : 14;
      } else if (celebrating && (!shown || !paw.keys.size)) {
        goal[0] = paw.s * 0.66;
        goal[1] = 1.46 + 0.09 * Math.sin(now / 80 + paw.s);
        goal[2] = 0.72;
        rate = 16;
      } else if (paw.side === 'R' && S.waveAmt > 0.05) {
        goal[0] = 0.68 + 0.16 * Math.sin(now / 72);
        goal[1] = 1.48 + 0.06 * Math.cos(now / 72);
        goal[2] = 0.76;
        rate = 18;
      } else if (shown && hover) {
        const hv = G.HOVER[paw.side];
        goal[0] = hv[0];
        goal[1] = hv[1] + 0.004 * Math.sin(now / 240 + (paw.side === 'L' ? 0 : 1.8));
        goal[2] = hv[2] + 0.6 * S.fwd;
        rate = 20;
      } else {
        const rest = G.REST[paw.side];
        goal[0] = rest[0];
        goal[1] = rest[1];
        goal[2] = rest[2];
        if (peekAmt > 0.02) {
          v2.set(...sh);
          ep.getPawTarget(paw.side, cat, v2, v1);
          goal[0] = mix(rest[0], v1.x, peekAmt);
          goal[1] = mix(rest[1], v1.y, peekAmt);
          goal[2] = mix(rest[2], v1.z, peekAmt);
          rate = 14;
        } else if (actSum > 0) {
          // the acts' paw poses, weighted; an act without a pose for this paw counts as rest
          const wsum = groomW + loafW + tailW || 1;
          let ax = 0;
          let ay = 0;
          let az = 0;
          const add = (w, p) => {
            ax += w * p[0];
            ay += w * p[1];
            az += w * p[2];
          };
          if (paw.side === 'R') add(groomW, [0.58 + 0.06 * Math.sin(now / 210), 2.04 + 0.08 * Math.cos(now / 210), 0.78 + 0.04 * Math.sin(now / 210)]);
          else add(groomW, rest);
          add(loafW, [paw.s * 0.13, 0.14, 0.46]);
          add(tailW, rest);
          goal[0] = mix(rest[0], ax / wsum, actSum);
          goal[1] = mix(rest[1], ay / wsum, actSum);
          goal[2] = mix(rest[2], az / wsum, actSum);
        }
      }
      const k = ease(dt, rate);
      let d2 = 0;
      for (let a = 0; a < 3; a += 1) {
        paw.pos[a] += (goal[a] - paw.pos[a]) * k;
        d2 += (goal[a] - paw.pos[a]) ** 2;
      }
      if (d2 > 0.004 * 0.004) moving = true;
    }
    if (anyLanded) touchdownAt = now;
    legs.forEach((leg) => layLeg(leg, paws[leg.s < 0 ? 'L' : 'R'], shoulderOf[leg.s < 0 ? 'L' : 'R'], Math.max(S.shield, peekAmt)));

    // 16. atmosphere effects
    head.getWorldPosition(v1);
    const blocked = grabbed || shielding || typing || mousing || peekAmt > 0.12;
    const sleepAmt = blocked ? 0 : asleep ? 1 : loafRest;
    const moodAmt = blocked || asleep || loafRest > 0.25 ? 0 : clamp(0.85 * groomW + 0.75 * tailW + (petting ? 0.85 : 0) + (celebrating ? 0.95 : 0), 0, 1);
    const fx = vfx.update({
      anchor: v1, sleepAmt, snoreAmt: sleepAmt, moodAmt, offsetX: 0.68, offsetY: 0.12, haloX: 0.96, haloY: 0.18,
      driftX: 0.42, driftY: 0.46, t: now, phase: S.phase, dt,
    });

    const sleepMoving = sleep > 0.005 && sleep < 0.995;
    animating = moving || S.actAnimating || jumping || fx.animating || sleepMoving || (peekAmt > 0.005 && peekAmt < 0.995);

    // 17. frame end
    theme.update(now / 1000);
    reveal.apply(shown, dt);
    stageView(camera, true);
    renderer.render(scene, camera);
    stageView(camera, false);
    reveal.restore();
    badgeLayer.draw(state.keyBadge);
  }

  function layLeg(leg, paw, sh, reachOpen) {
    const L = legLayout(sh, paw.pos, leg.s, S.shield, reachOpen);
    const key = [...sh, ...paw.pos, L.rimW, S.shield].map((v) => Math.round(v * 1000)).join(',');
    leg.shoulderBall.position.set(sh[0], sh[1], sh[2]);
    leg.sock.group.position.set(L.foot[0], L.foot[1], L.foot[2]);
    leg.sock.line.position.set(0, (-0.012 - 0.024 * L.lifted) * G.FOOT, 0.022 * (1 - L.lifted) * G.FOOT);
    leg.coreMat.color.copy(furColor).lerp(shieldColor, S.shield);
    if (key === leg.key) return;
    leg.key = key;
    const curve = (t, out) => quadratic(sh, L.control, L.tip, t, out);
    shapeTube(leg.coreData, curve, legCoreRadius);
    shapeTube(leg.rimData, curve, (t) => legRimRadius(t, L.rimW, S.shield));
    for (const m of [leg.core, leg.rim]) {
      m.geometry.attributes.position.needsUpdate = true;
      m.geometry.attributes.normal.needsUpdate = true;
      m.geometry.computeBoundingSphere();
    }
  }

  engine.frame = frame;
  engine.resize = () => {
    if (disposed) return;
    syncWebGLViewSize(renderer, canvas, camera, maxDpr);
  };
  engine.setQuality = (t) => {
    engine.tier = t === 'low' ? 'low' : 'high';
    maxDpr = engine.tier === 'low' ? 1 : 2;
    engine.resize();
  };

  const headMeshes = [headMesh, ...ears.map((e) => e.mesh)];
  const bodyMeshes = [torso, tailMesh, ...legs.flatMap((l) => [l.core, l.sock.fill]), ...hindFeet.map((f) => f.fill)];
  const deskMeshes = [];
  board.traverse((o) => o.isMesh && deskMeshes.push(o));
  mouse.group.traverse((o) => o.isMesh && deskMeshes.push(o));
  const picker = createPicker(scene, camera, cssSize);

  engine.hitTest = (x, y) => {
    if (disposed) return null;
    picker.aim(x, y);
    if (picker.hits(headMeshes).length) {
      head.getWorldPosition(v1);
      return { part: 'head', side: x < project(v1).x ? -1 : 1 };
    }
    if (picker.hits(bodyMeshes).length) return { part: 'body', side: 0 };
    if (board.visible && picker.hits(deskMeshes).length) return { part: 'desk', side: 0 };
    return null;
  };
  engine.headPoint = () => {
    if (disposed) return { x: 0, y: 0 };
    scene.updateMatrixWorld(true);
    return project(head.localToWorld(v1.set(0, 0.9 * HEAD_R[1], 0)));
  };
  engine.pawPoint = (side) => {
    if (disposed || (side !== 'L' && side !== 'R')) return null;
    scene.updateMatrixWorld(true);
    return project(legs[side === 'L' ? 0 : 1].sock.group.getWorldPosition(v1));
  };
  engine.setTheme = (raw) => (disposed ? null : theme.apply(raw));
  engine.getTheme = () => theme.get();
  // State for diagnostics and tests.
  engine.debugState = () => ({
    ...S,
    act: lastAct.kind,
    paws: Object.fromEntries(Object.values(paws).map((p) => [p.side, { pos: [...p.pos], keys: [...p.keys], to: [...p.to] }])),
    shoulders: { L: [...shoulderOf.L], R: [...shoulderOf.R] },
    feet: legs.map((l) => l.sock.group.position.toArray()),
    catX: cat.position.x,
    snore: project(head.localToWorld(SNORE_AT.clone())),
  });
  engine.dispose = () => {
    if (disposed) return;
    disposed = true;
    disposeEngine({ scene, renderer, controllers: [badgeLayer, vfx, theme] });
  };

  engine.resize();
  return engine;
}
