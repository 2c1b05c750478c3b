// The plush character engine: a cel-shaded plush figure with one ink line round its silhouette,
// sitting close behind a desk keyboard with a mouse on its left. Its short arms reach the keys by
// sliding and leaning the whole body. Each plush character (the kitten, the bunny, the bear) is a
// configuration of this one engine: its own head shape, face pieces, body, colours, idle acts and
// signature move; the engine owns the desk, the rig, the timing and the engine interface.

import * as THREE from '../vendor/three.module.js';
import { chooseTier, createEngineRenderer, clamp, geometryFrom, mergeGeometries, mix, smooth, createPicker, disposeEngine, showBothSides, canvasCssSize, keepCanvasFitted } from './engine-kit.js';
import { createKeyBadgeLayer } from './key-badge-layer.js';
import {
  createEdgePeekController,
  createIpVfxController,
  createKeyboardReveal,
  createThemeController,
  createPlushArmOutline,
  createPlushArmPose,
  smootherstep,
  stageView,
  syncWebGLViewSize,
  themeKit,
} from './controllers.js';
import { ACCENT_LABELS, MOD_LABELS, createDesk } from './desk-kit.js';
import { buildForearmGeometry, buildHeadGeometry, headSurfaceInfo } from './plush-geometry.js';
import { actEnvelope, clampPawTarget, createActClock, createSignatureClock, headTarget } from './plush-acts.js';
import { CEL_FRAG, CEL_VERT, OUTLINE_FRAG, OUTLINE_VERT } from './plush-shaders.js';

export const PLUSH_DESK = Object.freeze({ UNIT: 0.188, Z0: 0.28, DESK_DX: 0.26, KEY_TOP: 0.11, RISE: 32, FALL: 46 });
const { UNIT, Z0, DESK_DX, KEY_TOP, RISE, FALL } = PLUSH_DESK;
const STRIKE = RISE + FALL;
const BOARD_Z = Z0 + 2.5 * UNIT;
const CALM = Object.freeze({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });

// Motion values the plush characters share unless their configuration says otherwise.
export const PLUSH_DEFAULTS = Object.freeze({
  blink: { first: 3200, every: [2700, 5600] },
  shift: { keyGain: 0.76, keyMax: 0.88, bothX: -0.78, bothRange: [-0.96, 0.24], mouseX: -0.88, hoverGain: 0.44, hoverMax: 0.52 },
  breath: [1.9, 0.95],
  hopHeight: 0.38,
  breathScale: [0.012, 0.014, 0.014],
  bounce: [0.042, 0.038],
  lean: { typing: 0.08, mousing: 0.11, asleep: 0.02, yGain: 0.2, actDamp: 0.75, rock: 0.05 },
  earKickTilt: true,
  strikeArc: [0.25, 0.09],
  raise: { x: 0.84, y: 0.84, pointerY: 0.56 },
  gaze: { follow: [0.02, 0.022], look: [0.012, 0.01] },
  actShift: () => ({ x: 0, z: 0 }),
});

// "#rrggbb" or 0xrrggbb as raw (display) colour components.
export function rgb(hex) {
  const n = typeof hex === 'string' ? parseInt(hex.slice(1), 16) : hex;
  return new THREE.Vector3(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255);
}
// A painted detail's colour: components to four places (black when not given).
const paintColor = (hex) => {
  const v = hex === undefined ? new THREE.Vector3() : rgb(hex);
  return v.set(Number(v.x.toFixed(4)), Number(v.y.toFixed(4)), Number(v.z.toFixed(4)));
};

// Painted details of a few operations each (no second shaded surface).
const LIGHT_DETAILS = new Set(['BLUSH', 'PAW_EDGE', 'DARKTOP']);

