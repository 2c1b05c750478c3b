// The hoodie doll character engine: a small doll in a round white onesie and a bunny hood with
// two long drooping ears, sky-blue hair and large blue eyes, sitting behind a pale blue keyboard.
// It slides its whole body to the keys it types and rests its left ear on the mouse. Shapes come
// from doll-geometry, the cel shading from doll-shaders, the slide, paw arcs and idle acts from
// doll-behaviour and the mouth moods and grumpiness from Dimo's brain; this module builds the
// scene, poses it each frame and answers the page.

import * as THREE from '../vendor/three.module.js';
import {
  canvasCssSize, chooseTier, clamp, createEngineRenderer, createHitShapes, createPicker, createProjector, createWorkMouse, damp,
  disposeEngine, geometryFrom, keepCanvasFitted, mix, readFrameState, rendererStats, smooth, stateSteps, weldedAverages,
} from './engine-kit.js';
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
import { createDesk, createKeyHolds, legendOf, MOD_LABELS } from './desk-kit.js';
import { makeTube, shapeTube, catmullRom } from './figure-kit.js';
import * as G from './doll-geometry.js';
import {
  createDollActs, createDollMood, createDollMouth, createEarTwitch, DESK_DX, DOLL_SCALE, DOLL_Z, flickAt, KEY_TOP,
  pawKeyTarget, sleeveEnd, slideGoal, STRIKE, strikeArc, UNIT, Z0,
} from './doll-behaviour.js';
import { DOLL_FRAG, DOLL_PART, DOLL_VERT } from './doll-shaders.js';

const INK = '#2f4772';
const CAP = { key: '#fafcff', mod: '#dce9fb', ret: '#5ea0eb', '`': '#c82830', space: '#ffffff' };
const LIT = '#ffc8b8';
const HEAD_AT = G.DOLL_GEO.head;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const rgb = (hex) => new THREE.Vector3(...new THREE.Color(hex).convertLinearToSRGB().toArray());

function dollMat(part, base, shade, hi = base) {
  return new THREE.ShaderMaterial({
    vertexShader: DOLL_VERT,
    fragmentShader: DOLL_FRAG,
    defines: part in DOLL_PART ? {} : { [`MODE_${part}`]: 1 },
    uniforms: {
      uPart: { value: DOLL_PART[part] ?? 0 },
      cBase: { value: rgb(base) },
      cShade: { value: rgb(shade) },
      cHi: { value: rgb(hi) },
      uHeadOff: { value: new THREE.Vector3() },
      uHairMode: { value: 0 },
      uLook: { value: 0 },
      uLid: { value: 0 },
      uAngry: { value: 0 },
      uGrumpy: { value: 0 },
      uHappy: { value: 0 },
      uSqueeze: { value: 0 },
      uPet: { value: 0 },
      uOpen: { value: 0 },
      uWide: { value: 1 },
      uFrown: { value: 0 },
      uTongue: { value: 0 },
      uTongueX: { value: 0 },
    },
  });
}

// Every doll part carries texture coordinates (zeros where it has none).
const geometryOf = (parts) => geometryFrom(parts, { aUv: [parts.uv || new Float32Array((parts.positions.length / 3) * 2), 2] });

function shellGeometry(geo, d) {
  const g = geo.clone();
  g.setAttribute('position', new THREE.BufferAttribute(G.pushOut(geo.attributes.position.array, weldedAverages(geo.attributes.position.array, geo.attributes.normal.array), d), 3));
  g.computeBoundingSphere();
  return g;
}