// The tool box the character modules build their pieces with.
function createKit(low) {
  const geometries = new Set();
  const keep = (g) => (geometries.add(g), g);
  // paint: the painted details, each off unless given: blush [colour, z0, z width], muzzle
  // [colour, shade], overalls [shirt, shade, highlight], belly [colour, shade], darkTop (amount),
  // sleeve [shirt, shade], pawEdge [shade, ink], earLong (colour), earRound [colour, shade].
  // A detail is compiled in by its define and switched on by its uniform. The fills that wear
  // only light details share one program holding every light detail any of them wears; a fill
  // with a detail that shades a second surface keeps a program of its own, since a software
  // renderer runs a switched-off detail's code for every pixel of every part it draws.
  const sharedDefines = {};
  const fillMat = (opts = {}) => {
    const { base, shade, bounce = base, litW = 0.84, bounceW = 0.35, rim = 0.14, rimCol = [1, 0.99, 0.995], paint = {}, bend = false, stencil = 1, ink = 0x3b222a, spot = [0, 0, 0], spot2 = [1, 1, 0] } = opts;
    const { blush, muzzle, overalls, belly, darkTop = 0, sleeve, pawEdge, earLong, earRound } = paint;
    const shirt = overalls ?? sleeve ?? [];
    const ear = earRound ?? [earLong];
    const worn = Object.entries({ BLUSH: blush, MUZZLE: muzzle, OVERALLS: overalls, BELLY: belly, DARKTOP: darkTop, SLEEVE: sleeve, PAW_EDGE: pawEdge, EAR_LONG: earLong, EAR_ROUND: earRound })
      .filter(([, on]) => on).map(([name]) => name);
    const light = worn.every((name) => LIGHT_DETAILS.has(name));
    const defines = light ? sharedDefines : {};
    for (const name of worn) defines[name] = 1;
    if (bend) defines.EAR_BEND = 1;
    const m = new THREE.ShaderMaterial({
      vertexShader: CEL_VERT,
      fragmentShader: CEL_FRAG,
      defines,
      uniforms: {
        uBase: { value: rgb(base) },
        uShade: { value: rgb(shade) },
        uBounce: { value: rgb(bounce) },
        uRimCol: { value: new THREE.Vector3(...rimCol) },
        uLitW: { value: litW },
        uBounceW: { value: bounceW },
        uRimAmt: { value: rim },
        uCover: { value: 0 },
        uSpot: { value: new THREE.Vector3(...spot) },
        uSpot2: { value: new THREE.Vector3(...spot2) },
        uInk: { value: rgb(ink) },
        uBend: { value: 0 },
        uSide: { value: 1 },
        uBlush: { value: blush ? 1 : 0 },
        uMuzzle: { value: muzzle ? 1 : 0 },
        uOveralls: { value: overalls ? 1 : 0 },
        uBelly: { value: belly ? 1 : 0 },
        uSleeve: { value: sleeve ? 1 : 0 },
        uPawEdge: { value: pawEdge ? 1 : 0 },
        uEarLong: { value: earLong ? 1 : 0 },
        uEarRound: { value: earRound ? 1 : 0 },
        uBlushCol: { value: paintColor(blush?.[0]) },
        uBlushZ: { value: new THREE.Vector2(blush?.[1] ?? 0, blush?.[2] ?? 0) },
        uMuzzleCol: { value: paintColor(muzzle?.[0]) },
        uMuzzleShade: { value: paintColor(muzzle?.[1]) },
        uShirtCol: { value: paintColor(shirt[0]) },
        uShirtShade: { value: paintColor(shirt[1]) },
        uShirtHi: { value: paintColor(shirt[2]) },
        uBellyCol: { value: paintColor(belly?.[0]) },
        uBellyShade: { value: paintColor(belly?.[1]) },
        uDarkTop: { value: darkTop },
        uPaw: { value: new THREE.Vector2(pawEdge?.[0] ?? 0, pawEdge?.[1] ?? 0) },
        uEarCol: { value: paintColor(ear[0]) },
        uEarShade: { value: paintColor(ear[1]) },
      },
    });
    m.stencilWrite = true;
    m.stencilRef = stencil;
    m.stencilFunc = THREE.AlwaysStencilFunc;
    m.stencilZPass = THREE.ReplaceStencilOp;
    return m;
  };
  // along: the part carries the `along` attribute and its shell thins toward the root; bend: the
  // part bends (every shell then has the bend compiled in, one program for all)
  const outlineDefines = {};
  const outlineMat = (thick, ink, stencil = 1, { along = false, bend = false } = {}) => {
    if (bend) outlineDefines.EAR_BEND = 1;
    const m = new THREE.ShaderMaterial({
      vertexShader: OUTLINE_VERT,
      fragmentShader: OUTLINE_FRAG,
      defines: outlineDefines,
      side: THREE.BackSide,
      depthWrite: false,
      uniforms: { uThick: { value: thick }, uInk: { value: rgb(ink) }, uAlong: { value: along ? 1 : 0 }, uBend: { value: 0 }, uSide: { value: 1 } },
    });
    m.stencilWrite = true;
    m.stencilRef = stencil;
    m.stencilFunc = THREE.NotEqualStencilFunc;
    m.stencilFail = THREE.KeepStencilOp;
    m.stencilZFail = THREE.KeepStencilOp;
    m.stencilZPass = THREE.KeepStencilOp;
    return m;
  };
  const flat = (hex, extra = {}) => new THREE.MeshBasicMaterial({ color: new THREE.Color(hex), ...extra });
  // A part drawn twice: its fill, then its ink shell where the stencil shows another group.
  function stencilPart(parent, geometry, fill, outline, order = 1) {
    keep(geometry);
    const group = new THREE.Group();
    const f = new THREE.Mesh(geometry, fill);
    f.renderOrder = order;
    group.add(f);
    let o = null;
    if (outline) {
      o = new THREE.Mesh(geometry, outline);
      o.renderOrder = order + 1;
      o.raycast = () => {};
      group.add(o);
    }
    parent.add(group);
    return { group, fill: f, outline: o };
  }
  const sphere = (w = 24, h = 16) => keep(new THREE.SphereGeometry(1, low ? Math.max(8, Math.round(w * 0.7)) : w, low ? Math.max(6, Math.round(h * 0.7)) : h));
  const ellipsoid = (parent, r, mat, at = [0, 0, 0], order = 3) => {
    const m = new THREE.Mesh(sphere(20, 14), mat);
    m.scale.set(...r);
    m.position.set(...at);
    m.renderOrder = order;
    parent.add(m);
    return m;
  };
  // Strokes that follow the head: tubes through head-surface points (yaw, pitch, lift), with round
  // caps unless told otherwise, all in one mesh (one draw call however many strokes).
  function headStrokes(shape, head, strokes, radius, mat, { caps = true, segs = 24 } = {}) {
    const parts = [];
    for (const pts of strokes) {
      const points = pts.map(([yaw, pitch, lift]) => new THREE.Vector3(...headSurfaceInfo(shape, yaw, pitch, lift).point));
      parts.push(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(points), low ? Math.max(4, segs >> 1) : segs, radius, low ? 6 : 8, false));
      if (caps) for (const p of [points[0], points[points.length - 1]]) parts.push(new THREE.SphereGeometry(radius, 8, 6).translate(p.x, p.y, p.z));
    }
    const mesh = new THREE.Mesh(keep(mergeGeometries(parts)), mat);
    mesh.renderOrder = 3;
    head.add(mesh);
    return mesh;
  }
  const headTube = (shape, head, pts, radius, mat, opts) => headStrokes(shape, head, [pts], radius, mat, opts);
  // A group on the head surface facing along its normal.
  function socket(shape, head, yaw, pitch, lift) {
    const info = headSurfaceInfo(shape, yaw, pitch, lift);
    const s = new THREE.Group();
    s.position.set(...info.point);
    s.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), new THREE.Vector3(...info.normal));
    head.add(s);
    return s;
  }
  // A flat shape seen from both sides: each triangle twice, once per winding, so a front-side
  // material shows it either way (one program, where a double-sided transparent one takes two).
  const flatShape = (outline, mat, order) => {
    const s = new THREE.Shape(outline.map(([x, y]) => new THREE.Vector2(x, y)));
    const g = showBothSides(new THREE.ShapeGeometry(s));
    g.clearGroups();
    const m = new THREE.Mesh(keep(g), mat);
    m.renderOrder = order;
    return m;
  };
  return { low, geometries, keep, fillMat, outlineMat, flat, stencilPart, sphere, ellipsoid, headTube, socket, flatShape, headStrokes, merge: (parts) => keep(mergeGeometries(parts)), bufferGeometry: (d, e) => keep(geometryFrom(d, e)) };
}