export function createDollLive(canvas) {
  const { tier } = chooseTier();
  const low = tier === 'low';
  const renderer = createEngineRenderer(canvas, { low, name: 'live3d-doll' });
  if (!renderer) return null;
  const badgeLayer = createKeyBadgeLayer(renderer, 'doll');
  renderer.autoClear = false;
  let maxDpr = low ? 1.25 : 2;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 2.62, 8.05);
  camera.lookAt(0, 1.12, 0.08);
  camera.updateMatrixWorld();
  const owned = { textures: [], geometries: [] };

  // ---- desk ------------------------------------------------------------------------------
  const legendFonts = '-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif';
  const desk = createDesk({
    unit: UNIT,
    z0: Z0,
    deskDx: DESK_DX,
    low,
    slabs: [
      { grow: 0, r: 0.14, h: 0.07, color: '#465d8a' },
      { grow: -0.14, r: 0.09, h: 0.015, y: 0.062, color: '#a9c8f2' },
    ],
    capColor: (k) => CAP[k.label] || (k.cls === 'mod' ? CAP.mod : CAP.key),
    cap: { inset: 0.024, r: 0.04, h: 0.04, y: KEY_TOP - 0.04, spanGaps: true },
    sink: 0.012,
    hit: LIT,
    legends: {
      drawCell(ctx, k, cx, cy, cell) {
        const s = cell / 128;
        if (k.label === 'space') {
          const y = cy + 4 * s;
          ctx.fillStyle = '#eef5ff';
          ctx.strokeStyle = '#465d8a';
          ctx.lineWidth = 4.5 * s;
          for (const side of [-1, 1]) {
            ctx.beginPath();
            ctx.ellipse(cx + side * 22 * s, y + 8 * s, 9 * s, 22 * s, side * 0.25, 0, Math.PI * 2);
            ctx.fill();
            ctx.stroke();
          }
          ctx.beginPath();
          ctx.arc(cx, y, 22 * s, 0, Math.PI * 2);
          ctx.fill();
          ctx.stroke();
          ctx.fillStyle = '#c0242c';
          for (const side of [-1, 1]) {
            ctx.beginPath();
            ctx.arc(cx + side * 10 * s, y - 10 * s, 4.2 * s, 0, Math.PI * 2);
            ctx.fill();
          }
          return true;
        }
        const text = legendOf(k.label);
        if (!text) return false;
        const ink = k.label === 'ret' || k.label === '`' ? '#ffffff' : INK;
        ctx.fillStyle = ink;
        ctx.font = [...text].length > 1 ? `800 ${40 * s}px ${legendFonts}` : `900 ${72 * s}px ${legendFonts}`;
        ctx.fillText(text.toUpperCase(), cx, cy + 6 * s);
        return true;
      },
      anisotropy: 1,
      renderOrder: 1,
      y: KEY_TOP + 0.001,
      face: (k) => [0.72 * (Math.min(k.w * UNIT, UNIT) - 0.036), 0.72 * (UNIT - 0.036)],
    },
    mouse: {
      scale: 1,
      rim: 0x465d8a,
      skirt: '#9dc0ef',
      palm: '#e6f0fc',
      button: '#ffffff',
      seam: '#5d74a3',
      ao: '#a9c4e8',
      bezel: '#465d8a',
      channel: '#2c3d61',
      wheel: '#c82830',
      wheelRing: '#961820',
      hit: LIT,
      emblem: 'doll',
    },
  });
  const { board, keys, caps, hitColor, mouseAt, chooser: pawChooser, mouse: designer } = desk;
  const [baseSlab, deckSlab] = desk.slabs;
  owned.textures.push(desk.atlas);
  scene.add(board);
  const mouse = designer.group;
  scene.add(mouse);

  // ---- figure -----------------------------------------------------------------------------
  const doll = new THREE.Group();
  doll.position.set(0, 0, DOLL_Z);
  doll.scale.setScalar(DOLL_SCALE);
  scene.add(doll);
  const rig = new THREE.Group();
  doll.add(rig);
  const body = new THREE.Group();
  rig.add(body);

  // Stencil outlines: a part writes its value; its shell draws only where the value differs.
  const outlineMat = (color, ref) =>
    new THREE.MeshBasicMaterial({
      color, side: THREE.BackSide, depthWrite: false, stencilWrite: true, stencilRef: ref,
      stencilFunc: THREE.NotEqualStencilFunc, stencilZPass: THREE.KeepStencilOp, stencilFail: THREE.KeepStencilOp, stencilZFail: THREE.KeepStencilOp,
    });
  const writeStencil = (mat, ref) => {
    mat.stencilWrite = true;
    mat.stencilRef = ref;
    mat.stencilFunc = THREE.AlwaysStencilFunc;
    mat.stencilZPass = THREE.ReplaceStencilOp;
    return mat;
  };
  function stencilPart(parent, geo, mat, ref, base, thick, color = G.DOLL.OUTLINE) {
    const fill = new THREE.Mesh(geo, writeStencil(mat, ref));
    fill.renderOrder = base + 1;
    const shell = new THREE.Mesh(shellGeometry(geo, thick), outlineMat(color, ref));
    shell.renderOrder = base + 2;
    parent.add(fill, shell);
    return { fill, shell };
  }
  const W = G.DOLL;
  const plain = dollMat('PLAIN', W.WHITE, W.WHITE_SHADE);

  const torsoGeo = geometryOf(G.buildTorso(low));
  const torso = stencilPart(body, torsoGeo, plain, 1, 0, 0.013);
  const sphere = new THREE.SphereGeometry(1, low ? 20 : 28, low ? 14 : 20);
  owned.geometries.push(sphere);
  const collar = stencilPart(body, sphere, plain.clone(), 1, 0, 0.012 / 0.3);
  for (const m of [collar.fill, collar.shell]) {
    m.position.set(0, 0.78, 0.01);
    m.scale.set(0.34 * 0.82, 0.34 * 0.2, 0.34 * 0.8);
  }
  collar.shell.scale.multiplyScalar(1.06);
  const feetGroup = new THREE.Group();
  body.add(feetGroup);
  const footGeo = geometryOf(G.buildFoot(low));
  const feet = [-1, 1].map((s) => {
    const g = new THREE.Group();
    g.position.set(s * 0.165, 0.14, 0.02);
    g.rotation.z = s * 0.18;
    feetGroup.add(g);
    stencilPart(g, footGeo, plain, 1, 0, 0.012);
    return g;
  });
  const tailGroup = new THREE.Group();
  tailGroup.position.set(0, 0.34, -0.35);
  body.add(tailGroup);
  const tailFill = new THREE.Mesh(sphere, plain);
  tailFill.scale.set(0.185 * 1.04, 0.185, 0.185 * 0.96);
  const tailShell = new THREE.Mesh(sphere, new THREE.MeshBasicMaterial({ color: W.OUTLINE, side: THREE.BackSide }));
  tailShell.scale.copy(tailFill.scale).multiplyScalar(1 + 0.012 / 0.185);
  tailGroup.add(tailFill, tailShell);

  const headPivot = new THREE.Group();
  headPivot.position.set(...HEAD_AT);
  body.add(headPivot);
  const head = new THREE.Group();
  headPivot.add(head);
  const hoodGeo = geometryOf(G.buildHood(low));
  const hood = stencilPart(head, hoodGeo, dollMat('HOOD', W.WHITE, W.WHITE_SHADE), 2, 0, 0.013);
  const faceMat = dollMat('FACE', W.SKIN, W.SKIN_SHADE);
  const faceMesh = new THREE.Mesh(geometryOf(G.buildFace(low)), faceMat);
  faceMesh.renderOrder = 3;
  head.add(faceMesh);
  const FU = faceMat.uniforms;
  const hairGroup = new THREE.Group();
  head.add(hairGroup);
  const hairMat = (mode) => {
    const m = dollMat('HAIR', W.HAIR, W.HAIR_SHADE, W.HAIR_HI);
    m.uniforms.uHairMode.value = mode;
    return m;
  };
  const domeMat = hairMat(0);
  // the dome draws the brows over the forehead it covers, moving with the face's
  domeMat.uniforms.uPet = FU.uPet;
  domeMat.uniforms.uGrumpy = FU.uGrumpy;
  const dome = new THREE.Mesh(geometryOf(G.buildHairDome(low)), writeStencil(domeMat, 4));
  dome.renderOrder = 4;
  hairGroup.add(dome);
  const bangs = G.BANGS.map((b) => {
    const grp = new THREE.Group();
    const root = b.points[0];
    grp.position.set(...root);
    hairGroup.add(grp);
    const data = G.buildBang(b, low);
    for (let i = 0; i < data.positions.length; i += 3) for (let a = 0; a < 3; a += 1) data.positions[i + a] -= root[a];
    const mat = hairMat(1);
    mat.uniforms.uHeadOff.value.set(...root);
    stencilPart(grp, geometryOf(data), mat, b.stencil, b.base, b.outline, b.ink);
    return grp;
  });
  const locks = [-1, 1].map((s) => {
    const grp = new THREE.Group();
    grp.position.set(s * G.LOCK_ROOT, 0.29, 0.2);
    hairGroup.add(grp);
    const mat = hairMat(2);
    mat.uniforms.uHeadOff.value.copy(grp.position);
    stencilPart(grp, geometryOf(G.buildLock(s, low)), mat, 4, 3, 0.009, W.HAIR_OUTLINE);
    return grp;
  });

  // soft ears: rewritten every frame
  const earMat = dollMat('EAR', W.WHITE, W.WHITE_SHADE, W.EAR_INNER);
  const ears = [-1, 1].map((s) => {
    const data = G.buildEar(s);
    const grp = new THREE.Group();
    grp.position.set(s * 0.445, 0.2, -0.02);
    head.add(grp);
    const geo = geometryOf(data);
    const part = stencilPart(grp, geo, earMat, 3, 0, 0.013);
    return { s, grp, geo, shellGeo: part.shell.geometry, data, perk: 0, perkV: 0, mesh: part.fill };
  });

  // sleeves
  const tubeSides = low ? 10 : 12;
  const tubeSeg = low ? 12 : 16;
  const tubeCaps = low ? 4 : 5;
  const sleeveLine = outlineMat(W.OUTLINE, 1);
  const paws = ['L', 'R'].map((side, i) => {
    const s = i === 0 ? -1 : 1;
    const core = makeTube(tubeSides, tubeSeg, tubeCaps);
    const rim = makeTube(tubeSides, tubeSeg, tubeCaps);
    const mk = (t, mat, order) => {
      const g = geometryOf({ positions: t.positions, normals: t.normals, indices: t.indices });
      const m = new THREE.Mesh(g, mat);
      m.frustumCulled = false;
      m.renderOrder = order;
      rig.add(m);
      return m;
    };
    const coreMesh = mk(core, writeStencil(plain.clone(), 1), 1);
    const rimMesh = mk(rim, sleeveLine, 2);
    const rest = [s * G.DOLL_GEO.rest[0], G.DOLL_GEO.rest[1], G.DOLL_GEO.rest[2]];
    return {
      side, s, core, rim, coreMesh, rimMesh, keys: new Set(), order: [], pos: new THREE.Vector3(...rest), from: [...rest], to: [0, 0, 0],
      strikeAt: -1e9, landed: true, keyIndex: -1, worldX: null, worldZ: null, built: '', end: new THREE.Vector3(...rest), reach: 0,
    };
  });

  // ---- controllers -------------------------------------------------------------------------
  const reveal = createKeyboardReveal(board, mouse);
  const peek = createEdgePeekController({
    camera, petZ: DOLL_Z, petScale: DOLL_SCALE, basePoke: 0.08, liftY: 0.28, leanZ: 0.28, turnY: 0.26, headTurn: 0.3,
    upperGripY: 0.8, lowerGripY: 0.52, gripInsetUpper: 0.12, gripInsetLower: 0.5, gripFwdZ: 0.6, lowerFwdZ: 0.66,
    waveOutX: 1.18, waveY: 1.04, waveZ: 0.6, maxReach: 0.56,
  });
  const theme = createThemeController({
    skinId: 'doll', head, boardBase: baseSlab, boardDeck: deckSlab, wheel: designer.wheel.children[0], keyList: keys, capMesh: caps,
    hitColor, modLabels: MOD_LABELS, accentLabels: ['`', 'ret'],
    anchor: {
      rx: 0.58, topY: 0.54, eyeY: -0.01, frontZ: 0.44, scale: 0.74,
      byType: { crown: { topY: 0.558, offsetX: 0, offsetZ: 0.02, rotZ: -0.04 }, headphones: { topY: 0.555, bandRx: 0.595, cupRx: 0.6, cupY: 0.01 }, halo: { topY: 0.55 } },
    },
    themeKit,
  });
  const vfx = createIpVfxController(scene, {
    motif: 'frost', scale: 1.04, bounds: { x: [-1.85, 1.85], y: [0.7, 3.35], z: [-0.95, 1.25] }, snoreEnabled: false,
    palette: { zzzStroke: '#3c5b99', zzzTop: '#ffffff', zzzMid: '#d9edff', zzzBot: '#a4c6ff', bubbleTint: '#c4e2ff', motifStroke: '#3c5b99', motifFillA: '#ffffff', motifFillB: '#9bcaff' },
  });

  // ---- state --------------------------------------------------------------------------------
  let mood = null;
  let mouth = null;
  let acts = null;
  let twitch = null;
  const S = {
    slideX: 0, slideZ: 0, turn: 0, turnV: 0, nod: 0, nodV: 0, tilt: 0, tiltV: 0, lid: 0, look: 0, phase: 0, pet: 0, grab: 0, shield: 0,
    cuddle: 0, doze: 0, mouseW: 0, swX: 0, swXV: 0, swY: 0, swYV: 0, hx: 0, hxV: 0, hy: 0, hyV: 0, open: 0, wide: 1, tongue: 0, tongueX: 0,
    frown: 0, blinkAt: 4200, blinkUntil: -1e9, lookGoal: 0, lookAt: 3600, lookEnd: 0, landAt: -1e9,
  };
  const ev = { hopAt: -1e9, spinAt: -1e9, spinDir: 1, earAt: [-1e9, -1e9], tapAt: [-1e9, -1e9], tailAt: -1e9, pokeWaveAt: -1e9, earPokeAt: -1e9, earPokeSide: 1, mousePokeEnd: -1e9, celebrateStamp: null, celebrateEnd: -1e9, secondHop: null, nextAiWave: 0, waveAt: -1e9, huffAt: -1e9 };
  const held = createKeyHolds();
  let lastKeyAt = -1e9;
  const workMouse = createWorkMouse();
  let lastNow = null;
  let nowMs = performance.now();
  let disposed = false;
  let animating = true;
  let shownLast = true;
  const engine = { id: 'doll', tier, hit: { ellipses: [], rects: [] }, hitVersion: 0 };
  const v1 = new THREE.Vector3();
  const pair = [0, 0];
  const gripTarget = new THREE.Vector3();

  const cssSize = canvasCssSize(canvas);
  const project = createProjector(camera, cssSize);
  const setCapLit = desk.setLit;
  const ensure = (now) => {
    if (!mood) {
      mood = createDollMood();
      mouth = createDollMouth({ now, rng: Math.random });
      acts = createDollActs({ now, rng: Math.random });
      twitch = createEarTwitch({ now, rng: Math.random });
    }
  };

  engine.press = (label) => {
    if (disposed || !label) return null;
    const now = nowMs;
    ensure(now);
    held.hold(label, now);
    lastKeyAt = now;
    acts.interrupt(now);
    mouth.key(label, now);
    const side = pawChooser.choose(label, false);
    if (!side) return null;
    const index = pawChooser.capFor(label, side);
    if (index < 0) return null;
    const k = keys[index];
    const point = project(v1.set(k.x, KEY_TOP, k.z));
    if (mood.press(now)) {
      for (const p of paws) {
        p.keys.clear();
        p.order = [];
      }
      return { side, label, delay: 0, point, strike: true };
    }
    if (mood.m.strikeAmt < 0.3) setCapLit(index, true);
    const paw = paws[side === 'L' ? 0 : 1];
    paw.keys.add(label);
    paw.order = paw.order.filter((l) => l !== label).concat(label);
    strike(paw, index, now);
    return { side, label, delay: STRIKE + 70, point };
  };
  function strike(paw, index, now) {
    paw.keyIndex = index;
    paw.from = [paw.pos.x, paw.pos.y, paw.pos.z];
    paw.strikeAt = now;
    paw.landed = false;
    paw.worldX = keys[index].x;
    paw.worldZ = keys[index].z;
  }
  engine.release = (label) => {
    const was = held.drop(label);
    if (disposed || !was) return;
    desk.unlight(label);
    for (const paw of paws) {
      if (!paw.keys.has(label)) continue;
      paw.keys.delete(label);
      paw.order = paw.order.filter((l) => l !== label);
    }
  };

  engine.poke = (part, side = 0, combo = 1) => {
    if (disposed) return;
    const now = nowMs;
    ensure(now);
    acts.interrupt(now);
    const s = Number(side) < 0 ? -1 : 1;
    if (part === 'ear') {
      ev.earAt[s < 0 ? 0 : 1] = now;
      ev.earPokeAt = now;
      ev.earPokeSide = s;
      mouth.play('smile', now);
    } else if (part === 'tail') {
      ev.tailAt = now;
      mouth.play('grin', now);
    } else if (part === 'head') {
      mood.pat(now);
      mouth.play('smile', now);
    } else if (part === 'mouse') {
      ev.mousePokeEnd = now + 420;
    } else if (part === 'paw') {
      ev.pokeWaveAt = now;
    } else if (part === 'body') {
      if (now - ev.hopAt > 700) ev.hopAt = now;
      if (combo >= 2) {
        ev.spinAt = now;
        ev.spinDir = combo % 2 ? 1 : -1;
      }
      mouth.play('grin', now);
    }
    if (part === 'desk') {
      held.pokeDesk(now, engine.press);
    }
    if (part !== 'desk' && part !== 'mouse') ev.pokeWaveAt = Math.max(ev.pokeWaveAt, part === 'paw' ? now : -1e9);
    animating = true;
  };

  const isMousingAt = (state, now) => state?.showKeyboard !== false && ((now - workMouse.at < 1600 && !state?.grabbed) || now < ev.mousePokeEnd);
  engine.isMousing = (state) => isMousingAt(state, finite(state?.now) ? state.now : nowMs);
  engine.moodState = () => (mood ? mood.state() : { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  engine.isAnimating = () => !disposed && animating;

  // ---- frame ----------------------------------------------------------------------------------
  let dt = 1 / 60;
  const { ease, spring } = stateSteps(S, () => dt);
  const pulse = (now, at, ms) => {
    const u = (now - at) / ms;
    return u >= 0 && u < 1 ? Math.sin(Math.PI * u) : 0;
  };

  function frame(state = {}) {
    if (disposed) return;
    const now = finite(state.now) ? state.now : performance.now();
    nowMs = now;
    ensure(now);
    dt = lastNow === null ? 1 / 60 : clamp((now - lastNow) / 1000, 0.001, 0.11);
    lastNow = now;
    keepCanvasFitted(renderer, maxDpr, () => engine.resize());
    held.expire(now, engine.release);

    const { shown, grabbed, ai, peekDir, beat, rhythm } = readFrameState(state);
    shownLast = shown;
    const petted = !!state.petting;
    workMouse.track(state, now, cssSize(), shown);
    const mousing = !!isMousingAt(state, now) && !petted;
    const M = mood.m;
    const sleepIn = clamp(Number(state.sleep) || 0, 0, 1);
    const sleep = state.moodDebug || M.strikeAmt > 0.25 ? 0 : sleepIn;
    const asleep = sleep > 0.72;
    const keyHeld = held.size > 0;
    const recentKey = now - lastKeyAt < 700;
    const busy = (shown && (keyHeld || recentKey)) || rhythm || mousing || petted || grabbed;
    const shielding = !!state.shield && sleep <= 0.72 && !grabbed;
    const ep = peek.update(state, dt, now, { asleep });
    const peekAmt = ep.amt || 0;

    // mood and grumpiness
    const mr = mood.step(now, dt, { petted, asleep, grabbed, moodDebug: state.moodDebug });
    const strikeAmt = M.strikeAmt;
    const onStrike = strikeAmt > 0.25;
    ease('pet', petted ? 1 : 0, 12, 9);
    ease('grab', grabbed ? 1 : 0, 14, 9);
    ease('shield', shielding ? 1 : 0, 16, 11);

    // AI events
    const celebrateAt = ai.celebrateAt || 0;
    if (celebrateAt && celebrateAt !== ev.celebrateStamp) {
      ev.celebrateStamp = celebrateAt;
      ev.celebrateEnd = now + 1450;
      ev.hopAt = now;
      ev.secondHop = now + 650;
      ev.earAt[0] = now;
      ev.earAt[1] = now + 110;
      ev.tailAt = now;
      mouth.play('grin', now);
    }
    if (ev.secondHop !== null && now >= ev.secondHop) {
      ev.hopAt = now;
      ev.secondHop = null;
    }
    const celebrating = now < ev.celebrateEnd;
    const waiting = !!ai.waiting && strikeAmt <= 0.2;
    if (waiting && now >= ev.nextAiWave) {
      ev.nextAiWave = now + 1250;
      ev.waveAt = now;
      ev.earAt[1] = now;
      mouth.play('smile', now);
    }

    // idle acts
    const allowed = shown && !asleep && !busy && !shielding && !waiting && !celebrating && strikeAmt < 0.15 && peekAmt < 0.05;
    const act = acts.step(now, allowed);
    ease('cuddle', act.id === 'ear_cuddle' ? act.env : 0, 5.2, 11);
    ease('doze', act.id === 'hood_doze' ? act.env : 0, 4.2, 12);
    const cuddle = smootherstep(0, 1, S.cuddle);
    const doze = smootherstep(0, 1, S.doze);
    const dozeRest = smootherstep(0.28, 0.85, S.doze);

    // mouth
    const mo = mouth.step(now, { asleep, sleep, busy, idleMs: now - lastKeyAt });

    // slide toward the keys being typed
    const typing = shown && !onStrike && paws.some((p) => p.keys.size || now - p.strikeAt < 340);
    const struck = paws.filter((p) => p.worldX !== null && (p.keys.size || now - p.strikeAt < 340));
    const goal = slideGoal({ typing, mousing, keysX: struck.map((p) => p.worldX), keysZ: struck.map((p) => p.worldZ) });
    ease('slideX', goal.x, goal.rateX);
    ease('slideZ', goal.z, goal.rateZ);

    // pointer follow
    head.getWorldPosition(v1);
    const hp = project(v1);
    const follow = state.pointer && !asleep && !typing ? 1 : 0;
    const pdx = follow ? clamp((state.pointer.x - hp.x) / 300, -1.5, 1.5) : 0;
    const pdy = follow ? clamp((state.pointer.y - hp.y) / 300, -1.5, 1.5) : 0;

    // breathing, hop, spin, huff
    S.phase += dt * (asleep ? 1.8 : 2.9);
    const breath = Math.sin(S.phase) * (asleep ? 0.015 : 0.025);
    const hu = (now - ev.hopAt) / 620;
    const hop = hu >= 0 && hu < 1 ? 0.42 * Math.sin(Math.PI * hu) : 0;
    const su = (now - ev.spinAt) / 560;
    const spin = su >= 0 && su < 1 ? 2 * Math.PI * ev.spinDir * smooth(0, 1, su) : 0;
    const huff = mr.huff;
    const landing = pulse(now, S.landAt, 160);
    const sleepSink = asleep ? -0.16 : -0.16 * smooth(0.3, 0.9, sleep) - 0.085 * doze;

    // place the figure
    doll.position.set(S.slideX * (1 - peekAmt) + (ep.rootX || 0) * peekAmt, (ep.rootY || 0) * peekAmt, DOLL_Z + S.slideZ * (1 - peekAmt));
    rig.position.y = Math.max(-0.18, sleepSink + hop * (1 - 0.5 * peekAmt) + 0.45 * breath + 0.05 * (Number(state.hop) || 0) * (1 - peekAmt));
    const strikeDir = M.dir;
    const pfollow = !typing && follow ? Math.tanh(0.55 * pdx) * 0.22 * (1 - S.shield) : 0;
    rig.rotation.set(
      (-0.05 * strikeAmt + (typing ? 0.14 : mousing ? 0.08 : 0)) * (1 - peekAmt),
      (0.04 + spin + 0.16 * strikeAmt * strikeDir + 0.08 * huff + pfollow + clamp(-0.18 * S.slideX, -0.18, 0.18)) * (1 - peekAmt) + (ep.rootRotY || 0) * peekAmt,
      (clamp(-0.08 * S.slideX, -0.08, 0.08) + 0.05 * S.pet * Math.sin(0.008 * now)) * (1 - peekAmt) + (ep.rootRotZ || 0) * peekAmt,
    );

    // head
    const lastPawX = paws[0].strikeAt > paws[1].strikeAt ? paws[0].worldX : paws[1].worldX;
    const idleLookOk = !busy && !asleep && !state.pointer && !peekDir && !rhythm && strikeAmt < 0.2;
    if (idleLookOk && now >= S.lookAt && now >= S.lookEnd) {
      const r = Math.random();
      S.lookGoal = r < 0.35 ? -0.34 : Math.random() < 0.7 ? 0.34 : 0;
      S.lookEnd = now + 1400 + Math.random() * 1000;
      S.lookAt = S.lookEnd + 2400 + Math.random() * 3200;
    }
    const idleLook = idleLookOk && now < S.lookEnd ? S.lookGoal : 0;
    let turn;
    let nod;
    let tilt;
    if (S.shield > 0.03) [turn, nod, tilt] = [-0.16, -0.04, 0.08];
    else if (onStrike) [turn, nod, tilt] = [-strikeDir * 0.42, -0.18, 0.12 * strikeDir];
    else if (asleep) [turn, nod, tilt] = [0, 0.18, 0.12 * doze];
    else if (typing) [turn, nod, tilt] = [clamp(0.36 * ((lastPawX ?? DESK_DX) - DESK_DX), -0.4, 0.4), 0.06, 0];
    else if (waiting) [turn, nod, tilt] = [0.08, -0.2, 0.12 + 0.05 * Math.sin(0.0055 * now)];
    else if (peekAmt > 0.05 && !shown) [turn, nod, tilt] = [(ep.headTurn || 0) + Math.tanh(0.4 * pdx) * 0.22, -0.14 + (ep.headNod || 0) + Math.tanh(0.35 * pdy) * 0.16, ep.headTilt || 0];
    else if (rhythm) [turn, nod, tilt] = [0.12 * (Number(state.rhythmSide) < 0 ? -1 : 1) + 0.07 * Math.sin(now / 360), -0.16 + 0.15 * beat, 0.08 + 0.08 * beat];
    else if (follow) [turn, nod, tilt] = [Math.tanh(0.72 * pdx) * 0.62, -0.15 + Math.tanh(0.62 * pdy) * 0.34, clamp(-Math.tanh(0.6 * pdx) * 0.15, -0.15, 0.15)];
    else if (mousing) [turn, nod, tilt] = [-0.28, -0.15, 0.12 * -0.28];
    else if (peekDir) [turn, nod, tilt] = [peekDir * 0.22 + 0.04 * Math.sin(0.0012 * now), -0.16, -peekDir * 0.08 + 0.03 * Math.sin(0.0015 * now)];
    else [turn, nod, tilt] = [idleLook, -0.15 + 0.04 * cuddle + 0.22 * doze, 0.12 * idleLook + cuddle * (0.14 + 0.04 * Math.sin(0.0022 * now)) + 0.12 * doze];
    if (now - ev.earPokeAt < 750 && S.shield <= 0.03 && !onStrike) tilt = 0.12 * ev.earPokeSide;
    const sh = shielding;
    spring('turn', turn, sh ? 16 : 11);
    spring('nod', nod, sh ? 16 : 9);
    spring('tilt', tilt, sh ? 14 : 11);
    head.rotation.set(S.nod + 0.04 * pulse(now, S.landAt, 140) + 0.05 * beat, S.turn, S.tilt, 'YXZ');
    headPivot.position.set(HEAD_AT[0], HEAD_AT[1] + 0.3 * breath, HEAD_AT[2]);

    // eyes and face
    if (now >= S.blinkAt) {
      if (!asleep && dozeRest < 0.5) S.blinkUntil = now + 135;
      S.blinkAt = now + 2600 + Math.random() * 3400;
    }
    const blinking = now < S.blinkUntil;
    const squint = Math.max(Number(state.squint) || 0, 0.85 * S.pet, 0.65 * S.grab);
    let lidGoal;
    if (asleep || shielding || S.shield > 0.45 || (Number(state.close) || 0) > 0.3) lidGoal = 1;
    else if (dozeRest > 0.4) lidGoal = dozeRest;
    else if (blinking) lidGoal = 1;
    else lidGoal = 0.55 * squint + 0.9 * Math.max(0, sleep - 0.1);
    ease('lid', lidGoal, 24);
    let gaze;
    if (peekAmt > 0.05) gaze = clamp(2.4 * (ep.gazeX || 0) + (follow ? 0.82 * Math.tanh(0.85 * pdx) : 0), -0.7, 0.7);
    else if (rhythm && peekDir) gaze = peekDir * 0.54;
    else if (follow) gaze = clamp(0.82 * Math.tanh(0.85 * pdx), -0.8, 0.8);
    else if (peekDir) gaze = peekDir * 0.42;
    else gaze = clamp(-0.9 * S.turn, -0.6, 0.6);
    ease('look', gaze, 12);
    const happy = S.pet > 0.4 || celebrating || cuddle > 0.45;
    FU.uLook.value = S.look;
    FU.uLid.value = S.lid;
    FU.uAngry.value = M.grumpy;
    FU.uGrumpy.value = M.grumpy;
    FU.uHappy.value = happy && !onStrike && S.shield < 0.35 ? 1 : 0;
    FU.uSqueeze.value = Math.max(mo.squeeze || 0, 0.8 * S.pet, S.shield > 0.35 ? 1 : 0);
    FU.uPet.value = Math.max(S.pet, 0.55 * cuddle, celebrating ? 0.45 : 0, 0.38 * S.shield);
    ease('open', onStrike || S.shield > 0.35 ? 0 : Math.max(mo.open, celebrating ? 0.65 : waiting ? 0.22 : 0), 14, 9);
    ease('wide', onStrike ? 0.92 : mo.wide, 12);
    ease('tongue', onStrike ? 0 : mo.tongue, 12);
    ease('tongueX', mo.tongueX, 12);
    FU.uOpen.value = S.open;
    FU.uWide.value = S.wide;
    FU.uFrown.value = clamp(1.15 * M.grumpy, 0, 1);
    FU.uTongue.value = S.tongue;
    FU.uTongueX.value = S.tongueX;

    // paws and sleeves
    rig.updateMatrixWorld(true);
    const shieldS = Math.max(S.shield, 0.42 * peekAmt);
    const rigX = doll.position.x;
    const rigZ = doll.position.z;
    for (const paw of paws) {
      const s = paw.s;
      const rest = [s * G.DOLL_GEO.rest[0], G.DOLL_GEO.rest[1], G.DOLL_GEO.rest[2]];
      const hover = [s * G.DOLL_GEO.hover[0], G.DOLL_GEO.hover[1], G.DOLL_GEO.hover[2]];
      const since = now - paw.strikeAt;
      let target = null;
      let rate = 9;
      if (S.shield > 0.03) {
        const k = S.shield;
        v1.set(s * 0.185 * k, (0.14 + 0.014 * Math.sin(0.005 * now + s)) * k * k, (0.67 * k + 0.36 * Math.sin(Math.PI * k)) * 0.6);
        head.localToWorld(v1);
        rig.worldToLocal(v1);
        target = [v1.x, v1.y, v1.z];
        rate = 20;
      } else if (onStrike) {
        const cross = (s < 0) === (strikeDir > 0) ? 0.06 : -0.04;
        target = [-s * (0.2 + cross), 0.56 + 0.04 * Math.sin(0.012 * now + s), 0.3];
        rate = 12;
      } else if ((S.pet > 0.4 || celebrating)) {
        target = [s * 0.5, 0.66 + 0.07 * Math.sin(0.014 * now + s), 0.2];
        rate = 12;
      } else if (waiting && s > 0 && !paw.keys.size && now - ev.waveAt < 860) {
        const lift = Math.sin((Math.PI * (now - ev.waveAt)) / 860);
        target = [rest[0] + s * (0.14 + 0.08 * Math.sin(0.016 * now)) * lift, 0.48 + 0.38 * lift, 0.22 + 0.1 * lift];
        rate = 15;
      } else if (shown && paw.keyIndex >= 0 && (since < STRIKE || paw.keys.size)) {
        pawKeyTarget(keys[paw.keyIndex], s, rigX, rigZ, paw.to);
        if (since < STRIKE) {
          const arc = strikeArc(paw.from, paw.to, hover, since);
          if (arc.landed && !paw.landed) {
            paw.landed = true;
            S.landAt = now;
            ev.tapAt[s < 0 ? 0 : 1] = now;
          }
          paw.pos.set(...arc.pos);
        } else {
          target = paw.to;
          rate = 18;
        }
      } else if (shown && now - paw.strikeAt < 900 && paw.keyIndex >= 0) {
        target = hover;
        rate = 10;
      } else if (now - ev.pokeWaveAt < 720 && !busy) {
        const lift = Math.sin((Math.PI * (now - ev.pokeWaveAt)) / 720);
        target = [rest[0] + s * 0.12 * lift, 0.44 + 0.34 * lift, 0.2 + 0.1 * lift];
        rate = 14;
      } else if (asleep) {
        target = [0.9 * rest[0], 0.34, 0.2];
        rate = 8;
      } else {
        target = [rest[0], rest[1] + 0.022 * Math.sin(S.phase + s), rest[2]];
        const cu = [s * 0.24, 0.56 + 0.014 * Math.sin(S.phase + 0.4 * s), 0.3];
        const dz = [s * 0.32, 0.38, 0.24];
        for (let i = 0; i < 3; i += 1) target[i] = mix(mix(target[i], cu[i], cuddle), dz[i], doze);
      }
      if (ep.active && !shown && peekAmt > 0.01 && !onStrike && S.shield < 0.1) {
        ep.getPawTarget(paw.side, rig, v1.set(s * 0.24, 0.6, 0.05), gripTarget);
        target = [gripTarget.x, gripTarget.y, gripTarget.z];
        rate = shown ? 12 : 16;
      }
      if (target) paw.pos.lerp(v1.set(...target), 1 - Math.exp(-dt * rate));
      drawSleeve(paw, shieldS, S.shield);
    }

    // soft ears
    ev.twitch = twitch.step(now, asleep);
    for (const i of ev.twitch.flick) ev.earAt[i] = now;
    spring('swX', clamp(-0.095 * S.turnV - 0.48 * S.tilt, -0.28, 0.28) + 0.12 * S.pet * Math.sin(0.012 * now), 5.2);
    spring('swY', clamp(-0.08 * S.nodV, -0.22, 0.22) - 0.12 * landing - 0.1 * beat - 0.26 * hop, 5.8);
    ease('mouseW', mousing ? 1 : 0, 10);
    const slide = mousing ? 0.04 * Math.sin(0.008 * now) : 0;
    const pressed = !!state.mouseDown;
    mouse.position.set(mouseAt.x + slide * S.mouseW, -0.012 * (pressed && mousing ? 1 : 0), mouseAt.z);
    const basePerk = (state.pointer ? 0.35 : 0) + (typing ? 0.28 : 0) + (rhythm ? 0.34 + 0.36 * beat : peekDir ? 0.2 : 0) + 0.45 * S.pet + (idleLook ? 0.25 : 0) + (waiting ? 0.52 : 0) + (celebrating ? 0.68 : 0);
    for (const [i, ear] of ears.entries()) {
      const tw = flickAt(now, ev.earAt[i], 560, 0.42);
      const tap = pulse(now, ev.tapAt[i], 280);
      const turnSide = Math.sign(S.turn) === ear.s && Math.abs(S.turn) > 0.05 ? 0.45 * Math.abs(S.turn) : 0;
      damp(ear.perk, ear.perkV, clamp(basePerk + 0.45 * ev.twitch.bump[i] + turnSide, 0, 1.2), 6, dt, pair);
      [ear.perk, ear.perkV] = pair;
      const perk = ear.perk;
      const pose = { phase: S.phase, perk, twitch: tw, tap, asleep: asleep ? 1 : 0, swingX: ear.s * S.swX, swingZ: S.swY, curl: null, bend: null };
      if (i === 0 && S.mouseW > 0.01) {
        // the point above the mouse, in ear space (outward is -x for the left ear)
        v1.set(mouse.position.x + 0.02, 0.26 - (pressed ? 0.02 : 0), mouse.position.z + 0.05);
        ear.grp.updateMatrixWorld(true);
        ear.grp.worldToLocal(v1);
        pose.bend = { amt: S.mouseW, x: -v1.x, y: v1.y, z: v1.z + 0.35 * slide };
        pose.curl = mix(0.12 + 0.1 * Math.sin(S.phase - 1.2) + 0.22 * perk + 0.28 * tw, 0.68, S.mouseW);
      }
      G.writeEar(ear.geo.attributes.position.array, null, pose, ear.s);
      ear.geo.attributes.position.needsUpdate = true;
      ear.geo.computeVertexNormals();
      ear.geo.computeBoundingSphere();
      G.pushOut(ear.geo.attributes.position.array, ear.geo.attributes.normal.array, 0.013, ear.shellGeo.attributes.position.array);
      ear.shellGeo.attributes.position.needsUpdate = true;
      ear.shellGeo.computeBoundingSphere();
      ear.grp.rotation.set(0.04 - 0.06 * perk + 0.08 * cuddle, ear.s * (0.54 - 0.08 * perk - 0.14 * cuddle), ear.s * (0.04 + 0.08 * perk + 0.15 * tw - 0.06 * cuddle) + 0.25 * S.swX);
    }

    // hair sway
    spring('hx', clamp(-0.065 * S.turnV - 0.42 * S.tilt, -0.22, 0.22) + 0.032 * Math.sin(1.15 * S.phase) + 0.55 * slide + 0.075 * S.pet * Math.sin(0.014 * now), 7.5);
    spring('hy', clamp(-0.055 * S.nodV, -0.15, 0.15) + 0.024 * Math.cos(1.15 * S.phase) - 0.095 * landing - 0.075 * beat - 0.22 * hop, 8.5);
    const flare = 0.02 * Math.abs(S.turnV) + 0.045 * landing + 0.05 * S.pet;
    locks.forEach((g, i) => {
      const s = i ? 1 : -1;
      g.rotation.set(clamp(-0.55 * Math.abs(S.hy) - 0.05 * landing, -0.15, 0.01), 0.28 * S.hx, 0.75 * S.hx + 0.028 * Math.sin(1.2 * S.phase + s * 0.7) + s * flare);
    });
    bangs.forEach((g, i) => {
      g.rotation.set(clamp(-0.45 * Math.abs(S.hy) - 0.04 * landing, -0.12, 0.01), 0.2 * S.hx, 0.55 * S.hx + 0.02 * Math.sin(1.25 * S.phase + 0.45 * (i - 1)));
    });

    // feet and tail
    const peekFoot = ep.side === 'left' ? 0 : 1;
    feet.forEach((f, i) => {
      f.position.y = 0.14 + (onStrike ? Math.sin(0.02 * now + i * Math.PI) * 0.04 : 0.14 * hop) + (i === peekFoot ? 0.08 * (ep.legSwing || 0) * peekAmt : 0);
    });
    const tailFlick = flickAt(now, ev.tailAt, 600, 0.35);
    tailGroup.rotation.set(0.05 * Math.sin(S.phase), tailFlick + Math.sin(0.005 * now) * (0.08 + 0.25 * S.pet + (rhythm ? 0.18 + 0.18 * beat : 0)), 0);

    // effects
    const blocked = grabbed || shielding || strikeAmt > 0.2 || peekAmt > 0.12;
    const sleepAmt = blocked ? 0 : asleep ? 1 : dozeRest;
    const moodAmt = !blocked && !asleep && dozeRest <= 0.25 ? clamp(cuddle + (petted ? 0.85 : 0) + (celebrating ? 0.95 : 0), 0, 1) : 0;
    head.getWorldPosition(v1);
    const fx = vfx.update({ anchor: v1, sleepAmt, snoreAmt: 0, moodAmt, offsetX: 0.68, offsetY: 0.42, haloX: 0.88, haloY: 0.4, driftX: 0.42, driftY: 0.54, t: now, phase: S.phase, dt });

    const dozeEdge = act.id === 'hood_doze' && (act.u < 0.2 || act.u > 0.8);
    const moving =
      Math.abs(S.cuddle - (act.id === 'ear_cuddle' ? act.env : 0)) > 0.002 || Math.abs(S.doze - (act.id === 'hood_doze' ? act.env : 0)) > 0.002 ||
      act.id === 'ear_cuddle' || dozeEdge || (hu >= 0 && hu < 1.2) || (su >= 0 && su < 1) || fx.animating;
    // after input the body slides home and the springs come to rest at the full frame rate;
    // the small idle motions (ear twitches, mouth moods, glances) do not ask for it
    const settling = S.slideX !== goal.x || S.slideZ !== goal.z || now - lastKeyAt < 1200 || mousing || petted || grabbed || strikeAmt > 0.001 || M.grumpy > 0.001 || waiting || celebrating || S.shield > 0.001 || peekAmt > 0.005;
    animating = moving || settling;

    designer.update(dt, { mousing, pressed, hitColor: null });
    theme.update(now / 1000);
    draw(shown);
    badgeLayer.draw(state.keyBadge);
  }

  // The desk first, then (after clearing depth) the doll and the effects over it.
  const fxHidden = [];
  function draw(shown) {
    reveal.apply(shown, dt);
    stageView(camera, true);
    renderer.clear(true, true, true);
    if (board.visible || mouse.visible) {
      doll.visible = false;
      fxHidden.length = 0;
      for (const o of scene.children) if (o !== board && o !== mouse && o !== doll && o.visible) {
        o.visible = false;
        fxHidden.push(o);
      }
      renderer.render(scene, camera);
      for (const o of fxHidden) o.visible = true;
      doll.visible = true;
      const bv = board.visible;
      const mv = mouse.visible;
      board.visible = false;
      mouse.visible = false;
      renderer.clearDepth();
      renderer.clearStencil();
      renderer.render(scene, camera);
      board.visible = bv;
      mouse.visible = mv;
    } else renderer.render(scene, camera);
    stageView(camera, false);
    reveal.restore();
  }

  // The sleeve: a tube from the shoulder through a middle point to the paw, never longer than the
  // arm allows (except while covering the eyes); rebuilt only when an end moved.
  const shoulder = [0, 0, 0];
  const pawEnd = [0, 0, 0];
  const midP = [0, 0, 0];
  function drawSleeve(paw, s, shield) {
    const sd = paw.s;
    shoulder[0] = sd * G.DOLL_GEO.shoulder[0];
    shoulder[1] = G.DOLL_GEO.shoulder[1];
    shoulder[2] = G.DOLL_GEO.shoulder[2] + 0.14 * shield;
    sleeveEnd(shoulder, [paw.pos.x, paw.pos.y, paw.pos.z], s, pawEnd);
    paw.end.set(...pawEnd);
    paw.reach = Math.hypot(pawEnd[0] - shoulder[0], pawEnd[1] - shoulder[1], pawEnd[2] - shoulder[2]);
    for (let i = 0; i < 3; i += 1) midP[i] = mix(shoulder[i], pawEnd[i], 0.45);
    midP[0] += sd * 0.1 * s;
    midP[1] += 0.02 - 0.05 * s;
    midP[2] += 0.18 * s + 0.14 * shield;
    const key = [...shoulder, ...pawEnd].map((v) => Math.round(v * 500)).join(',') + ':' + Math.round(s * 100);
    if (key === paw.built) return;
    paw.built = key;
    const pts = [[...shoulder], [...midP], [...pawEnd]];
    const tip = mix(0.038, 0.068, s);
    const curve = (t, out) => catmullRom(pts, t, out);
    const radius = (t) => mix(0.112, tip, t ** 0.85);
    shapeTube(paw.core, curve, radius);
    shapeTube(paw.rim, curve, (t) => radius(t) + 0.012 + 0.016 * shield);
    for (const m of [paw.coreMesh, paw.rimMesh]) {
      m.geometry.attributes.position.needsUpdate = true;
      m.geometry.attributes.normal.needsUpdate = true;
    }
    const front = shield > 0.35;
    paw.coreMesh.material.stencilRef = front ? 5 : 1;
    paw.rimMesh.material.stencilRef = front ? 5 : 1;
    paw.coreMesh.renderOrder = front ? 19 : 1;
    paw.rimMesh.renderOrder = front ? 20 : 2;
  }

  // ---- hit shapes ------------------------------------------------------------------------------
  const hitShapes = createHitShapes(camera);
  const rectOf = (objects, scale) => hitShapes.rectOf(objects, scale)?.map((v) => Math.round(v));
  const { ellipseOf } = hitShapes;
  // Once, for the doll at rest: the page's click-through shapes (hitVersion stays 0).
  function computeHit() {
    scene.updateMatrixWorld(true);
    const headR = rectOf([hood.fill, faceMesh]);
    const bodyR = rectOf([torso.fill, ...feet, ...ears.map((e) => e.mesh)], 0.96);
    const rects = [rectOf([ears[0].mesh]), rectOf([ears[1].mesh]), rectOf([tailFill]), rectOf([board, mouse])].filter(Boolean);
    engine.hit = { ellipses: [ellipseOf(headR), ellipseOf(bodyR)], rects };
  }

  engine.frame = frame;
  engine.resize = () => {
    if (disposed) return;
    syncWebGLViewSize(renderer, canvas, camera, maxDpr);
  };
  engine.setQuality = (q) => {
    const next = q === 'low' ? 'low' : 'high';
    if (next === engine.tier) return;
    engine.tier = next;
    maxDpr = next === 'low' ? 1.25 : 2;
    engine.resize();
  };
  const picker = createPicker(scene, camera, cssSize);
  const hitOrder = () => [
    ['ear', -1, [ears[0].mesh]],
    ['ear', 1, [ears[1].mesh]],
    ['head', 0, [hood.fill, faceMesh, hairGroup]],
    ['paw', -1, [paws[0].coreMesh]],
    ['paw', 1, [paws[1].coreMesh]],
    ['tail', 1, [tailFill]],
    ['body', 0, [torso.fill, ...feet]],
    ['mouse', -1, shownLast ? [mouse] : []],
    ['desk', 0, shownLast ? [board] : []],
  ];
  engine.hitTest = (x, y) => {
    if (disposed) return null;
    picker.aim(x, y);
    for (const [part, side, objs] of hitOrder()) {
      if (!picker.hits(objs, { recursive: true }).length) continue;
      if (part === 'head') {
        head.getWorldPosition(v1);
        return { part, side: x < project(v1).x ? -1 : 1 };
      }
      return { part, side };
    }
    return null;
  };
  engine.headPoint = () => {
    if (disposed) return { x: 0, y: 0 };
    scene.updateMatrixWorld(true);
    return project(head.localToWorld(v1.set(0, 0.42, 0.08)));
  };
  engine.pawPoint = (side) => {
    if (disposed || (side !== 'L' && side !== 'R')) return null;
    scene.updateMatrixWorld(true);
    return project(rig.localToWorld(v1.copy(paws[side === 'L' ? 0 : 1].end)));
  };
  engine.setTheme = (raw) => (disposed ? null : theme.apply(raw));
  engine.getTheme = () => theme.get();
  engine.stats = () => rendererStats(renderer, engine.tier);
  engine.debugState = () => ({
    S: { ...S }, act: acts ? acts.last : null, mood: mood ? { ...mood.m } : null, dollX: doll.position.x, dollZ: doll.position.z,
    paws: paws.map((p) => ({ pos: p.end.toArray(), len: p.reach })),
    earTip: (() => {
      const a = ears[0].geo.attributes.position;
      const i = a.count - 1;
      return ears[0].grp.localToWorld(new THREE.Vector3(a.getX(i), a.getY(i), a.getZ(i))).toArray();
    })(),
    mouse: mouse.position.toArray(),
    lit: keys.filter((k) => k.lit).length,
    // the brows' centres at rest, on the hair dome in front of the face, in canvas pixels
    brows: [-1, 1].map((s) => project(head.localToWorld(new THREE.Vector3(s * 0.345 * 0.432, 0.255 * 0.398 + 0.018, 0.44)))),
  });
  engine.dispose = () => {
    if (disposed) return;
    disposed = true;
    disposeEngine({ scene, renderer, controllers: [badgeLayer, theme, vfx], geometries: owned.geometries, textures: owned.textures });
  };

  computeHit();
  engine.resize();
  return engine;
}