export function createPlushLive(canvas, cfg) {
  const { tier } = chooseTier();
  const low = tier === 'low';
  const renderer = createEngineRenderer(canvas, { low, name: `live3d-${cfg.id}` });
  if (!renderer) return null;
  const badgeLayer = createKeyBadgeLayer(renderer, cfg.id);
  let maxDpr = low ? 1.25 : 2;
  const C = cfg.consts;
  const base = C.basePitch;
  const kit = createKit(low);

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 3.85, 7.8);
  camera.lookAt(0, 1.15, 0.08);
  camera.updateMatrixWorld();

  // ---- desk ------------------------------------------------------------------------------
  const legendFont = (weight, px) => (cell) => `${weight} ${(px * cell) / 128}px "Helvetica Neue", Arial, sans-serif`;
  const desk = createDesk({
    unit: UNIT,
    z0: Z0,
    deskDx: DESK_DX,
    low,
    slabs: [
      { grow: 0.08, r: 0.15, h: 0.05, y: -0.022 - 0.05, color: cfg.kb.board },
      { grow: 0, r: 0.13, h: 0.072, y: -0.05, color: cfg.kb.deck },
    ],
    capColor: (k) => cfg.kb[k.cls],
    cap: { inset: 0.024, r: 0.04, h: 0.086, y: 0.02 },
    sink: 0.035,
    hit: cfg.kb.hit,
    legends: {
      ink: cfg.legendInk,
      shortFont: legendFont(800, 64),
      longFont: legendFont(700, 36),
      anisotropy: 4,
      renderOrder: 1,
      y: KEY_TOP + 0.002,
      face: (k) => [Math.min(k.w * UNIT - 0.042, 0.42), UNIT - 0.042],
    },
    mouse: { ...cfg.mouse, inset: 0.36, row: 1.45, hit: cfg.kb.hit, wheel: cfg.kb.accent },
  });
  const { board, keys, caps, hitColor, chooser: pawChooser, mouseAt, wheelMesh } = desk;
  const [plinth, topPlate] = desk.slabs;
  const designer = desk.mouse;
  const mouse = designer.group;
  scene.add(board, mouse);

  // ---- character -------------------------------------------------------------------------
  const pet = new THREE.Group();
  pet.position.set(0, 0, C.petZ);
  pet.scale.setScalar(C.petScale);
  scene.add(pet);
  const upper = new THREE.Group();
  pet.add(upper);
  const torso = new THREE.Group();
  torso.position.set(...C.torsoAt);
  upper.add(torso);
  const headPivot = new THREE.Group();
  headPivot.position.set(...C.headAt);
  headPivot.rotation.x = base;
  upper.add(headPivot);
  const P = cfg.pal;
  const [bodyThick, limbThick] = C.outline;
  const outlineBody = kit.outlineMat(bodyThick, P.INK);
  const outlineLimb = kit.outlineMat(limbThick, P.INK);
  const headShape = cfg.head.shape;
  const headSeg = low ? cfg.head.segLow : cfg.head.seg;
  const headMat = kit.fillMat(cfg.head.material);
  const headPart = kit.stencilPart(headPivot, kit.bufferGeometry(buildHeadGeometry(headShape, headSeg[0], headSeg[1])), headMat, outlineBody);
  const head = headPart.fill;

  // arms: pivots at the shoulders; one fill and one outline material for both
  const armData = buildForearmGeometry(cfg.arm.shape, low ? 12 : 16, low ? 14 : 18);
  const armGeo = kit.bufferGeometry(armData, { along: [armData.along, 1] });
  const armMat = kit.fillMat(cfg.arm.material);
  const limbForArms = new THREE.MeshBasicMaterial({ color: new THREE.Color(P.INK), side: THREE.BackSide, depthWrite: false });
  limbForArms.userData.thickness = limbThick;
  limbForArms.stencilWrite = true;
  limbForArms.stencilRef = 1;
  limbForArms.stencilFunc = THREE.NotEqualStencilFunc;
  const armOutline = createPlushArmOutline(limbForArms, armMat, (parent, geometry, fill, outline) => kit.stencilPart(parent, geometry, fill, outline));
  const upperArmGeo = kit.keep(new THREE.CapsuleGeometry(0.12, 1, 4, 10).translate(0, 0.5, 0));
  const eyeSockets = [];
  const bodyHits = [];
  const headHits = [head];

  // face and body pieces of the character
  const ctx = { kit, pal: P, head: headPivot, headShape, torso, upper, outlineBody, outlineLimb, eyeSockets, headHits, bodyHits, low };
  const parts = cfg.build(ctx);

  const arms = ['L', 'R'].map((side) => {
    const s = side === 'L' ? -1 : 1;
    const shoulder = new THREE.Vector3(s * Math.abs(C.shoulder[0]), C.shoulder[1], C.shoulder[2]);
    const elbow = new THREE.Vector3(s * Math.abs(C.elbow[0]), C.elbow[1], C.elbow[2]);
    const pivot = new THREE.Group();
    pivot.position.copy(shoulder);
    upper.add(pivot);
    armOutline.addPart(pivot, armGeo, bodyHits);
    const upperArm = armOutline.addPart(upper, upperArmGeo, bodyHits);
    const upperGroup = upperArm.fill.parent;
    upperGroup.visible = false;
    const pose = createPlushArmPose({ camera, upper, eye: eyeSockets[side === 'L' ? 0 : 1], shoulder, elbow, upperArm: upperGroup, forearm: pivot, armLength: C.armLen });
    pose(new THREE.Vector3(s * Math.abs(C.rest[0]), C.rest[1], C.rest[2]), C.stretch0, 0);
    return { side, s, shoulder, pivot, pose };
  });

  // sparkles beside the head
  const sparkles = cfg.sparkles.map((sp) => {
    const mat = new THREE.MeshBasicMaterial({ color: new THREE.Color(sp.color), transparent: true, opacity: sp.opacity, depthWrite: false });
    const mesh = kit.flatShape(sp.outline, mat, sp.order ?? 4);
    mesh.position.set(...sp.at);
    headPivot.add(mesh);
    return { mesh, mat, sp };
  });

  // ---- controllers -----------------------------------------------------------------------
  const reveal = createKeyboardReveal(board, mouse);
  const peek = createEdgePeekController({
    camera, petZ: C.petZ, petScale: C.petScale, basePoke: 0.2, liftY: 0.16, leanZ: 0.28, turnY: 0.26, headTurn: 0.3,
    upperGripY: 0.66, lowerGripY: 0.44, shortArmGrip: true, gripInsetUpper: 0.14, gripInsetLower: 0.72, gripFwdZ: 0.7,
    lowerFwdZ: 0.76, waveOutX: 1.44, waveY: 1.06, waveZ: 0.72, maxReach: 0.62, ...cfg.peek,
  });
  let nativeShown = true;
  const theme = createThemeController({
    skinId: cfg.id, head: headPivot, boardBase: topPlate, boardDeck: plinth, wheel: wheelMesh, keyList: keys, capMesh: caps,
    hitColor, modLabels: MOD_LABELS, accentLabels: ACCENT_LABELS, anchor: cfg.anchor,
    onAccessoryChange: (state) => {
      nativeShown = !(state && state.hideNative);
      parts.onHeadwear?.(nativeShown);
    },
    themeKit,
  });
  const vfx = createIpVfxController(scene, { ...cfg.vfx.options, snoreParent: headPivot });

  // ---- state -----------------------------------------------------------------------------
  // The idle, signature and blink clocks start on the first frame's clock.
  const rnd = Math.random;
  let acts = null;
  let signature = null;
  const S = {
    shiftX: 0, shiftZ: 0, turn: 0, nod: base, tilt: 0, lid: 0, gazeX: 0, gazeY: 0, phase: 0,
    blinkAt: 0, blinkEnd: -1e9,
    pet: 0, grab: 0, shield: 0, hopAt: -1e9, secondHop: null, waveAt: -1e9, waveAmt: 0, nextWave: 0,
    lastCeleb: 0, celebEnd: -1e9, leanX: 0, leanY: 0, leanZ: 0, lastKeyAt: -1e9, lastPaw: 'R', rockUntil: -1e9, rockSide: 1,
    pdx: 0, pdy: 0, following: false, feetSwing: [0, 0], peekAmt: 0,
  };
  const amounts = Object.fromEntries(cfg.acts.list.map((a) => [a.name, 0]));
  const weights = { ...amounts };
  const paws = Object.fromEntries(
    arms.map((a) => [a.side, {
      side: a.side, s: a.s, pos: new THREE.Vector3(a.s * Math.abs(C.rest[0]), C.rest[1], C.rest[2]), from: new THREE.Vector3(), to: new THREE.Vector3(),
      tapAt: -1e9, keys: new Set(), landed: true, worldX: null, worldZ: null, keyIndex: -1, arm: a,
    }]),
  );
  const held = new Map();
  let lastMousing = false;
  let lastNow = null;
  let nowMs = performance.now();
  let disposed = false;
  let animating = true;
  let dipAt = -1e9;
  let lastPeek = null;

  const engine = { id: cfg.id, tier, hit: cfg.hit };
  const v1 = new THREE.Vector3();
  const v2 = new THREE.Vector3();
  const ndc = new THREE.Vector3();
  const hoverV = new THREE.Vector3();
  const goal = new THREE.Vector3();

  const cssSize = canvasCssSize(canvas);
  function project(world) {
    const { w, h } = cssSize();
    ndc.copy(world).project(camera);
    return { x: ((ndc.x + 1) / 2) * (w || 1), y: ((1 - ndc.y) / 2) * (h || 1) };
  }
  const setCapLit = desk.setLit;
  // The struck key in upper-body space, kept on the paw's side and in front of the body.
  function keyTarget(paw, out) {
    const k = keys[paw.keyIndex];
    const x = k.x + (k.label === 'space' ? (paw.side === 'R' ? 0.24 : -0.24) : 0);
    out.set(x, KEY_TOP + (paw.keys.size && paw.landed ? 0.03 : 0.05), k.z);
    upper.updateWorldMatrix(true, false);
    upper.worldToLocal(out);
    const c = clampPawTarget(paw.side, [out.x, out.y, out.z], C.shoulder, C.keyClamp);
    return out.set(c[0], c[1], c[2]);
  }
  function strike(paw, index, now) {
    paw.keyIndex = index;
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.landed = false;
    paw.worldX = keys[index].x;
    paw.worldZ = keys[index].z;
    S.lastPaw = paw.side;
    S.rockUntil = now + 180;
    S.rockSide = paw.s;
  }
  const hop = (at) => {
    S.hopAt = at;
  };

  engine.press = (label) => {
    if (disposed || !label) return null;
    const now = nowMs;
    held.set(label, now);
    S.lastKeyAt = now;
    acts?.interrupt(now);
    if (label === 'ret') {
      signature?.request(now, cfg.signature.ret);
      parts.onRet?.(now);
    }
    const side = pawChooser.choose(label, lastMousing);
    if (!side) return null;
    const index = pawChooser.capFor(label, side);
    setCapLit(index, true);
    const paw = paws[side];
    paw.keys.add(label);
    strike(paw, index, now);
    scene.updateMatrixWorld(true);
    const point = project(board.localToWorld(v1.set(keys[index].x - DESK_DX, KEY_TOP, keys[index].z - BOARD_Z)));
    return { side, label, delay: RISE + FALL + 68, point };
  };
  engine.release = (label) => {
    if (disposed || !held.has(label)) return;
    held.delete(label);
    desk.unlight(label);
    for (const paw of Object.values(paws)) {
      if (!paw.keys.delete(label) || !paw.keys.size) continue;
      let latest = null;
      for (const l of paw.keys) if (!latest || (held.get(l) ?? 0) >= (held.get(latest) ?? 0)) latest = l;
      const index = pawChooser.capFor(latest, paw.side);
      if (index >= 0) strike(paw, index, nowMs);
    }
  };
  engine.isMousing = (state = {}) =>
    !state.grabbed && !state.petting && state.showKeyboard !== false && !((Number(state.sleep) || 0) >= 0.35) &&
    (Boolean(state.mouseDown) || (Number.isFinite(state.lastMouse) && (state.now ?? nowMs) - state.lastMouse < 1600));
  engine.poke = (part) => {
    if (disposed || !['body', 'ear', 'tail', 'head'].includes(part)) return;
    const now = nowMs;
    acts?.interrupt(now);
    hop(now);
    signature?.request(now, cfg.signature.poke);
    parts.onPoke?.(now);
  };

  let dt = 1 / 60;
  const approach = (obj, key, target, up, down = up) => {
    const k = target > obj[key] ? up : down;
    obj[key] += (target - obj[key]) * (1 - Math.exp(-dt * k));
  };

  function frame(state = {}) {
    if (disposed) return;
    const now = Number.isFinite(state.now) ? state.now : performance.now();
    dt = lastNow === null ? 1 / 60 : clamp((now - lastNow) / 1000, 0.001, 0.05);
    lastNow = now;
    nowMs = now;
    if (!acts) {
      acts = createActClock(cfg.acts.timing, rnd, now);
      signature = createSignatureClock(cfg.signature.timing, rnd, now);
      S.blinkAt = now + cfg.blink.first;
    }
    keepCanvasFitted(renderer, maxDpr, () => engine.resize());

    // 1. flags
    for (const [label, at] of [...held]) if (now - at > 3500) engine.release(label);
    const shown = state.showKeyboard !== false;
    const peekDir = state.peekSide === 'left' ? 1 : state.peekSide === 'right' ? -1 : 0;
    const beat = shown ? 0 : clamp(Number(state.rhythmBeat) || 0, 0, 1);
    const rhythm = !shown && (Boolean(state.rhythmActive) || beat > 0.02);
    const rside = (Number(state.rhythmSide) || 1) < 0 ? -1 : 1;
    const sleep = clamp(Number(state.sleep) || 0, 0, 1);
    const asleep = sleep > 0.5;
    const grabbed = Boolean(state.grabbed);
    const petting = Boolean(state.petting) && !asleep;
    const shielding = Boolean(state.shield) && !asleep && !grabbed;
    const mousing = shown && engine.isMousing({ ...state, now });
    lastMousing = mousing;
    const ai = state.ai || {};
    const aiWaiting = Boolean(ai.waiting) && !asleep && !grabbed && !petting;

    // 2. celebration and waves
    if (ai.celebrateAt && ai.celebrateAt !== S.lastCeleb) {
      S.lastCeleb = ai.celebrateAt;
      if (!grabbed) {
        S.celebEnd = now + 1600;
        hop(now);
        S.secondHop = now + 620;
        signature.request(now, cfg.signature.celebrate);
      }
    }
    if (S.secondHop !== null && now >= S.secondHop) {
      if (!grabbed && !asleep) hop(now);
      S.secondHop = null;
    }
    const celebrating = now < S.celebEnd && !grabbed && !asleep;
    if (aiWaiting && now >= S.nextWave) {
      S.waveAt = now;
      S.nextWave = now + 1320;
    }
    const waving = aiWaiting && now - S.waveAt < 940;
    approach(S, 'waveAmt', waving ? 1 : 0, 16, 9);

    // 3. typing
    const typing = shown && now - S.lastKeyAt < 3000;
    const hovering = shown && now - S.lastKeyAt < 900 && !asleep && !aiWaiting && !celebrating && !shielding;
    const looking = shown && now - S.lastKeyAt < 1000 && !asleep && !aiWaiting && !celebrating && !shielding;

    // 4. edge peek and eased amounts
    const pk = peek.update(state, dt, now, { asleep });
    lastPeek = pk;
    const peekAmt = pk.amt;
    S.peekAmt = peekAmt;
    approach(S, 'pet', petting ? 1 : 0, 10, 6);
    approach(S, 'grab', grabbed ? 1 : 0, 14, 5);
    approach(S, 'shield', shielding ? 1 : 0, 14, 9);
    armOutline.update(S.shield);

    // 5. idle acts
    const allowed = shown && !asleep && !typing && !mousing && !grabbed && !shielding && !petting && !aiWaiting && !celebrating && peekAmt < 0.05;
    const act = acts.update(now, allowed);
    const A = cfg.acts;
    const napGoal = asleep && shown && !grabbed && !shielding && peekAmt < 0.01 ? 1 : 0;
    let actMoving = false;
    let actSum = 0;
    for (const a of A.list) {
      let g = act.kind === a.name && (!a.when || a.when({ nativeShown })) ? actEnvelope(act.u, A.env[0], A.env[1]) : 0;
      if (a.name === A.nap) g = Math.max(g, napGoal);
      approach(amounts, a.name, g, a.rate[0], a.rate[1]);
      // still on its way to the goal
      if (Math.abs(amounts[a.name] - g) > 0.01) actMoving = true;
      weights[a.name] = smootherstep(0, 1, amounts[a.name]);
      actSum += weights[a.name];
    }
    actSum = clamp(actSum, 0, 1);
    const napRest = smootherstep(A.napRest[0], A.napRest[1], weights[A.nap]);
    const rest = cfg.restOf ? cfg.restOf(weights, napRest) : napRest;

    // pointer follow
    S.following = false;
    if (state.pointer && Number.isFinite(state.pointer.x) && !asleep && !looking) {
      headPivot.getWorldPosition(v1);
      ndc.copy(v1).project(camera);
      const { w: cw, h: ch } = cssSize();
      S.pdx = (state.pointer.x / (cw || 1)) * 2 - 1 - ndc.x;
      S.pdy = ndc.y - (1 - (state.pointer.y / (ch || 1)) * 2);
      S.following = true;
    }
    const pdx = S.following ? S.pdx : 0;
    const pdy = S.following ? S.pdy : 0;

    // the signature (wink or yaha)
    const f = {
      t: now, dt, shown, asleep, sleep, grabbed, petting, shielding, mousing, typing, hovering, looking, celebrating, aiWaiting,
      rhythm, beat, side: rside, peekDir, peekAmt, following: S.following, pdx, pdy, petSide: Number(state.petSide) < 0 ? -1 : 1,
      lastPaw: S.lastPaw, W: weights, act, napRest, rest, actSum, nativeShown, earKick: Number(state.earKick) || 0,
      pet: S.pet, shield: S.shield, grab: S.grab, legSwing: pk.legSwing, breath: 0, base, hopH: 0, mouseDown: Boolean(state.mouseDown),
    };
    const sigOk = !asleep && !shielding && !grabbed;
    const sigAuto = sigOk && (!cfg.signature.autoWhen || cfg.signature.autoWhen(f));
    const sigOn = signature.update(now, sigAuto);
    f.signature = (sigOn || cfg.signature.heldBy(f)) && sigOk && cfg.signature.allowed(f);

    // 7. keyboard dip, mouse
    board.position.y = -0.024 * Math.exp(-Math.max(0, now - dipAt) / 55);
    mouse.position.copy(mouseAt);
    if (mousing) {
      mouse.position.x += Math.min(0.05 * Math.sin(now / 170) + 0.03 * Math.sin(now / 410), 0.04);
      mouse.position.z += 0.04 * Math.cos(now / 230);
    }
    designer.update(dt, { mousing, pressed: Boolean(state.mouseDown), hitColor });

    // 8. body shift
    let sx = 0;
    let sz = 0;
    let rate = 4;
    let rateZ = 4;
    let n = 0;
    let mx = 0;
    let mz = 0;
    for (const paw of Object.values(paws)) {
      if (paw.worldX !== null && (paw.keys.size || now - paw.tapAt < 340)) {
        mx += paw.worldX;
        mz += paw.worldZ;
        n += 1;
      }
    }
    const B = cfg.shift;
    if (n && shown) {
      mx /= n;
      mz /= n;
      sx = clamp(B.keyGain * (mx - DESK_DX), -B.keyMax, B.keyMax);
      if (mousing) sx = clamp(mix(sx, B.bothX, 0.5), B.bothRange[0], B.bothRange[1]);
      sz = clamp(0.16 * (mz - (Z0 + 0.5 * UNIT)) + 0.1, 0.06, 0.18);
      rate = 14;
      rateZ = 12;
    } else if (mousing) {
      sx = B.mouseX;
      sz = 0.14;
      rate = rateZ = 10;
    } else if (hovering && paws[S.lastPaw].worldX !== null) {
      sx = clamp(B.hoverGain * (paws[S.lastPaw].worldX - DESK_DX), -B.hoverMax, B.hoverMax);
      sz = 0.06;
    }
    const typingPaws = n > 0 && shown;
    const actShift = cfg.actShift(f);
    approach(S, 'shiftX', sx + actShift.x, rate);
    approach(S, 'shiftZ', sz + actShift.z, rateZ);

    // 9. breath and hop
    S.phase += dt * (asleep ? cfg.breath[1] : cfg.breath[0]);
    const breath = Math.sin(S.phase);
    f.breath = breath;
    const hu = (now - S.hopAt) / 560;
    const hopping = hu >= 0 && hu < 1;
    const hopH = hopping ? cfg.hopHeight * Math.sin(Math.PI * hu) : 0;
    f.hopH = hopH;
    f.hopping = hopping && hopH > 0.02;
    const squash = hopping ? (hu < 0.2 || hu > 0.8 ? 0.05 : -0.035) : 0;
    const bs = cfg.breathScale;
    upper.scale.set(1 + bs[0] * breath + squash, 1 + bs[1] * breath - 0.05 * sleep - 1.35 * squash, 1 + bs[2] * breath + 0.5 * squash);

    // 10. lift and the pet group
    const bounce = typingPaws ? cfg.bounce[0] * Math.exp(-(now - S.lastKeyAt) / 70) : cfg.bounce[1] * beat;
    const ab = cfg.actBody(f);
    const lift = 0.24 * (Number(state.hop) || 0) + hopH + bounce + S.grab * (0.08 + 0.025 * Math.sin(now / 120)) + ab.lift;
    pet.position.set(mix(S.shiftX, pk.rootX, peekAmt), mix(lift, pk.rootY + 0.45 * hopH, peekAmt), C.petZ + (S.shiftZ + ab.z) * (1 - peekAmt));
    pet.rotation.set(0, pk.rootRotY * peekAmt, pk.rootRotZ * peekAmt);

    // 11. leans
    const lookUp = S.following && pdy < -0.5 ? -0.1 * smooth(-0.5, -3.0, pdy) * (1 - S.shield) : 0;
    let lx = typingPaws ? cfg.lean.typing : mousing && !lookUp ? cfg.lean.mousing : rhythm ? 0.03 + 0.04 * beat : 0;
    lx += lookUp + (asleep ? cfg.lean.asleep : 0) + ab.leanX;
    let ly = 0;
    if (typingPaws) ly = clamp(cfg.lean.yGain * (mx - S.shiftX), -cfg.lean.yGain, cfg.lean.yGain);
    else if (peekAmt > 0.01) ly = peekDir * (0.14 + 0.05 * beat);
    else if (S.following) ly = 0.08 * Math.tanh(0.25 * pdx);
    else if (mousing) ly = -0.06;
    ly *= (1 - peekAmt) * (1 - cfg.lean.actDamp * actSum);
    const rock = now < S.rockUntil ? cfg.lean.rock * S.rockSide : rhythm ? 0.042 * rside * beat : 0;
    const lz = (clamp(-0.05 * S.shiftX, -0.05, 0.05) + (mousing && !typingPaws ? 0.09 : 0) + rock + 0.08 * (Number(state.sway) || 0) + ab.leanZ) * (1 - 0.72 * peekAmt);
    approach(S, 'leanX', lx, 11);
    approach(S, 'leanY', ly, 10);
    approach(S, 'leanZ', lz, 10);
    upper.rotation.set(S.leanX, S.leanY, S.leanZ);

    // 14. head
    let [tt, tn, tl] = cfg.headTarget ? cfg.headTarget(f) : headTarget(f, base);
    tl += cfg.earKickTilt ? 0.05 * f.earKick : 0;
    if (actSum > 0.01 && !grabbed && !shielding && !petting && !celebrating && peekAmt < 0.08) {
      const o = cfg.actHead(f);
      const wsum = Object.values(weights).reduce((s, x) => s + x, 0) || 1;
      tt = mix(tt, o[0] / wsum, actSum);
      tn = mix(tn, o[1] / wsum, actSum);
      tl = mix(tl, o[2] / wsum, actSum);
    }
    if (peekAmt > 0.01 && !asleep && !shielding && !grabbed && !celebrating) {
      tt = mix(tt, pk.headTurn + (S.following ? clamp(0.14 * Math.tanh(0.22 * pdx), -0.14, 0.14) : 0), peekAmt);
      tn = mix(tn, base + pk.headNod + (S.following ? clamp(-0.1 * Math.tanh(0.22 * pdy), -0.1, 0.1) : 0), peekAmt);
      tl = mix(tl, pk.headTilt, peekAmt);
    }
    const fast = S.shield > 0.5;
    approach(S, 'turn', tt, fast ? 15 : 7.5);
    approach(S, 'nod', tn, fast ? 16 : 8.5);
    approach(S, 'tilt', tl, fast ? 13 : 5.5);
    f.tilt = S.tilt;
    headPivot.rotation.set(S.nod, S.turn, S.tilt, 'YXZ');
    const headAt = cfg.headAt ? cfg.headAt(f) : [C.headAt[0], C.headAt[1] - 0.06 * napRest, C.headAt[2] + 0.05 * napRest];
    headPivot.position.set(...headAt);

    // blink, lids, eyes
    const blinkOk = !grabbed && !f.signature && rest < 0.35 && (!cfg.blink?.suppress || !cfg.blink.suppress(f));
    if (now >= S.blinkAt) {
      if (blinkOk) S.blinkEnd = now + 135;
      S.blinkAt = now + mix(...cfg.blink.every, rnd());
    }
    const blink = now < S.blinkEnd ? 1 : 0;
    approach(S, 'lid', Math.max(sleep, rest, Number(state.close) || 0, S.shield, blink), 22);
    f.shut = S.lid >= 0.5;
    f.happy = cfg.happy(f);
    f.winkRight = (f.signature || aiWaiting) && !f.happy;
    const G = cfg.gaze;
    let gx = 0;
    let gy = 0;
    if (S.following) {
      gx = clamp(G.follow[0] * Math.tanh(0.35 * pdx), -G.follow[0], G.follow[0]);
      gy = clamp(-G.follow[1] * Math.tanh(0.45 * pdy), -G.follow[1], G.follow[1]);
    } else if (looking) {
      gx = (S.lastPaw === 'L' ? -1 : 1) * G.look[0];
      gy = -G.look[1];
    }
    if (cfg.gazeDrift) {
      const d = cfg.gazeDrift(f);
      if (d) [gx, gy] = d;
    }
    approach(S, 'gazeX', gx, 12);
    approach(S, 'gazeY', gy, 12);
    f.gazeX = S.gazeX;
    f.gazeY = S.gazeY;

    // 12, 13 and the character's own pieces (feet, tail, ears, bow, mouth, eyes)
    parts.update(f);

    // sparkles
    const sp = cfg.sparkleState(f);
    sparkles.forEach((s, i) => {
      const pulse = i === 0 ? 0.72 + 0.28 * Math.sin(now / sp.periods[0]) : 0.72 + 0.28 * Math.cos(now / sp.periods[1]);
      const op = sp.boost * (i === 0 ? 0.55 : 0.45) + sp.boost * 0.42 * pulse;
      s.mat.opacity = clamp(op * sp.quiet, 0, 1);
      s.mesh.visible = s.mat.opacity > 0.01;
      s.mesh.scale.setScalar(Math.max(0.01, pulse * sp.scale[i]));
    });

    // paws
    for (const paw of Object.values(paws)) {
      const other = paws[paw.side === 'L' ? 'R' : 'L'];
      const otherActive = now - other.tapAt < STRIKE + 40;
      const u = now - paw.tapAt;
      hoverV.set(paw.s * Math.abs(C.hover[0]), C.hover[1], C.hover[2]);
      if (shown && u < RISE && paw.keyIndex >= 0) {
        keyTarget(paw, paw.to);
        const k = smooth(0, 1, u / RISE);
        const arc = Math.sin(Math.PI * (u / RISE));
        paw.pos.lerpVectors(paw.from, paw.to, k).add(v1.set(paw.s * cfg.strikeArc[1] * arc, cfg.strikeArc[0] * arc, 0));
      } else if (shown && u < STRIKE && paw.keyIndex >= 0) {
        if (!paw.landed) {
          paw.landed = true;
          dipAt = now;
        }
        keyTarget(paw, paw.to);
        paw.pos.lerpVectors(paw.to, hoverV, 0.55 * smooth(0, 1, (u - RISE) / FALL));
      } else {
        if (!paw.landed) {
          paw.landed = true;
          dipAt = now;
        }
        let r = 0;
        if (paw.keys.size && shown && paw.keyIndex >= 0) {
          keyTarget(paw, goal);
          r = 24;
        } else if (!shown || u > STRIKE + 100) {
          r = pawGoal(paw, f, goal, otherActive, hoverV);
        }
        if (r) paw.pos.lerp(goal, 1 - Math.exp(-dt * r));
      }
      const stretch = cfg.stretch(f);
      paw.arm.pose(paw.pos, stretch, S.shield);
    }

    // effects
    head.getWorldPosition(v1);
    const blocked = grabbed || shielding || typing || mousing || peekAmt > 0.12;
    const fx = cfg.effects(f);
    const V = cfg.vfx.update;
    const vr = vfx.update({
      anchor: v1, sleepAmt: blocked ? 0 : fx.sleep, snoreAmt: blocked ? 0 : fx.snore, moodAmt: blocked ? 0 : fx.mood,
      offsetX: V.x, offsetY: V.y, haloX: V.halo[0], haloY: V.halo[1], driftX: V.drift[0], driftY: V.drift[1], t: now, phase: S.phase, dt,
    });

    // animating: the character's own motion that needs the full frame rate
    const settling = Math.abs(S.shiftX - sx - actShift.x) > 0.004 || Math.abs(S.leanX - lx) > 0.004 || Math.abs(S.leanY - ly) > 0.004 || Math.abs(S.leanZ - lz) > 0.004 ||
      Math.abs(S.turn - tt) > 0.004 || Math.abs(S.nod - tn) > 0.004 || Math.abs(S.tilt - tl) > 0.004;
    const pawsMoving = Object.values(paws).some((p) => now - p.tapAt < STRIKE + 600);
    animating = actMoving || cfg.actAnimating(f) || vr.animating || hopping || celebrating || waving || S.waveAmt > 0.01 ||
      petting || grabbed || typing || mousing || rhythm || (peekAmt > 0.005 && peekAmt < 0.995) || Boolean(pk.act) ||
      (settling && !asleep) || pawsMoving || (sleep > 0.005 && sleep < 0.995) || Math.abs(S.pet - (petting ? 1 : 0)) > 0.01 ||
      Math.abs(S.shield - (shielding ? 1 : 0)) > 0.01 || Math.abs(S.grab - (grabbed ? 1 : 0)) > 0.01 || Boolean(parts.moving?.(f));

    theme.update(now / 1000);
    reveal.apply(shown, dt);
    stageView(camera, true);
    renderer.render(scene, camera);
    stageView(camera, false);
    reveal.restore();
    badgeLayer.draw(state.keyBadge);
  }

  // Idle place of a paw (upper-body space) and its rate, first match.
  function pawGoal(paw, f, out, otherActive, hover) {
    const s = paw.s;
    const t = f.t;
    if (paw.side === 'L' && f.mousing && !f.shielding) {
      v2.set(mouse.position.x + 0.02, 0.23 - (f.mouseDown ? 0.035 : 0), mouse.position.z - 0.02);
      upper.updateWorldMatrix(true, false);
      upper.worldToLocal(v2);
      const c = clampPawTarget('L', [v2.x, v2.y, v2.z], C.shoulder, { inner: 0.3, outer: 0.4, yMin: 0.16 });
      out.set(c[0], c[1], c[2]);
      return 16;
    }
    if (S.grab > 0.05) {
      out.copy(hover).add(v2.set(0, 0.14 + 0.05 * Math.sin(t / 120 + (s < 0 ? 0 : 1.6)), 0));
      return 14;
    }
    const R = cfg.raise;
    if (f.celebrating) {
      out.set(s * R.x, R.y + 0.09 * Math.sin(t / 78 + s), 0.24);
      return 16;
    }
    if (!f.shown && S.peekAmt > 0.01) {
      lastPeek.getPawTarget(paw.side, upper, paw.arm.shoulder, out);
      if (S.peekAmt < 0.995) out.lerpVectors(v2.set(s * Math.abs(C.rest[0]), C.rest[1], C.rest[2]), out, S.peekAmt);
      return 14;
    }
    if (paw.side === 'R' && S.waveAmt > 0.01) {
      out.set(R.x + 0.12 * Math.sin(t / 72), R.y + 0.06 * Math.cos(t / 72), 0.24);
      return 18;
    }
    const up = cfg.cheerPaws?.(f);
    if (up) {
      out.set(s * up[0], up[1], up[2]);
      return 16;
    }
    if (f.hovering) {
      out.copy(hover);
      if (otherActive) out.add(v2.set(0.05 * s, 0.09, 0));
      return 18;
    }
    if (f.following && f.pdy < -0.5 && f.actSum < 0.01) {
      out.set(s * R.x, R.pointerY, 0.24);
      return 10;
    }
    out.set(s * Math.abs(C.rest[0]), C.rest[1] + (f.rhythm ? 0.065 * f.beat : 0), C.rest[2] + (f.rhythm ? 0.05 : 0));
    if (f.actSum > 0.001) {
      const pose = cfg.actPaw(paw.side, f, v2);
      if (pose) out.lerp(pose, f.actSum);
    }
    return 9;
  }
  engine.frame = frame;
  engine.isAnimating = () => !disposed && animating;
  engine.resize = () => {
    if (disposed) return;
    syncWebGLViewSize(renderer, canvas, camera, maxDpr);
  };
  engine.setQuality = (t) => {
    engine.tier = t === 'low' ? 'low' : 'high';
    maxDpr = engine.tier === 'low' ? 1.25 : 2;
    engine.resize();
  };

  const deskMeshes = [];
  board.traverse((o) => o.isMesh && deskMeshes.push(o));
  mouse.traverse((o) => o.isMesh && deskMeshes.push(o));
  const picker = createPicker(scene, camera, cssSize);
  engine.hitTest = (x, y) => {
    if (disposed) return null;
    picker.aim(x, y);
    if (picker.hits(headHits, { shownOnly: cfg.hitFiltersVisibility !== false }).length) {
      headPivot.getWorldPosition(v1);
      return { part: 'head', side: x < project(v1).x ? -1 : 1 };
    }
    if (picker.hits(bodyHits).length) return { part: 'body', side: 0 };
    if (board.visible && mouse.visible && picker.hits(deskMeshes).length) return { part: 'desk', side: 0 };
    return null;
  };
  engine.headPoint = () => {
    if (disposed) return { x: 0, y: 0 };
    scene.updateMatrixWorld(true);
    return project(headPivot.localToWorld(v1.set(0, C.headPointY, 0)));
  };
  engine.pawPoint = (side) => {
    if (disposed || (side !== 'L' && side !== 'R')) return null;
    scene.updateMatrixWorld(true);
    return project(paws[side].arm.pivot.localToWorld(v1.set(0, C.armLen, 0)));
  };
  engine.moodState = () => ({ ...CALM });
  engine.setTheme = (raw) => (disposed ? null : theme.apply(raw));
  engine.getTheme = () => theme.get();
  engine.stats = () => ({
    id: cfg.id,
    tier: engine.tier,
    dpr: renderer.getPixelRatio(),
    drawCalls: renderer.info.render.calls,
    triangles: renderer.info.render.triangles,
    textures: renderer.info.memory.textures,
  });
  // Pose and timing state for diagnostics and tests.
  engine.debugState = () => ({
    shiftX: S.shiftX, shiftZ: S.shiftZ, lid: S.lid, turn: S.turn, nod: S.nod, tilt: S.tilt, act: acts?.kind ?? null, nextAct: acts?.next ?? null,
    amounts: { ...amounts }, signatureEnd: signature?.end ?? -1e9, nativeShown, petY: pet.position.y, roll: upper.rotation.z,
    paws: Object.fromEntries(Object.values(paws).map((p) => [p.side, p.pos.toArray()])), parts: parts.debug?.() ?? null,
    memory: { ...renderer.info.memory, programs: renderer.info.programs?.length ?? 0 },
  });
  engine.dispose = () => {
    if (disposed) return;
    disposed = true;
    // the effects' sprites share one geometry, freed with the scene
    disposeEngine({ scene, renderer, controllers: [badgeLayer, vfx, theme], geometries: [limbForArms, ...kit.geometries] });
    armOutline.material.dispose();
  };

  engine.resize();
  return engine;
}

// ---- pieces the plush characters share -------------------------------------------------------

// Points between (yaw, pitch) stops, so a stroke hugs the head between them.
function strokePath(stops, lift, steps = 3) {
  const out = [];
  for (let i = 0; i < stops.length - 1; i += 1) {
    for (let k = 0; k < steps; k += 1) {
      const u = k / steps;
      out.push([mix(stops[i][0], stops[i + 1][0], u), mix(stops[i][1], stops[i + 1][1], u), lift]);
    }
  }
  out.push([...stops[stops.length - 1], lift]);
  return out;
}

// Eyes: per side a socket with the open eye and its highlights, and head strokes for the happy
// arch, the shut arc and (right eye) the wink chevron. Returns the per-frame update.
export function buildPlushEyes(ctx, spec) {
  const { kit, head, headShape, eyeSockets, pal } = ctx;
  const ink = kit.flat(pal.INK);
  const eyeInk = kit.flat(pal.EYE_INK ?? pal.FACE_INK ?? pal.INK);
  const white = kit.flat(0xffffff);
  const eyes = [-1, 1].map((s) => {
    const x = s * spec.yaw;
    const sock = kit.socket(headShape, head, x, spec.pitch, spec.lift);
    eyeSockets.push(sock);
    const open = new THREE.Group();
    sock.add(open);
    kit.ellipsoid(open, spec.radii, eyeInk, [0, 0, 0]);
    const lights = spec.highlights.map((h) => {
      const m = kit.ellipsoid(open, [h.r * h.scale[0], h.r * h.scale[1], h.r * h.scale[2]], white, h.at, 4);
      return { m, h };
    });
    const L = spec.strokeLift;
    const { happy, shut } = spec;
    const happyArc = kit.headTube(headShape, head, strokePath([[x - happy.dx, happy.y0], [x, happy.y1], [x + happy.dx, happy.y0]], L), happy.r, ink);
    const shutArc = kit.headTube(headShape, head, strokePath([[x - shut.dx, shut.y0], [x, shut.y1], [x + shut.dx, shut.y0]], L), shut.r, ink);
    let wink = null;
    if (s > 0 && spec.wink) {
      const w = spec.wink;
      wink = kit.headStrokes(headShape, head, [strokePath([[x + w.out, w.y0], [x - w.in, w.y1]], L), strokePath([[x - w.in, w.y1], [x + w.out, w.y2]], L)], w.r, ink);
    }
    for (const g of [happyArc, shutArc, wink]) if (g) g.visible = false;
    return { s, open, lights, happyArc, shutArc, wink };
  });
  return (f) => {
    for (const e of eyes) {
      const showWink = e.wink && !f.shut && !f.happy && f.winkRight;
      e.shutArc.visible = f.shut;
      e.happyArc.visible = !f.shut && f.happy;
      if (e.wink) e.wink.visible = showWink;
      e.open.visible = !f.shut && !f.happy && !showWink;
      if (e.open.visible) for (const { m, h } of e.lights) m.position.set(h.at[0] + h.gaze * f.gazeX, h.at[1] + h.gaze * f.gazeY, h.at[2]);
    }
  };
}

// Feet (or legs) in the torso group: they lift while grabbed and hopping, and at the screen edge
// the outer one swings outward. `update(f, lift, x)` takes the hop lift factor and each foot's x.
export function buildPlushFeet(ctx, { geometry, at, turn, mat, order = 1 }) {
  const feet = [-1, 1].map((s, i) => {
    const part = ctx.kit.stencilPart(ctx.torso, geometry, mat, ctx.outlineLimb, order);
    part.group.position.set(s * at[0], at[1], at[2]);
    part.group.rotation.y = s * turn;
    ctx.bodyHits.push(part.fill);
    return { s, i, g: part.group, swing: 0 };
  });
  return {
    feet,
    update(f, hopLift, xOf = (s) => s * at[0], extraY = () => 0) {
      for (const ft of feet) {
        ft.g.position.y = at[1] + f.grab * 0.04 * Math.sin(f.t / 110 + ft.i * Math.PI) + hopLift * f.hopH + extraY(ft);
        ft.g.position.x = xOf(ft.s);
        const outward = f.peekDir ? -f.peekDir : 0;
        const goal = f.peekAmt > 0.01 ? (ft.s === outward ? outward * f.legSwing * f.peekAmt : -outward * 0.05 * f.peekAmt) : 0;
        ft.swing += (goal - ft.swing) * (1 - Math.exp(-f.dt * 12));
        ft.g.rotation.z = ft.swing;
      }
    },
  };
}

// Tail wag about y: [grab, pet, celebrating, typing, idle] amplitudes.
export function tailWag(f, [grab, pet, cheer, typing, idle], idlePeriod = 680) {
  const t = f.t;
  return f.grab * grab * Math.sin(t / 85) + f.pet * pet * Math.sin(t / 190) + (f.celebrating ? cheer * Math.sin(t / 70) : 0) +
    (f.typing ? typing * Math.sin(t / 130) : idle * Math.sin(t / idlePeriod));
}
