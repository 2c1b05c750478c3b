// The capybara character engine: a pear-shaped yellow capybara with a tangerine on its head,
// sitting behind a citrus keyboard with a small mouse on its left. Builds the whole scene
// procedurally, steps the pacing director every frame and blends every pose by eased weights.

import * as THREE from '../vendor/three.module.js';
import { createCapybaraPacingDirector } from './capybara-director.js';
import {
  canvasCssSize, chooseTier, clamp, createEngineRenderer, createPicker, createProjector, disposeEngine, keepCanvasFitted, mergeGeometries, mix, readFrameState,
  reversedWinding,
  smooth,
} from './engine-kit.js';
import { createKeyBadgeLayer } from './key-badge-layer.js';
import {
  CAPY_DESK_LAYOUT,
  dampSubsteps,
  mouseShellWidth,
  mouseShellY,
  evalMouseShellUpperY,
  evalCapybaraFollowX,
  resolveCapybaraPointerCoords,
  computeCapybaraMousePadTargets,
  computeCapybaraMousingBodyTargets,
  computeCapybaraMouseGestureGoal,
  evalCapybaraMousing,
  evalCubicArcLength,
} from './capybara-rig.js';
import * as geo from './capybara-geometry.js';
import { roundedSlab } from './desk-kit.js';
import * as glsl from './capybara-shaders.js';
import {
  drawZ,
  createKeyboardReveal,
  createEdgePeekController,
  createThemeController,
  stageView,
  syncWebGLViewSize,
  smootherstep,
  themeKit,
} from './controllers.js';

export {
  CAPY_DESK_LAYOUT,
  CAPY_FOLLOW_PARAMS,
  evalMouseShellUpperY,
  evalCapybaraFollowX,
  resolveCapybaraPointerCoords,
  computeCapybaraMousePadTargets,
  computeCapybaraMousingBodyTargets,
  computeCapybaraMouseGestureGoal,
  evalCapybaraMousing,
  evalCubicArcLength,
} from './capybara-rig.js';
export {
  createCapybaraPacingDirector,
  CAPY_PACING_CONFIG,
  CAPY_IDLE_ACTS,
  CAPY_IDLE_LOUNGES,
  CAPY_SLEEP_LOUNGES,
} from './capybara-director.js';

// The theme format lives in the page's theme module; without it themes only restore own colours.
export const CAPY_PAL = Object.freeze({ TANGERINE: 0xff9c16, STEM: 0x6f9e38, INK: 0x7a461c, SPARKLE: 0xffc636, LEAF_ACCENT: 0x69b342 });
export const KB_PAL = Object.freeze({ board: '#6e3c15', deck: '#f2be52', key: '#fffef7', mod: '#ffb347', accent: '#ff8619', hit: '#ff6d24' });
const MOUSE_RIM = 0x7a461c;

const UNIT = 0.172;
const Z0 = 0.28;
const DESK_DX = 0.26;
const KEY_TOP = 0.11;
const PET_SCALE = 0.96;
const PET_Z = -0.22;
const RISE = 46;
const FALL = 66;
const BASE_HEAD_PITCH = -0.04;
const TORSO_TILT_X = -0.04;
const TORSO_POS = [0, 0.76, 0.01];
const WAIST_PIVOT = [0, -0.06, 0.14];
const HEAD_AT = [0, 1.62, 0.02];
const BOARD_W = CAPY_DESK_LAYOUT.boardW;
const BOARD_D = 5 * UNIT + 0.24;
const BOARD_Z = Z0 + 2.5 * UNIT;
// How long after the user's last key, click, pointer move or poke the pet's own motion still asks
// for the full frame rate.
const ANSWER_MS = 6000;
const DEFAULT_HIT = Object.freeze({ ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] });

const ROWS = [
  [['`', 1], ...'1234567890'.split('').map((k) => [k, 1]), ['-', 1], ['=', 1], ['del', 2]],
  [['tab', 1.5], ...'qwertyuiop[]'.split('').map((k) => [k, 1]), ['\\', 1.5]],
  [['caps', 1.75], ...'asdfghjkl;\''.split('').map((k) => [k, 1]), ['ret', 2.25]],
  [['shift', 2.25], ...'zxcvbnm,./'.split('').map((k) => [k, 1]), ['shift', 2.75]],
  [['ctrl', 1.25], ['alt', 1.25], ['cmd', 1.25], ['space', 6.75], ['cmd', 1.25], ['alt', 1.25], ['ctrl', 1.25]],
];
const LEFT_HAND = new Set(['`', '1', '2', '3', '4', '5', 'tab', 'q', 'w', 'e', 'r', 't', 'caps', 'a', 's', 'd', 'f', 'g', 'shift', 'z', 'x', 'c', 'v', 'b', 'ctrl', 'alt', 'cmd', 'esc']);
const MOD_LABELS = ['tab', 'caps', 'shift', 'ctrl', 'alt', 'cmd', 'del'];
const ACCENT_LABELS = ['ret', '`'];
const LEGEND = { del: '⌫', ret: '⏎', shift: '⇧', cmd: '⌘', space: '' };

const HOVER = [0.68, 0.84, 0.52];
const REST = [0.678, 0.462, 0.16];
const DESK_IDLE = [0.684, 0.47, 0.17];
const CROWN = geo.CAPY_CROWN_Y;

const LOUNGES = {
  nap_floor: { a: [0, 2200], b: [1500, 3900] },
  keyboard_knight: { a: [0, 2400], b: [1800, 3900] },
  keyboard_pillow: { a: [0, 2200], b: [1600, 3800] },
  zen_sit: { a: [0, 2800], b: null },
};

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const srgb = (r, g, b) => new THREE.Vector3(r, g, b);

function bufferGeometry(data, extra = {}) {
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.BufferAttribute(data.positions, 3));
  g.setAttribute('normal', new THREE.BufferAttribute(data.normals, 3));
  for (const [name, [array, size]] of Object.entries(extra)) g.setAttribute(name, new THREE.BufferAttribute(array, size));
  g.setIndex(new THREE.BufferAttribute(data.indices, 1));
  g.computeBoundingSphere();
  g.computeBoundingBox();
  return g;
}

// `perVertex`: shaded per vertex (the low tier), else per pixel.
function velvet(base, shade, hi, rim, rimAmt, perVertex = false) {
  return new THREE.ShaderMaterial({
    vertexShader: perVertex ? glsl.VINYL_VERT_LIT : glsl.PLAIN_VERT,
    fragmentShader: perVertex ? glsl.LIT_FRAG : glsl.VELVET_FRAG,
    uniforms: {
      uBase: { value: srgb(...base) },
      uShade: { value: srgb(...shade) },
      uHi: { value: srgb(...hi) },
      uRim: { value: srgb(...rim) },
      uRimAmt: { value: rimAmt },
      uFromColor: { value: 0 },
      uOpacity: { value: 1 },
    },
  });
}

function slabMaterial(hex, perVertex = false) {
  return new THREE.ShaderMaterial({
    vertexShader: perVertex ? glsl.VINYL_VERT_LIT : glsl.PLAIN_VERT,
    fragmentShader: perVertex ? glsl.LIT_FRAG : glsl.SLAB_FRAG,
    uniforms: { uColor: { value: new THREE.Color(hex) }, uFromColor: { value: 1 }, uOpacity: { value: 1 } },
  });
}

function flatMaterial(hex) {
  return new THREE.ShaderMaterial({
    vertexShader: glsl.PLAIN_VERT,
    fragmentShader: glsl.PART_FRAG,
    uniforms: { uPart: { value: 2 }, uColor: { value: new THREE.Color(hex) } },
  });
}

// 8 x 8 cells of `size` / 8 pixels, one legend each.
function makeLegendAtlas(keys, size) {
  const cell = size / 8;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, size, size);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = '#3a1c08';
  ctx.fillStyle = '#3a1c08';
  ctx.lineWidth = Math.max(1, (2.2 * cell) / 128);
  const fonts = '-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif';
  keys.forEach((k, i) => {
    const text = LEGEND[k.label] ?? k.label;
    if (!text) return;
    const cx = (i % 8) * cell + cell / 2;
    const cy = Math.floor(i / 8) * cell + (70 / 128) * cell;
    ctx.font = [...text].length > 1 ? `800 ${(40 * cell) / 128}px ${fonts}` : `900 ${(72 * cell) / 128}px ${fonts}`;
    ctx.strokeText(text, cx, cy);
    ctx.fillText(text, cx, cy);
  });
  const tex = new THREE.CanvasTexture(canvas);
  tex.colorSpace = THREE.SRGBColorSpace;
  tex.generateMipmaps = true;
  tex.minFilter = THREE.LinearMipmapLinearFilter;
  tex.anisotropy = 8;
  return tex;
}

function makeZTexture() {
  const c = document.createElement('canvas');
  c.width = 256;
  c.height = 256;
  drawZ(c.getContext('2d'), {
    zzzStroke: '#8a4614',
    zzzTop: '#fffef6',
    zzzMid: '#ffe9a8',
    zzzBot: '#ffca5c',
  });
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}

function makeDreamTexture() {
  const c = document.createElement('canvas');
  c.width = 128;
  c.height = 128;
  const g = c.getContext('2d');
  const rg = g.createRadialGradient(64, 64, 10, 64, 64, 58);
  rg.addColorStop(0, 'rgba(255,250,235,0.25)');
  rg.addColorStop(0.8, 'rgba(255,236,190,0.45)');
  rg.addColorStop(1, 'rgba(255,220,150,0)');
  g.fillStyle = rg;
  g.beginPath();
  g.arc(64, 64, 58, 0, Math.PI * 2);
  g.fill();
  g.strokeStyle = 'rgba(255,255,255,0.85)';
  g.lineWidth = 5;
  g.beginPath();
  g.arc(64, 64, 50, -2.6, -1.2);
  g.stroke();
  g.fillStyle = 'rgba(255,255,255,0.95)';
  g.beginPath();
  g.arc(86, 40, 6, 0, Math.PI * 2);
  g.fill();
  const t = new THREE.CanvasTexture(c);
  t.colorSpace = THREE.SRGBColorSpace;
  return t;
}

function mouseShellGeometry(segW, segH) {
  const g = new THREE.SphereGeometry(1, segW, segH);
  const p = g.attributes.position;
  for (let i = 0; i < p.count; i += 1) {
    const ux = p.getX(i);
    const uy = p.getY(i);
    const uz = p.getZ(i);
    p.setXYZ(i, ux * 0.214 * mouseShellWidth(uz), mouseShellY(uy, uz), uz * 0.34);
  }
  const w = geo.weldedNormals(p.array, g.index.array);
  g.setAttribute('normal', new THREE.BufferAttribute(w, 3));
  g.computeBoundingSphere();
  g.computeBoundingBox();
  return g;
}

export function createCapybaraLive(canvas) {
  const { tier } = chooseTier();
  const low = tier === 'low';
  const renderer = createEngineRenderer(canvas, { low, name: 'live3d-capybara' });
  if (!renderer) return null;
  const badgeLayer = createKeyBadgeLayer(renderer, 'capybara');
  let maxDpr = low ? 1 : 2;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 2.68, 8.05);
  camera.lookAt(0, 1.22, 0.08);
  camera.updateMatrixWorld();

  // ---- desk ------------------------------------------------------------------------------
  const board = new THREE.Group();
  board.position.set(DESK_DX, 0, BOARD_Z);
  scene.add(board);
  const segs = low ? 3 : 5;
  const deckSlab = new THREE.Mesh(roundedSlab(BOARD_W + 0.08, BOARD_D + 0.08, 0.15, 0.05, segs), slabMaterial(KB_PAL.board, low));
  deckSlab.position.y = -0.047;
  const baseSlab = new THREE.Mesh(roundedSlab(BOARD_W, BOARD_D, 0.13, 0.072, segs), slabMaterial(KB_PAL.deck, low));
  baseSlab.position.y = -0.02;
  board.add(deckSlab, baseSlab);

  const keys = [];
  ROWS.forEach((row, r) => {
    const total = row.reduce((s, [, w]) => s + w, 0);
    let cursor = -total / 2;
    for (const [label, w] of row) {
      const x = DESK_DX - (cursor + w / 2) * UNIT;
      const z = Z0 + (4 - r + 0.5) * UNIT;
      const cls = ACCENT_LABELS.includes(label) ? 'accent' : MOD_LABELS.includes(label) ? 'mod' : 'key';
      keys.push({ label, x, z, w, base: KB_PAL[cls], lit: false, wasLit: false });
      cursor += w;
    }
  });
  // In the low tier a cap is a few pixels wide: its corners are cut straight.
  const capGeo = roundedSlab(UNIT - 0.024, UNIT - 0.024, 0.04, 0.086, low ? 1 : segs);
  const capMat = new THREE.ShaderMaterial({ vertexShader: glsl.CAP_VERT, fragmentShader: glsl.CAP_FRAG, defines: low ? { VERTEX_LIT: '' } : {} });
  const caps = new THREE.InstancedMesh(capGeo, capMat, keys.length);
  const hitColor = new THREE.Color(KB_PAL.hit);
  const m4 = new THREE.Matrix4();
  keys.forEach((k, i) => {
    m4.makeScale(k.w, 1, 1).setPosition(k.x - DESK_DX, 0.02, k.z - BOARD_Z);
    caps.setMatrixAt(i, m4);
    caps.setColorAt(i, new THREE.Color(k.base));
  });
  caps.instanceMatrix.needsUpdate = true;
  caps.instanceColor.needsUpdate = true;
  caps.computeBoundingSphere();
  board.add(caps);

  // The low tier's legends are drawn a few pixels tall: a quarter of the atlas holds them.
  const atlasSize = low ? 512 : 1024;
  const atlas = makeLegendAtlas(keys, atlasSize);
  {
    const pos = [];
    const uv = [];
    const idx = [];
    const inset = 1.5 / atlasSize;
    keys.forEach((k, i) => {
      if (!(LEGEND[k.label] ?? k.label)) return;
      const hw = Math.min(k.w * UNIT - 0.042, 0.42) / 2;
      const hd = (UNIT - 0.042) / 2;
      const x = k.x - DESK_DX;
      const z = k.z - BOARD_Z;
      const u0 = (i % 8) / 8 + inset;
      const u1 = (i % 8 + 1) / 8 - inset;
      const vTop = 1 - Math.floor(i / 8) / 8 - inset;
      const vBot = 1 - (Math.floor(i / 8) + 1) / 8 + inset;
      const b = pos.length / 3;
      // Mirrored both ways: the legends read upright from the pet's side.
      pos.push(x + hw, KEY_TOP, z + hd, x - hw, KEY_TOP, z + hd, x - hw, KEY_TOP, z - hd, x + hw, KEY_TOP, z - hd);
      uv.push(u0, vTop, u1, vTop, u1, vBot, u0, vBot);
      idx.push(b, b + 2, b + 1, b, b + 3, b + 2);
    });
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
    g.setAttribute('uv', new THREE.Float32BufferAttribute(uv, 2));
    g.setIndex(idx);
    g.computeVertexNormals();
    const legendMat = new THREE.ShaderMaterial({
      vertexShader: glsl.LEGEND_VERT,
      fragmentShader: glsl.LEGEND_FRAG,
      uniforms: { uMap: { value: atlas } },
      transparent: true,
      depthWrite: false,
    });
    const legends = new THREE.Mesh(g, legendMat);
    legends.renderOrder = 1;
    board.add(legends);
  }
  const boardCorners = [];
  for (const x of [-BOARD_W / 2, BOARD_W / 2]) for (const y of [-0.02, 0.11]) for (const z of [-BOARD_D / 2, BOARD_D / 2]) boardCorners.push(new THREE.Vector3(x, y, z));

  // mouse
  const L = CAPY_DESK_LAYOUT;
  const mouse = new THREE.Group();
  mouse.position.set(L.mouseAtX, 0, L.mouseAtZ);
  scene.add(mouse);
  const mousePad = new THREE.Group();
  mouse.add(mousePad);
  const shellGeo = mouseShellGeometry(low ? 16 : 36, low ? 12 : 24);
  const mouseMat = new THREE.ShaderMaterial({
    vertexShader: glsl.PLAIN_VERT,
    fragmentShader: glsl.PART_FRAG,
    uniforms: { uPart: { value: 0 }, uClick: { value: 0 }, uHit: { value: hitColor } },
  });
  const shell = new THREE.Mesh(shellGeo, mouseMat);
  mousePad.add(shell);
  // The shell's outline and the emblem's ink are one mesh: the same flat colour, one draw.
  const rimParts = [];
  {
    const og = shellGeo.clone();
    const p = og.attributes.position;
    const n = og.attributes.normal;
    for (let i = 0; i < p.count; i += 1) {
      p.setXYZ(i, p.getX(i) + n.getX(i) * 0.016, Math.max(-0.008, p.getY(i) + n.getY(i) * 0.016), p.getZ(i) + n.getZ(i) * 0.016);
    }
    rimParts.push(og);
  }
  const wheelMount = new THREE.Group();
  {
    const wz = 0.16;
    const y = evalMouseShellUpperY(0, wz);
    const slope = Math.atan2(evalMouseShellUpperY(0, wz - 0.025) - evalMouseShellUpperY(0, wz + 0.025), 0.05);
    wheelMount.position.set(0, y - 0.004, wz);
    wheelMount.rotation.x = slope;
    const bezel = new THREE.Mesh(roundedSlab(0.058, 0.112, 0.028, 0.014, segs), slabMaterial(0x7a461c, low));
    const channel = new THREE.Mesh(roundedSlab(0.044, 0.096, 0.021, 0.015, segs), slabMaterial(0x522a0f, low));
    channel.position.y = 0.002;
    wheelMount.add(bezel, channel);
    mousePad.add(wheelMount);
  }
  const wheel = new THREE.Group();
  wheel.position.set(0, 0.028, 0);
  const wheelCyl = new THREE.Mesh(new THREE.CylinderGeometry(0.024, 0.024, 0.034, low ? 12 : 18), slabMaterial(KB_PAL.accent, low));
  wheelCyl.rotation.z = Math.PI / 2;
  wheel.add(wheelCyl);
  const ringParts = [-0.009, 0, 0.009].map((x) =>
    new THREE.TorusGeometry(0.0244, 0.002, low ? 4 : 6, low ? 12 : 24).rotateY(Math.PI / 2).translate(x, 0, 0),
  );
  wheel.add(new THREE.Mesh(mergeGeometries(ringParts), flatMaterial(0xc85810)));
  wheelMount.add(wheel);
  {
    const ez = -0.11;
    const emblem = new THREE.Group();
    emblem.position.set(0, evalMouseShellUpperY(0, ez) + 0.014, ez);
    emblem.rotation.set(0.28, 0.08, 0);
    const tg = bufferGeometry(geo.createTangerineGeometry('low'));
    const fruit = new THREE.Mesh(tg, velvet([1.0, 0.748, 0.15], [0.96, 0.53, 0.05], [1.0, 0.89, 0.4], [0.88, 0.43, 0.03], 0.2, low));
    fruit.scale.set(0.36, 0.3, 0.36);
    emblem.updateMatrix();
    rimParts.push(tg.clone().scale(0.405, 0.34, 0.405).applyMatrix4(emblem.matrix));
    const stem = new THREE.Mesh(new THREE.CylinderGeometry(0.0055, 0.0075, 0.022, 8), velvet([0.435, 0.62, 0.22], [0.29, 0.445, 0.13], [0.56, 0.75, 0.32], [0.24, 0.37, 0.1], 0.18, low));
    stem.position.y = 0.05;
    emblem.add(fruit, stem);
    mousePad.add(emblem);
  }
  // Drawn from inside like a back-faced shell, but as front faces of the turned triangles: the
  // program of front faces serves it.
  const rimGeo = mergeGeometries(rimParts);
  rimGeo.index.array.set(reversedWinding(rimGeo.index.array));
  mousePad.add(new THREE.Mesh(rimGeo, flatMaterial(MOUSE_RIM)));

  // ---- character -------------------------------------------------------------------------
  // The low tier lights the fur, shorts and snout per vertex (see the shaders).
  const partLight = (...extra) => (low ? Object.fromEntries(['VERTEX_LIT', ...extra].map((d) => [d, ''])) : {});
  const pet = new THREE.Group();
  pet.position.set(0, 0, PET_Z);
  pet.scale.setScalar(PET_SCALE);
  scene.add(pet);
  const upper = new THREE.Group();
  pet.add(upper);
  const torso = new THREE.Group();
  torso.position.set(...TORSO_POS);
  torso.rotation.x = TORSO_TILT_X;
  upper.add(torso);
  const waist = new THREE.Group();
  waist.position.set(...WAIST_PIVOT);
  torso.add(waist);

  const bodyData = geo.buildCapyBodyGeometry(tier);
  const bodyGeo = bufferGeometry(bodyData, { armL: [bodyData.armWeightL, 1], armR: [bodyData.armWeightR, 1] });
  const armU = (side) => ({
    q: { value: new THREE.Vector4(0, 0, 0, 1) },
    pivot: { value: new THREE.Vector3(side * geo.BIND_SHOULDER[0], geo.BIND_SHOULDER[1], geo.BIND_SHOULDER[2]) },
    scale: { value: new THREE.Vector2(1, 1) },
    bend: { value: new THREE.Vector3() },
    cov: { value: [new THREE.Vector3(), new THREE.Vector3(), new THREE.Vector3(), new THREE.Vector3()] },
  });
  const armUL = armU(-1);
  const armUR = armU(1);
  const bodyMat = new THREE.ShaderMaterial({
    vertexShader: glsl.BODY_VERT,
    fragmentShader: glsl.BODY_FRAG,
    defines: partLight('SHORTS_LIT'),
    side: THREE.DoubleSide,
    uniforms: {
      uArmQL: armUL.q,
      uArmQR: armUR.q,
      uPivotL: armUL.pivot,
      uPivotR: armUR.pivot,
      uScaleL: armUL.scale,
      uScaleR: armUR.scale,
      uBendL: armUL.bend,
      uBendR: armUR.bend,
      uCovL: armUL.cov,
      uCovR: armUR.cov,
      uWaistQ: { value: new THREE.Vector4(0, 0, 0, 1) },
      uWaistPivot: { value: new THREE.Vector3(...WAIST_PIVOT) },
      uBindShoulder: { value: new THREE.Vector3(...geo.BIND_SHOULDER) },
      uBindDir: { value: new THREE.Vector3(...geo.BIND_DIR) },
      uArmSeg: { value: geo.BIND_ARM_SEG },
      uTyping: { value: 0 },
      uCover: { value: 0 },
    },
  });
  const body = new THREE.Mesh(bodyGeo, bodyMat);
  torso.add(body);

  const legData = geo.createCapyLegGeometry(tier);
  const legGeo = bufferGeometry(legData, { legV: [legData.v, 1] });
  const legs = [-1, 1].map((s) => {
    const mat = new THREE.ShaderMaterial({
      vertexShader: glsl.LEG_VERT,
      fragmentShader: glsl.LEG_FRAG,
      defines: partLight('SHORTS_LIT'),
      uniforms: { uKnee: { value: 0 }, uKneeRoll: { value: 0 } },
    });
    const m = new THREE.Mesh(legGeo, mat);
    m.position.set(0.318 * s, -0.24, 0.02);
    m.rotation.set(0.02, 0.04 * s, 0);
    torso.add(m);
    return { mesh: m, mat, s, rest: [0.318 * s, -0.24, 0.02], p: [0.318 * s, -0.24, 0.02], sc: [1, 1, 1], pitch: 0.02, yaw: 0.04 * s, roll: 0, knee: 0, kneeRoll: 0 };
  });

  const headPivot = new THREE.Group();
  headPivot.position.set(HEAD_AT[0] - TORSO_POS[0] - WAIST_PIVOT[0], HEAD_AT[1] - TORSO_POS[1] - WAIST_PIVOT[1], HEAD_AT[2] - TORSO_POS[2] - WAIST_PIVOT[2]);
  headPivot.rotation.x = BASE_HEAD_PITCH - TORSO_TILT_X;
  waist.add(headPivot);
  const headMat = new THREE.ShaderMaterial({
    vertexShader: glsl.PLAIN_VERT,
    fragmentShader: glsl.HEAD_FRAG,
    defines: partLight('SNOUT_LIT'),
    uniforms: { uShield: { value: 0 }, uLaugh: { value: 0 }, uShock: { value: 0 }, uCheeky: { value: 0 } },
  });
  const head = new THREE.Mesh(bufferGeometry(geo.createCapyHeadGeometry(tier)), headMat);
  headPivot.add(head);

  const eyeGeo = new THREE.SphereGeometry(1, low ? 12 : 24, low ? 9 : 18);
  const eyes = [-1, 1].map((s) => {
    const mat = new THREE.ShaderMaterial({
      vertexShader: glsl.PLAIN_VERT,
      fragmentShader: glsl.PART_FRAG,
      uniforms: {
        uPart: { value: 1 },
        uLook: { value: new THREE.Vector2() },
        uLid: { value: 0 },
        uHappy: { value: 0 },
        uZen: { value: 0 },
        uShock: { value: 0 },
        uSide: { value: s },
      },
    });
    const m = new THREE.Mesh(eyeGeo, mat);
    m.position.set(0.272 * s, 0.314, 0.518);
    m.rotation.set(-0.52, 0.36 * s, -0.18 * s, 'YXZ');
    m.scale.set(0.104, 0.097, 0.036);
    head.add(m);
    return { mesh: m, mat };
  });

  const earData = geo.createCapyEarGeometry(tier);
  const earGeo = bufferGeometry(earData, { crease: [new Float32Array(earData.positions.length / 3), 1] });
  const ears = [-1, 1].map((s) => {
    const pivot = new THREE.Group();
    pivot.position.set(0.478 * s, 0.35, -0.02);
    pivot.rotation.set(0.06, 0.4 * s, -0.6 * s);
    const mat = new THREE.ShaderMaterial({
      vertexShader: glsl.HAND_VERT,
      fragmentShader: glsl.HAND_FRAG,
      defines: partLight(),
      uniforms: { uSide: { value: s }, uEar: { value: 1 }, uCover: { value: 0 } },
    });
    const m = new THREE.Mesh(earGeo, mat);
    pivot.add(m);
    head.add(pivot);
    return { pivot, mesh: m, s, rest: -0.6 * s, roll: -0.6 * s, vel: 0 };
  });

  const tangerine = new THREE.Group();
  tangerine.position.set(0, CROWN + 0.05, 0);
  head.add(tangerine);
  const tangMesh = new THREE.Mesh(
    bufferGeometry(geo.createTangerineGeometry(tier)),
    velvet([1.0, 0.748, 0.15], [0.96, 0.53, 0.05], [1.0, 0.89, 0.4], [0.88, 0.43, 0.03], 0.2, low),
  );
  const stemMesh = new THREE.Mesh(
    bufferGeometry(geo.createStemGeometry()),
    velvet([0.435, 0.62, 0.22], [0.29, 0.445, 0.13], [0.56, 0.75, 0.32], [0.24, 0.37, 0.1], 0.18, low),
  );
  stemMesh.position.set(0.004, 0.148, 0);
  stemMesh.rotation.z = -0.09;
  const leaf = new THREE.Mesh(
    new THREE.SphereGeometry(1, 12, 8),
    velvet([0.41, 0.70, 0.26], [0.28, 0.52, 0.16], [0.56, 0.8, 0.36], [0.24, 0.42, 0.12], 0.18, low),
  );
  leaf.scale.set(0.07, 0.012, 0.034);
  leaf.position.set(0.06, 0.152, 0.01);
  leaf.rotation.set(0, -0.5, 0.25);
  tangerine.add(tangMesh, stemMesh, leaf);
  const tangSpring = { roll: 0, rollV: 0, pitch: 0, pitchV: 0, h: 0, hV: 0 };

  const handData = geo.buildSculptedHandGeometry(tier, false);
  const handDataR = geo.mirroredInZ(handData);
  const handMat = new THREE.ShaderMaterial({
    vertexShader: glsl.HAND_VERT,
    fragmentShader: glsl.HAND_FRAG,
    defines: partLight(),
    uniforms: { uCover: { value: 0 }, uEar: { value: 0 }, uSide: { value: 0 } },
  });
  const hands = [
    new THREE.Mesh(bufferGeometry(handData, { crease: [handData.crease, 1] }), handMat),
    new THREE.Mesh(bufferGeometry(handDataR, { crease: [handDataR.crease, 1] }), handMat),
  ];
  hands.forEach((h) => waist.add(h));
  const armHits = [-1, 1].map(() => {
    const m = new THREE.Mesh(new THREE.CylinderGeometry(0.1, 0.11, 0.54, 10), new THREE.MeshBasicMaterial());
    m.visible = false;
    waist.add(m);
    return m;
  });

  // effects
  const sparkle = new THREE.Mesh(new THREE.OctahedronGeometry(0.092, 0), new THREE.MeshBasicMaterial({ color: CAPY_PAL.SPARKLE, transparent: true, opacity: 0, depthWrite: false, side: THREE.DoubleSide }));
  sparkle.scale.set(1, 1, 0.3);
  sparkle.position.set(0.96, 0.44, 0.14);
  const leafSpark = new THREE.Mesh(new THREE.CircleGeometry(0.088, 12), new THREE.MeshBasicMaterial({ color: CAPY_PAL.LEAF_ACCENT, transparent: true, opacity: 0, depthWrite: false, side: THREE.DoubleSide }));
  leafSpark.scale.set(1, 0.5, 1);
  leafSpark.position.set(-0.94, -0.12, 0.16);
  leafSpark.rotation.z = 0.42;
  head.add(sparkle, leafSpark);
  const snoreMat = new THREE.ShaderMaterial({ vertexShader: glsl.PLAIN_VERT, fragmentShader: glsl.BUBBLE_FRAG, uniforms: { uAmount: { value: 0 } }, transparent: true, depthWrite: false });
  const snore = new THREE.Mesh(new THREE.SphereGeometry(0.145, 16, 12), snoreMat);
  snore.position.set(0.24, -0.08, 0.94);
  snore.visible = false;
  snore.renderOrder = 7;
  head.add(snore);
  const fx = new THREE.Group();
  scene.add(fx);
  const zTex = makeZTexture();
  const dreamTex = makeDreamTexture();
  const zSprites = [0, 1, 2].map(() => {
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: zTex, transparent: true, depthTest: false, depthWrite: false }));
    s.renderOrder = 8;
    s.visible = false;
    fx.add(s);
    return s;
  });
  const dreams = [0, 1].map(() => {
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map: dreamTex, transparent: true, depthTest: false, depthWrite: false }));
    s.renderOrder = 7;
    s.visible = false;
    fx.add(s);
    return s;
  });

  // ---- controllers -----------------------------------------------------------------------
  const reveal = createKeyboardReveal(board, mouse);
  const peek = createEdgePeekController({
    camera,
    petZ: PET_Z,
    petScale: PET_SCALE,
    basePoke: 0.06,
    liftY: 0.16,
    leanZ: 0.28,
    turnY: 0.28,
    headTurn: 0.32,
    upperGripY: 1.02,
    lowerGripY: 0.66,
    gripInsetUpper: 0.14,
    gripInsetLower: 0.62,
    gripFwdZ: 0.72,
    lowerFwdZ: 0.76,
    waveOutX: 1.32,
    waveY: 1.56,
    waveZ: 0.72,
    maxReach: 0.78,
  });
  let tangerineShown = true;
  const theme = createThemeController({
    skinId: 'capybara',
    head,
    boardBase: baseSlab,
    boardDeck: deckSlab,
    wheel: wheelCyl,
    keyList: keys,
    capMesh: caps,
    hitColor,
    modLabels: MOD_LABELS,
    accentLabels: ACCENT_LABELS,
    anchor: {
      rx: 0.726,
      topY: CROWN,
      eyeY: 0.314,
      frontZ: 0.82,
      scale: 1.0,
      byType: {
        crown: { topY: CROWN + 0.008, offsetX: 0, offsetZ: 0.02, rotZ: -0.05, rotX: 0.06 },
        halo: { topY: CROWN + 0.02, haloOffsetY: 0.18 },
        headphones: { topY: CROWN + 0.01, bandRx: 0.595, bandY: 0.005, cupRx: 0.625, cupY: 0.17, z: 0.03 },
        visor: { rx: 0.58, frontZ: 0.62, eyeY: 0.305 },
      },
    },
    onAccessoryChange: (state) => {
      tangerineShown = !(state && state.hideNative);
      tangerine.visible = tangerineShown;
    },
    themeKit,
  });

  // The director starts on the first frame's clock.
  let director = null;

  // ---- animation state -------------------------------------------------------------------
  const S = {
    shiftX: 0, shiftZ: 0, turn: 0, nod: -0.04, tilt: 0,
    lid: 0, happy: 0, zen: 0, laugh: 0, cheeky: 0, shock: 0, cheer: 0,
    gazeX: 0, gazeY: 0, phase: 0,
    ambGazeX: 0, ambGazeY: 0, ambTurn: 0, ambTilt: 0,
    prevMouseDown: false, clickAt: -1e9,
    actW: 0, actKind: null, actU: 0,
    nap: 0, napRoll: 0, knight: 0, knightLean: 0, pillow: 0, pillowRest: 0, zenSit: 0,
    lastJolt: -1e9, zzz: 0, snore: 0, drowsyLid: 0, coolZen: 0,
    cheerUntil: -1e9, cheekyUntil: -1e9, pet: 0, grab: 0, shield: 0,
    jumpAt: -1e9, secondJumpAt: null,
    waveAt: -1e9, waveAmt: 0, nextWaveAt: 0, lastCelebrate: 0, celebrateUntil: -1e9,
    typeAmt: 0, mouseAmt: 0, followAmt: 0, hoverAmt: 0, lookAmt: 0, aiWaitAmt: 0, aiCelAmt: 0, rhythmAmt: 0,
    dirX: 0, dirY: 0, prevDirX: 0, prevDirY: 0,
    padX: 0, padY: 0, padZ: 0, padYaw: 0, clickAmt: 0,
    squat: 0, pelPitch: 0, pelYaw: 0, pelRoll: 0, wBend: 0, wYaw: 0, wRoll: 0,
    stepPhase: 0, stepEnergy: 0, prevSlide: 0, lastTapSide: 1, tapImpulse: 0,
    leanPitch: 0, leanYaw: 0, leanRoll: 0, knightE: 0, lastStrikeAt: -1e9, lastPaw: 'R',
    wristL: 0, wristR: 0, knightPose: 0,
  };
  const paws = {
    L: { side: 'L', s: -1, pos: new THREE.Vector3(-DESK_IDLE[0], DESK_IDLE[1], DESK_IDLE[2]), from: new THREE.Vector3(), to: new THREE.Vector3(), tapAt: -1e9, keys: new Set(), order: [], landed: true, worldX: null, worldZ: null, keyIndex: -1, wrist: 0, bend: new THREE.Vector3(), touchAt: -1e9 },
    R: { side: 'R', s: 1, pos: new THREE.Vector3(DESK_IDLE[0], DESK_IDLE[1], DESK_IDLE[2]), from: new THREE.Vector3(), to: new THREE.Vector3(), tapAt: -1e9, keys: new Set(), order: [], landed: true, worldX: null, worldZ: null, keyIndex: -1, wrist: 0, bend: new THREE.Vector3(), touchAt: -1e9 },
  };
  const held = new Map();
  let spaceNext = 'R';
  let lastMousing = false;
  let lastNow = null;
  let disposed = false;
  let animating = true;
  let lastDirector = null;
  let hitPoseKey = '';
  let hitSentAt = -1e9;
  let hitIsDefault = true;
  let lastKeyAt = -1e9;
  let pokedAt = -1e9;
  let dipAt = -1e9;
  let nowMs = performance.now();
  // Length of the left arm along its cover path (diagnostics).
  let coverArmLength = geo.BIND_ARM_SEG + CAPY_DESK_LAYOUT.palmCenterOffset;

  const engine = {
    id: 'capybara',
    tier,
    sleepIdleSec: 270,
    hit: DEFAULT_HIT,
    hitVersion: 0,
  };

  // scratch objects (reused every frame)
  const v1 = new THREE.Vector3();
  const v2 = new THREE.Vector3();
  const v3 = new THREE.Vector3();
  const q1 = new THREE.Quaternion();
  const q2 = new THREE.Quaternion();
  const e1 = new THREE.Euler();
  const ndc = new THREE.Vector3();
  const capColor = new THREE.Color();
  const bindDirL = new THREE.Vector3(-geo.BIND_DIR[0], geo.BIND_DIR[1], geo.BIND_DIR[2]);
  const bindDirR = new THREE.Vector3(geo.BIND_DIR[0], geo.BIND_DIR[1], geo.BIND_DIR[2]);
  const Y_AXIS = new THREE.Vector3(0, 1, 0);

  const cssSize = canvasCssSize(canvas);
  const project = createProjector(camera, cssSize);

  function setCapLit(i, lit) {
    const k = keys[i];
    k.lit = lit;
    caps.setColorAt(i, lit ? hitColor : capColor.set(k.base));
    caps.instanceColor.needsUpdate = true;
  }

  function capFor(label, side) {
    let best = -1;
    keys.forEach((k, i) => {
      if (k.label !== label) return;
      if (best < 0) best = i;
      else if (side === 'R' ? k.x > keys[best].x : k.x < keys[best].x) best = i;
    });
    return best;
  }

  function choose(label, mousing) {
    if (!keys.some((k) => k.label === label)) return null;
    let side;
    if (label === 'space') {
      if (mousing) side = 'R';
      else {
        side = spaceNext;
        spaceNext = spaceNext === 'R' ? 'L' : 'R';
      }
    } else side = LEFT_HAND.has(label) ? 'R' : 'L';
    if (mousing && side === 'L') side = 'R';
    return side;
  }

  function keyTargetUpper(paw, out) {
    const k = keys[paw.keyIndex];
    const x = k.x + (k.label === 'space' ? (paw.side === 'R' ? 0.24 : -0.24) : 0);
    out.set(x, KEY_TOP + 0.04, k.z);
    upper.updateWorldMatrix(true, false);
    upper.worldToLocal(out);
    if (paw.side === 'L') out.x = clamp(out.x, -0.76, -0.28);
    else out.x = clamp(out.x, 0.28, 0.76);
    out.y = clamp(out.y, 0.46, 0.96);
    out.z = clamp(out.z, 0.38, 0.58);
    return out;
  }

  function strike(paw, index, now) {
    paw.keyIndex = index;
    paw.from.copy(paw.pos);
    paw.tapAt = now;
    paw.landed = false;
    paw.worldX = keys[index].x;
    paw.worldZ = keys[index].z;
    S.lastTapSide = paw.s;
    S.tapImpulse = 1;
    S.lastStrikeAt = now;
    S.lastPaw = paw.side;
    tangSpring.hV += 0.09;
    tangSpring.rollV += paw.side === 'L' ? 0.45 : -0.45;
  }

  function startJump(at) {
    S.jumpAt = at;
  }
  function cheerFor(d, now) {
    S.cheerUntil = Math.max(S.cheerUntil, now + d);
    tangSpring.hV += 0.24;
    tangSpring.rollV += (Math.random() < 0.5 ? -1 : 1) * 1.4;
  }

  engine.press = (label) => {
    if (disposed || !label) return null;
    const now = nowMs;
    director?.notifyInteraction(now);
    held.set(label, now);
    lastKeyAt = now;
    const side = choose(label, lastMousing);
    if (!side) return null;
    const index = capFor(label, side);
    if (index < 0) return null;
    setCapLit(index, true);
    const paw = paws[side];
    paw.keys.add(label);
    paw.order = paw.order.filter((l) => l !== label).concat(label);
    strike(paw, index, now);
    if (label === 'ret') {
      S.cheekyUntil = now + 950;
      tangSpring.hV += 0.35;
    }
    const k = keys[index];
    return { side, label, delay: RISE + FALL + 68, point: project(v1.set(k.x, KEY_TOP, k.z)) };
  };

  engine.release = (label) => {
    if (disposed || !held.has(label)) {
      held.delete(label);
      return;
    }
    held.delete(label);
    keys.forEach((k, i) => {
      if (k.label === label && k.lit) setCapLit(i, false);
    });
    for (const paw of Object.values(paws)) {
      if (!paw.keys.has(label)) continue;
      paw.keys.delete(label);
      paw.order = paw.order.filter((l) => l !== label);
      const again = paw.order[paw.order.length - 1];
      if (again) {
        const index = capFor(again, paw.side);
        if (index >= 0) strike(paw, index, nowMs);
      }
    }
  };

  engine.poke = (part) => {
    if (disposed || !['body', 'ear', 'tail', 'head'].includes(part)) return;
    const now = nowMs;
    director?.notifyInteraction(now);
    startJump(now);
    ears.forEach((e) => (e.vel += 1.6 * e.s));
    cheerFor(1250, now);
    pokedAt = now;
    animating = true;
  };

  engine.isMousing = (state) => evalCapybaraMousing(state, finite(state?.now) ? state.now : nowMs);
  engine.moodState = () => ({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  engine.isAnimating = () => !disposed && animating;

  // ------------------------------------------------------------------------------------------
  let moving = false;
  let dt = 1 / 60;
  function approach(obj, key, target, up, down = up, thr = 0.004) {
    const v = obj[key];
    const rate = target > v ? up : down;
    let nv = v + (target - v) * (1 - Math.exp(-dt * rate));
    if (Math.abs(target - nv) < thr * 0.25) nv = target;
    if (Math.abs(target - nv) > thr) moving = true;
    obj[key] = nv;
    return nv;
  }
  const tmpTarget = new THREE.Vector3();
  const springOut = [0, 0];
  const STAGE_KEYS = ['nap', 'napRoll', 'knight', 'knightLean', 'pillow', 'pillowRest', 'zenSit'];
  const stageTargets = { nap: 0, napRoll: 0, knight: 0, knightLean: 0, pillow: 0, pillowRest: 0, zenSit: 0 };
  const W = { nap: 0, napRoll: 0, knight: 0, knightLean: 0, pillow: 0, pillowRest: 0, zen: 0 };
  const lo = { x: 0, y: 0, z: 0, yaw: 0, roll: 0 };
  const goal = new THREE.Vector3();

  function frame(state = {}) {
    if (disposed) return;
    const now = finite(state.now) ? state.now : performance.now();
    nowMs = now;
    if (!director) director = createCapybaraPacingDirector({ now });
    dt = lastNow === null ? 1 / 60 : clamp((now - lastNow) / 1000, 0.001, 0.11);
    lastNow = now;
    moving = false;
    let busyAnim = false;

    for (const [label, at] of held) if (now - at > 3500) engine.release(label);
    keepCanvasFitted(renderer, maxDpr, () => engine.resize());

    const { shown, grabbed, ai, peekDir, beat, rhythm: rhythmActive } = readFrameState(state);
    const sleep = clamp(Number(state.sleep) || 0, 0, 1);
    const asleep = sleep > 0.5;
    const sleepE = smooth(0.15, 0.85, sleep);
    const petting = Boolean(state.petting) && !asleep;
    const shielding = Boolean(state.shield) && !asleep && !grabbed;
    const aiWaiting = Boolean(ai.waiting) && !asleep && !grabbed && !petting;
    const rhythmSide = Number(state.rhythmSide) < 0 ? -1 : 1;
    const mousing = shown && evalCapybaraMousing(state, now);
    lastMousing = mousing;
    const sway = clamp(Number(state.sway) || 0, -1.2, 1.2);
    const hop = clamp(Number(state.hop) || 0, 0, 1.15);

    // AI celebration
    if (ai.celebrateAt && ai.celebrateAt !== S.lastCelebrate) {
      S.lastCelebrate = ai.celebrateAt;
      if (!grabbed) {
        const delay = sleep > 0.45 ? 110 : 0;
        S.celebrateUntil = now + 1600 + delay;
        startJump(now + delay);
        S.secondJumpAt = now + 620 + delay;
        cheerFor(1600 + delay, now);
      }
    }
    if (S.secondJumpAt !== null && now >= S.secondJumpAt) {
      if (!grabbed && !asleep) startJump(S.secondJumpAt);
      S.secondJumpAt = null;
    }
    const celebrating = now < S.celebrateUntil && !grabbed && !asleep;
    const cheering = (celebrating || now < S.cheerUntil) && !grabbed && !asleep;
    const sinceStrike = now - S.lastStrikeAt;
    const keyHeld = paws.L.keys.size + paws.R.keys.size > 0;
    const typing = shown && (keyHeld || sinceStrike < 1800);
    const hover = shown && sinceStrike < 750 && !asleep && !aiWaiting && !celebrating && !shielding;

    const ep = peek.update(state, dt, now, { asleep });
    const peekAmt = ep.amt;

    // pointer follow
    head.getWorldPosition(v1);
    ndc.copy(v1).project(camera);
    const { w: viewW, h: viewH } = cssSize();
    const pc = resolveCapybaraPointerCoords({
      pointer: state.pointer,
      screenPtr: state.screenPtr,
      screenPtrX: state.screenPtrX,
      screenPtrY: state.screenPtrY,
      viewW,
      viewH,
      headWorldX: ndc.x,
      headWorldY: ndc.y,
      epAmt: peekAmt,
    });
    const lookingKey = shown && sinceStrike < 850 && !asleep;
    const canFollow = pc.source !== 'none' && sleepE < 0.85 && !lookingKey;
    const followX = canFollow ? evalCapybaraFollowX(pc.pdx, { asymmetric: pc.source === 'local' }) : 0;
    const pdy = canFollow ? pc.pdy : 0;

    // director
    const d = director.step(now, {
      show: shown,
      typing,
      mousing,
      hover,
      follow: canFollow && !(shown && sinceStrike < 850),
      petting,
      grabbed,
      shielding,
      cheering,
      aiWaiting,
      aiCelebrating: celebrating,
      peeking: peekDir !== 0,
      rhythmActive,
      sleep,
      lastKeyAt,
      lastMouseAt: shown && finite(state.lastMouse) ? state.lastMouse : -1e9,
      zenSitActive: S.zenSit > 0.2,
      hasTangerine: tangerineShown,
    });
    lastDirector = d;
    if (d.blinkClosed || d.doubleBlinkPending) busyAnim = true;

    // act weight
    if (d.actKind) {
      S.actKind = d.actKind;
      S.actU = d.actU;
      busyAnim = true;
    }
    approach(S, 'actW', d.actKind ? d.actEnv : 0, 14, 16, 0.003);
    if (S.actW < 0.002 && !d.actKind) {
      S.actW = 0;
      S.actKind = null;
    }
    const act = (name) => (S.actKind === name ? S.actW : 0);

    // lounge stages
    const goingToSleep = sleep > 0.15 && shown && !grabbed && peekDir === 0;
    const back = typing || mousing || grabbed || petting || cheering || shielding;
    for (const key of STAGE_KEYS) stageTargets[key] = 0;
    const kind = d.loungeKind;
    if (kind) {
      let a;
      let b;
      if (goingToSleep && d.tier === 'sleep') {
        a = smooth(0, 0.65, sleepE);
        b = smooth(0.25, 1, sleepE);
        if (kind === 'zen_sit') a = smooth(0, 0.9, sleepE);
      } else {
        const cfg = LOUNGES[kind];
        a = smootherstep(cfg.a[0], cfg.a[1], d.loungeElapsedMs) * smootherstep(cfg.a[0], cfg.a[1], d.loungeRemainingMs);
        b = cfg.b ? smootherstep(cfg.b[0], cfg.b[1], d.loungeElapsedMs) * smootherstep(cfg.b[0], cfg.b[1], d.loungeRemainingMs) : 0;
        if (d.loungeElapsedMs < 4400 || d.loungeRemainingMs < 4400) busyAnim = true;
      }
      if (kind === 'nap_floor') {
        stageTargets.nap = a;
        stageTargets.napRoll = b;
      } else if (kind === 'keyboard_knight') {
        stageTargets.knight = a;
        stageTargets.knightLean = b;
      } else if (kind === 'keyboard_pillow') {
        stageTargets.pillow = a;
        stageTargets.pillowRest = b;
      } else if (kind === 'zen_sit') stageTargets.zenSit = a;
    }
    for (const key of STAGE_KEYS) approach(S, key, stageTargets[key], 15, back ? 22 : 15, 0.004);
    S.napRoll = Math.min(S.napRoll, S.nap);
    S.knightLean = Math.min(S.knightLean, S.knight);
    S.pillowRest = Math.min(S.pillowRest, S.pillow);
    const mask = (1 - peekAmt) * (1 - S.grab) * (1 - S.cheer) * (1 - S.shield);
    const sumFirst = S.nap + S.knight + S.pillow + S.zenSit;
    const norm = sumFirst > 1 ? 1 / sumFirst : 1;
    W.nap = S.nap * norm * mask;
    W.napRoll = S.napRoll * norm * mask;
    W.knight = S.knight * norm * mask;
    W.knightLean = S.knightLean * norm * mask;
    W.pillow = S.pillow * norm * mask;
    W.pillowRest = S.pillowRest * norm * mask;
    W.zen = S.zenSit * norm * mask;
    const loungeTotal = clamp(sumFirst, 0, 1) * mask;

    // moods and amounts
    const cheeky = !asleep && !shielding && !grabbed && !cheering && (now < S.cheekyUntil || act('balance') > 0.35 || act('wave_hi') > 0.35 || ep.happyBoost > 0.35);
    if (aiWaiting) {
      if (now >= S.nextWaveAt) {
        S.waveAt = now;
        S.nextWaveAt = now + 1320;
      }
    } else S.nextWaveAt = 0;
    const waving = aiWaiting && now - S.waveAt < 940;
    approach(S, 'waveAmt', waving ? 1 : 0, 16, 11);
    const looking = lookingKey && !aiWaiting && !celebrating && !shielding && !cheeky;
    approach(S, 'pet', petting ? 1 : 0, 12, 9);
    approach(S, 'grab', grabbed ? 1 : 0, 14, 9);
    approach(S, 'shield', shielding ? 1 : 0, 16, 11);
    approach(S, 'cheer', cheering ? 1 : 0, 16, 11);
    approach(S, 'cheeky', cheeky ? 1 : 0, 16, 11);
    approach(S, 'hoverAmt', hover ? 1 : 0, 16, 11);
    approach(S, 'lookAmt', looking ? 1 : 0, 16, 11);
    approach(S, 'aiWaitAmt', aiWaiting ? 1 : 0, 14, 11);
    approach(S, 'aiCelAmt', celebrating ? 1 : 0, 16, 11);
    approach(S, 'rhythmAmt', rhythmActive ? 1 : 0, 16, 10);
    approach(S, 'followAmt', canFollow ? 1 : 0, 14, 10);
    approach(S, 'dirX', canFollow ? followX : 0, canFollow ? 14 : 9.5, canFollow ? 14 : 9.5, 0.004);
    approach(S, 'dirY', canFollow ? Math.tanh(0.55 * pdy) : 0, canFollow ? 14 : 9.5, canFollow ? 14 : 9.5, 0.004);

    // keyboard: dip and the standing pose
    const knightE = smootherstep(0, 1, shown ? S.knight : 0);
    board.position.set(DESK_DX, 0, BOARD_Z);
    board.rotation.set(0, 0, 0);
    board.scale.setScalar(1);
    const dip = -0.024 * Math.exp(-(now - dipAt) / 55);
    if (Math.abs(dip) > 0.0005) busyAnim = true;
    if (knightE > 0.0005) {
      board.rotation.set(0, 0.72 * knightE, 1.32 * knightE, 'YXZ');
      board.scale.setScalar(1 - 0.1 * knightE);
      board.updateMatrix();
      let minY = Infinity;
      for (const c of boardCorners) minY = Math.min(minY, v2.copy(c).applyMatrix4(board.matrix).y - board.position.y);
      board.position.set(mix(DESK_DX, 1.06, knightE), 0.02 - minY + 0.14 * Math.sin(Math.PI * knightE), mix(BOARD_Z, 0.08, knightE));
    }
    board.position.y += dip;

    // mouse pad
    approach(S, 'clickAmt', state.mouseDown && mousing ? 1 : 0, 22, 22, 0.01);
    const padT = computeCapybaraMousePadTargets({ mousing, dirX: S.dirX, dirY: S.dirY, mouseClickAmt: S.clickAmt });
    approach(S, 'padX', padT.x, 16);
    approach(S, 'padZ', padT.z, 16);
    approach(S, 'padYaw', padT.yaw, 16);
    approach(S, 'padY', padT.y, 22);
    mousePad.position.set(S.padX, S.padY, S.padZ);
    mousePad.rotation.y = S.padYaw;
    mouseMat.uniforms.uClick.value = S.clickAmt;
    const dirChange = Math.abs(S.dirX - S.prevDirX) + Math.abs(S.dirY - S.prevDirY);
    if (S.mouseAmt > 0.01 && (dirChange > 1e-5 || S.clickAmt > 0.01)) wheel.rotation.x += (3.2 * dirChange + 4.5 * S.clickAmt * dt) * S.mouseAmt;
    S.prevDirX = S.dirX;
    S.prevDirY = S.dirY;

    // typing pose and mousing
    const keysActive = keyHeld || sinceStrike < 340;
    const typingPose = shown && !asleep && !shielding && !grabbed && !cheering && (keysActive || hover);
    const mousingActive = shown && mousing && !asleep && !shielding && !grabbed && !cheering && !petting;
    approach(S, 'typeAmt', typingPose ? 1 : 0, 16, 10.5);
    approach(S, 'mouseAmt', mousingActive ? 1 : 0, 16, 11);
    const ground = (1 - peekAmt) * (1 - S.grab) * (1 - S.cheer);
    const mb = computeCapybaraMousingBodyTargets({ dirX: S.dirX, dirY: S.dirY, mouseAmt: S.mouseAmt, followAmt: S.followAmt, sleepE });
    S.squat = clamp(S.typeAmt * mix(1, 0.48, S.mouseAmt), 0, 1) * ground;
    const followBody = clamp(Math.max(S.mouseAmt, 0.72 * S.followAmt), 0, 1) * (1 - S.typeAmt) * (1 - loungeTotal) * (1 - S.shield) * (1 - sleepE) * ground;

    // slide
    let slideX = 0;
    let slideZ = 0;
    let slideRate = 9.5;
    let struckCount = 0;
    let struckSum = 0;
    for (const p of [paws.L, paws.R]) {
      if (p.worldX !== null && (p.keys.size || now - p.tapAt < 340)) {
        struckCount += 1;
        struckSum += p.worldX;
      }
    }
    const meanX = struckCount ? struckSum / struckCount : 0;
    if (keysActive && struckCount) {
      slideX = clamp((meanX - 0.26) * 0.68, -0.84, 0.84);
      if (mousing) slideX = clamp(0.55 * slideX, -0.34, 0.34);
      slideZ = 0.08;
      slideRate = 16;
    } else if (hover && paws[S.lastPaw].worldX !== null) {
      slideX = clamp((paws[S.lastPaw].worldX - 0.26) * 0.44, -0.52, 0.52);
      if (mousing) slideX = clamp(0.55 * slideX, -0.26, 0.26);
      slideZ = 0.04;
      slideRate = 16;
    } else if ((mousing || canFollow) && shown && !shielding && !petting && !asleep) {
      slideX = mb.shiftX;
      slideZ = mb.shiftZ;
      slideRate = 12;
    }
    approach(S, 'shiftX', slideX, slideRate, slideRate, 0.003);
    approach(S, 'shiftZ', slideZ, slideRate === 16 ? 14 : slideRate, slideRate === 16 ? 14 : slideRate, 0.003);

    // stepping
    const slideChange = Math.abs(S.shiftX - S.prevSlide);
    S.prevSlide = S.shiftX;
    S.stepPhase += slideChange * 14.5 * S.typeAmt + (keysActive ? dt * 9.5 : typingPose ? dt * 4.2 : 0);
    const energyT = Math.min(1, (slideChange / Math.max(dt, 0.008)) * 0.65 * S.typeAmt + (keysActive ? 0.85 : typingPose ? 0.35 : 0));
    approach(S, 'stepEnergy', energyT, 13, 13, 0.02);
    S.tapImpulse *= Math.exp(-11 * dt);
    if (S.tapImpulse < 0.005) S.tapImpulse = 0;
    if (S.tapImpulse > 0.01 || S.stepEnergy > 0.02) busyAnim = true;

    // breathing and jump
    const drowsy = Math.max(sleepE, S.napRoll, S.pillowRest, 0.85 * S.zenSit);
    S.phase += dt * mix(1.75, 0.92, drowsy);
    const breath = Math.sin(S.phase);
    const ju = (now - S.jumpAt) / 560;
    const jumping = ju >= 0 && ju <= 1;
    if (jumping) busyAnim = true;
    const jumpH = jumping ? 0.34 * Math.sin(Math.PI * ju) : 0;
    const squash = jumping ? Math.sin(Math.PI * ju) * (0.045 * Math.cos(2 * Math.PI * ju) + 0.005) : 0;
    const tap = 0.028 * S.tapImpulse * ground;
    const crouch = 0.028 * S.typeAmt * ground;
    const stretch = act('stretch');
    upper.scale.set(
      1 + 0.012 * breath + squash + tap + 0.6 * crouch - 0.022 * stretch,
      1 + 0.014 * breath - 0.045 * Math.max(sleepE, 0.4 * S.napRoll, 0.35 * S.pillowRest, 0.3 * S.zenSit) - 1.35 * squash - 1.35 * tap - crouch + 0.045 * stretch,
      1 + 0.014 * breath + 0.5 * squash + 0.6 * tap + 0.5 * crouch,
    );

    // click bounce
    const mouseDown = Boolean(state.mouseDown);
    if (mouseDown && !S.prevMouseDown && shown && !asleep && !grabbed && !petting) {
      S.clickAt = now;
      const side = state.pointer && finite(state.pointer.x) ? (state.pointer.x < viewW / 2 ? -1 : 1) : 1;
      tangSpring.rollV += -0.7 * side;
      tangSpring.hV += 0.06;
      ears[0].vel += -0.75;
      ears[1].vel += 0.75;
    }
    S.prevMouseDown = mouseDown;
    const clickBounce = 0.022 * Math.exp(-(now - S.clickAt) / 90);
    if (clickBounce > 0.001) busyAnim = true;

    // ambient glance and ear flicks
    const glanceOn = !canFollow && !asleep && !looking && !petting && !grabbed && !cheering && !cheeky && d.glance.active;
    const gr = glanceOn ? 4.2 : 9;
    approach(S, 'ambGazeX', glanceOn ? d.glance.gazeX : 0, gr, gr, 0.003);
    approach(S, 'ambGazeY', glanceOn ? d.glance.gazeY : 0, gr, gr, 0.003);
    approach(S, 'ambTurn', glanceOn ? d.glance.turn : 0, gr, gr, 0.003);
    approach(S, 'ambTilt', glanceOn ? d.glance.tilt : 0, gr, gr, 0.003);
    if (d.earFlickSide && !asleep && !grabbed) ears[d.earFlickSide < 0 ? 0 : 1].vel += d.earFlickSide * 1.55;

    // root
    const hopLift = hop * mix(0.18, 0.025, S.squat) * (1 - loungeTotal);
    const keyTap = -0.016 * Math.exp(-(now - S.lastStrikeAt) / 65) * S.typeAmt;
    const pat = keyTap + 0.038 * S.rhythmAmt * beat + clickBounce;
    const crouchY = -0.12 * S.typeAmt * ground;
    const pump = (-0.024 * S.tapImpulse + 0.016 * Math.sin(2 * S.stepPhase) * S.stepEnergy) * S.typeAmt * ground;
    const rootY = hopLift + jumpH + pat + crouchY + pump + S.grab * (0.08 + 0.025 * Math.sin(now / 120));
    const knightBounce = 0.025 * Math.abs(Math.sin(Math.PI * S.knight)) * (1 - S.knightLean);
    lo.x = -0.3 * W.nap - 0.46 * W.napRoll - 0.34 * W.knight + 0.12 * W.pillow;
    lo.y = -0.16 * (W.nap - W.napRoll) + 0.44 * W.napRoll + knightBounce * W.knight - 0.16 * W.pillow - 0.08 * W.pillowRest - 0.19 * W.zen;
    lo.z = -0.14 * W.nap + 0.04 * W.knight + 0.02 * W.pillow - 0.14 * W.zen;
    lo.yaw = 0.08 * W.napRoll + 0.18 * W.knightLean;
    lo.roll = -1.52 * W.napRoll - 0.14 * W.knightLean + 0.022 * Math.sin(0.6 * S.phase) * W.zen;
    const px = S.shiftX * (1 - loungeTotal) + lo.x;
    const py = rootY + lo.y;
    pet.position.set(mix(px, ep.rootX, peekAmt), mix(py, ep.rootY + jumpH * 0.45, peekAmt), PET_Z + (S.shiftZ * (1 - loungeTotal) + lo.z) * (1 - peekAmt));
    pet.rotation.set(0, mix(lo.yaw, ep.rootRotY, clamp(peekAmt, 0, 1)), mix(lo.roll, ep.rootRotZ, clamp(peekAmt, 0, 1)), 'YXZ');

    // upper lean
    const torsoFree = (1 - 0.72 * S.typeAmt) * (1 - loungeTotal) * (1 - S.shield);
    let leanPitch = 0.03 + 0.04 * beat * S.rhythmAmt + 0.08 * sleepE * (1 - clamp(2 * loungeTotal, 0, 1)) + 0.07 * act('peek_mouse');
    if (pdy > 0.25) leanPitch += 0.1 * Math.tanh(0.65 * (pdy - 0.25)) * S.followAmt * torsoFree;
    if (pdy < -0.45) leanPitch += -0.08 * Math.tanh(0.45 * (-pdy - 0.45)) * S.followAmt * torsoFree;
    let leanYaw = peekDir ? peekDir * (0.14 + 0.05 * beat) : 0.055 * S.dirX * S.followAmt * torsoFree + 0.35 * S.ambTurn * (1 - S.followAmt) * torsoFree;
    leanYaw = (leanYaw - 0.08 * act('peek_mouse')) * (1 - peekAmt);
    const leanRoll = (-0.08 * S.cheer + 0.04 * S.cheeky + 0.01 * Math.sin(0.5 * S.phase) * torsoFree + 0.055 * Math.sin(4 * Math.PI * S.actU) * act('swing') + 0.045 * Math.sin(3 * Math.PI * S.actU) * act('balance') + 0.08 * sway * torsoFree) * (1 - 0.72 * peekAmt);
    approach(S, 'leanPitch', leanPitch, 13, 13, 0.003);
    approach(S, 'leanYaw', leanYaw, 13, 13, 0.003);
    approach(S, 'leanRoll', leanRoll, 13, 13, 0.003);
    upper.rotation.set(S.leanPitch, S.leanYaw, S.leanRoll);

    // pelvis and waist
    const napCrouch = W.nap - W.napRoll;
    const kx = keysActive && struckCount ? meanX - S.shiftX : null;
    const pelPitch = (0.07 * S.typeAmt + 0.03 * S.tapImpulse * S.typeAmt + 0.18 * napCrouch + 0.12 * W.pillow + 0.3 * W.pillowRest + 0.06 * W.zen) * ground;
    const pelYaw = ((kx !== null ? clamp(0.14 * kx, -0.14, 0.14) : 0.025 * S.dirX * followBody) + 0.06 * Math.sin(S.stepPhase) * S.stepEnergy * S.typeAmt - 0.08 * W.knightLean) * ground;
    const pelRoll = ((0.075 * S.lastTapSide * S.tapImpulse + 0.09 * Math.sin(S.stepPhase) * S.stepEnergy + clamp(-0.08 * S.shiftX, -0.08, 0.08) + 0.09 * sway) * S.typeAmt - 0.014 * S.dirX * followBody - 0.05 * W.knightLean) * ground;
    approach(S, 'pelPitch', pelPitch, 14, 14, 0.003);
    approach(S, 'pelYaw', pelYaw, 14, 14, 0.003);
    approach(S, 'pelRoll', pelRoll, 14, 14, 0.003);
    torso.rotation.set(TORSO_TILT_X + S.pelPitch, S.pelYaw, S.pelRoll);
    const bend = (0.3 * S.typeAmt + 0.08 * S.shield + 0.04 * S.tapImpulse * S.typeAmt + 0.055 * hop * S.typeAmt + 0.24 * napCrouch + 0.08 * W.napRoll + 0.05 * W.knightLean + 0.18 * W.pillow + 0.46 * W.pillowRest + 0.14 * W.zen) * ground;
    const wYaw = ((kx !== null ? clamp(0.2 * kx, -0.2, 0.2) : 0.045 * S.dirX * followBody) - 0.05 * Math.sin(S.stepPhase) * S.stepEnergy * S.typeAmt - 0.1 * W.knightLean) * ground;
    const strikeSide = now - S.lastStrikeAt < 180 ? S.lastTapSide * 0.065 : 0;
    const wRoll = (-0.45 * S.pelRoll - 0.01 * S.dirX * followBody + (keysActive ? strikeSide : 0.042 * S.rhythmAmt * rhythmSide * beat) + 0.1 * W.napRoll) * ground;
    approach(S, 'wBend', bend, 14, 14, 0.003);
    approach(S, 'wYaw', wYaw, 14, 14, 0.003);
    approach(S, 'wRoll', wRoll, 14, 14, 0.003);
    e1.set(S.wBend, S.wYaw, S.wRoll, 'XYZ');
    q1.setFromEuler(e1);
    if (q1.w < 0) q1.set(-q1.x, -q1.y, -q1.z, -q1.w);
    bodyMat.uniforms.uWaistQ.value.set(q1.x, q1.y, q1.z, q1.w);
    waist.quaternion.copy(q1);
    const spine = S.pelPitch + S.wBend;

    // legs
    legs.forEach((leg, i) => {
      const s = leg.s;
      const w = Math.sin(S.stepPhase + (i === 0 ? 0 : Math.PI));
      const kick = clamp(Math.max(0, w) * S.stepEnergy + (s !== S.lastTapSide ? 0.6 * S.tapImpulse : 0), 0, 1.15) * S.squat;
      const plant = Math.max(0, -w) * S.stepEnergy * S.squat;
      const sq = S.squat;
      let tx = leg.rest[0] + s * (0.022 * sq + 0.03 * kick);
      let ty = leg.rest[1] + 0.07 * sq + 0.062 * kick - 0.01 * plant + 0.025 * S.grab * Math.sin(now / 110 + i * Math.PI) + 0.02 * jumpH;
      let tz = 0.02 - 0.01 * sq + 0.018 * kick;
      let pitch = 0.02 - 0.32 * sq - 0.14 * kick + 0.04 * plant;
      let roll = s * (0.44 * sq + 0.34 * kick - 0.06 * plant) - 0.65 * S.pelRoll * (1 - 0.6 * kick) * sq * ground + 0.05 * s * S.grab;
      let yaw = s * (0.04 + 0.24 * sq + 0.09 * kick) + 0.06 * w * S.stepEnergy * sq;
      let knee = (0.34 * sq - 0.08 * kick + 0.06 * plant) * ground;
      let kneeRoll = -s * (0.32 * sq - 0.22 * kick + 0.04 * plant) * ground;
      if (i === 0) {
        ty += 0.12 * S.cheer;
        roll += -0.4 * S.cheer;
        pitch += -0.22 * S.cheer;
      } else roll += 0.08 * S.cheer;
      const lift = 0.045 * Math.max(0, (i === 0 ? 1 : -1) * Math.sin(4 * Math.PI * S.actU)) * act('swing');
      ty += lift;
      pitch += -2.2 * lift;
      // lounge legs
      ty += 0.06 * napCrouch; pitch += -0.34 * napCrouch; roll += 0.36 * s * napCrouch; knee += 0.26 * napCrouch;
      if (i === 0) {
        tx += 0.22 * W.napRoll; ty += -0.04 * W.napRoll; tz += 0.14 * W.napRoll;
        pitch += (-0.36 + 0.04 * Math.sin(0.7 * S.phase)) * W.napRoll; roll += 0.66 * W.napRoll; knee += 0.26 * W.napRoll;
        tx += 0.16 * W.knightLean; ty += -0.02 * W.knightLean; tz += 0.12 * W.knightLean;
        pitch += -0.18 * W.knightLean; yaw += -0.14 * W.knightLean; roll += 0.44 * W.knightLean; knee += 0.14 * W.knightLean;
      } else {
        pitch += -0.1 * W.napRoll; roll += 0.04 * W.napRoll; knee += 0.06 * W.napRoll;
        roll += 0.12 * W.knightLean;
      }
      tx += 0.04 * s * W.pillow; ty += 0.08 * W.pillow; tz += -0.04 * W.pillow;
      pitch += 0.5 * W.pillow; yaw += 0.18 * s * W.pillow; roll += 0.44 * s * W.pillow; knee += 0.36 * W.pillow;
      tx += 0.015 * s * W.zen; ty += 0.08 * W.zen; tz += 0.01 * W.zen;
      pitch += (-1.12 + 0.05 * s * Math.sin(0.65 * S.phase)) * W.zen; yaw += 0.14 * s * W.zen; roll += 0.68 * s * W.zen; knee += 0.06 * W.zen;
      if (peekAmt > 0.001) {
        const outer = ep.outDir === s;
        roll += outer ? ep.outDir * ep.legSwing * peekAmt : -0.06 * ep.outDir * peekAmt;
        pitch += outer ? 0.14 * Math.sin(now / 520) * peekAmt : 0.06 * peekAmt;
      }
      const k16 = 1 - Math.exp(-dt * 16);
      const k15 = 1 - Math.exp(-dt * 15);
      const k14 = 1 - Math.exp(-dt * 14);
      const before = leg.p[0] + leg.p[1] + leg.pitch + leg.roll + leg.knee;
      leg.p[0] += (tx - leg.p[0]) * k16;
      leg.p[1] += (ty - leg.p[1]) * k16;
      leg.p[2] += (tz - leg.p[2]) * k16;
      leg.pitch += (pitch - leg.pitch) * k15;
      leg.roll += (roll - leg.roll) * k15;
      leg.yaw += (yaw - leg.yaw) * k14;
      leg.knee += (knee - leg.knee) * k16;
      leg.kneeRoll += (kneeRoll - leg.kneeRoll) * k16;
      const sy = mix(1, 0.93, sq) + 0.05 * kick - 0.03 * plant;
      const sxz = mix(1, 1.04, sq) - 0.02 * kick + 0.02 * plant;
      leg.sc[0] += (sxz - leg.sc[0]) * k16;
      leg.sc[1] += (sy - leg.sc[1]) * k16;
      if (Math.abs(leg.p[0] + leg.p[1] + leg.pitch + leg.roll + leg.knee - before) > 0.0005) moving = true;
      leg.mesh.position.set(leg.p[0], leg.p[1], leg.p[2]);
      leg.mesh.rotation.set(leg.pitch, leg.yaw, leg.roll);
      leg.mesh.scale.set(leg.sc[0], leg.sc[1], leg.sc[0]);
      leg.mat.uniforms.uKnee.value = leg.knee;
      leg.mat.uniforms.uKneeRoll.value = leg.kneeRoll;
    });

    // head pose layers
    const sleepFree = (1 - S.shield) * (1 - S.grab) * (1 - S.pet);
    const deny = (1 - S.grab) * (1 - S.cheer) * (1 - S.shield) * (1 - S.pet) * (1 - smooth(0, 0.18, peekAmt));
    const zenHead = smootherstep(0.25, 0.85, S.zenSit);
    const u = d.zenNodCycle;
    let zenNod = 0;
    let zenLid = 0.96;
    if (u < 0.7) zenNod = 0.24 * smooth(0.05, 0.7, u);
    else if (u < 0.86) {
      const j = (u - 0.7) / 0.16;
      zenNod = 0.24 * (1 - smooth(0, 0.45, j)) - 0.1 * Math.sin(Math.PI * j);
      zenLid = mix(0.28, 0.92, smooth(0.45, 1, j));
    }
    if (u > 0.71 && u < 0.76 && zenHead > 0.8 && now - S.lastJolt > 1200) {
      S.lastJolt = now;
      tangSpring.hV += 0.14;
      tangSpring.rollV += 0.9;
      ears[0].vel += -1.1;
      ears[1].vel += 1.1;
    }
    let hT = S.ambTurn;
    let hN = -0.04 + 0.012 * breath - 0.22 * S.ambGazeY - 0.78 * spine;
    let hL = S.ambTilt + 0.01 * Math.sin(0.5 * S.phase);
    const layer = (w, t, n, l) => {
      if (w <= 0) return;
      hT = mix(hT, t, w);
      hN = mix(hN, n, w);
      hL = mix(hL, l, w);
    };
    const followNod = pdy >= 0 ? clamp(-0.04 + 0.26 * Math.tanh(0.56 * pdy), -0.04, 0.2) : clamp(-0.04 + 0.16 * Math.tanh(0.5 * pdy), -0.19, -0.04);
    layer(S.followAmt, 0.37 * S.dirX, followNod - 0.78 * spine, clamp(-0.085 * S.dirX, -0.085, 0.085));
    if (S.followAmt < 0.99 && peekDir) layer(0.85 * (1 - S.followAmt), 0.22 * peekDir + 0.04 * Math.sin(now / 2400), -0.06, -0.09 * peekDir + 0.03 * Math.sin(now / 3000));
    layer(S.aiWaitAmt, 0.1, -0.07, 0.11 + 0.05 * Math.sin(now / 360));
    layer(S.lookAmt, (S.lastPaw === 'L' ? -1 : 1) * 0.15 * (1 - 0.3 * S.typeAmt), -0.04 + 0.14 - 0.92 * spine, 0);
    layer(S.rhythmAmt, peekDir ? peekDir * (0.24 + 0.08 * beat) : 0.14 * rhythmSide, -0.07 + 0.09 * beat, -0.1 * peekDir + rhythmSide * (0.06 + 0.08 * beat));
    const petSide = Number(state.petSide) < 0 ? -1 : 1;
    layer(S.pet, -0.08 * petSide, -0.08, 0.13 * petSide + 0.05 * Math.sin(now / 300));
    layer(S.cheeky, 0.06, -0.02, 0.16);
    layer(S.aiCelAmt, 0, -0.07, 0.08 * Math.sin(now / 140));
    {
      const lw = smootherstep(0, 1, clamp(W.napRoll + W.knightLean + W.pillowRest + zenHead * W.zen, 0, 1)) * deny;
      const parts = [
        [W.napRoll, 0, -0.04 + 0.08 - 0.35 * spine, 0.32],
        [W.knightLean, -0.14, -0.04 + 0.05 - 0.35 * spine, -0.1],
        [W.pillowRest, 0.06, TORSO_TILT_X - 0.74, 0.28],
        [zenHead * W.zen, 0, -0.04 + 0.04 + zenNod - 0.35 * spine, 0],
      ];
      const sum = parts.reduce((a, p) => a + p[0], 0);
      if (sum > 1e-4 && lw > 0) {
        const t = parts.reduce((a, p) => a + p[0] * p[1], 0) / sum;
        const n = parts.reduce((a, p) => a + p[0] * p[2], 0) / sum;
        const l = parts.reduce((a, p) => a + p[0] * p[3], 0) / sum;
        layer(lw, t, n, l);
      }
    }
    {
      const amask = S.actW * (1 - sleepE) * (1 - S.grab) * (1 - S.cheer) * (1 - S.shield) * (1 - S.lookAmt) * (1 - S.pet);
      const au = S.actU;
      if (amask > 0 && S.actKind) {
        if (S.actKind === 'balance') layer(amask, hT, hN - 0.04, hL + 0.16 * Math.sin(3 * Math.PI * au));
        if (S.actKind === 'stretch') layer(amask, hT, -0.16, hL + 0.05 * Math.sin(2 * Math.PI * au));
        if (S.actKind === 'wave_hi') layer(amask, 0.08, hN, 0.13);
        if (S.actKind === 'swing') layer(amask, hT, hN + 0.04 * Math.abs(Math.sin(4 * Math.PI * au)), hL + 0.09 * Math.sin(4 * Math.PI * au));
        if (S.actKind === 'peek_mouse') layer(amask, -0.18, 0.2, 0.1);
      }
    }
    const loungeHeadW = smootherstep(0, 1, clamp(W.napRoll + W.knightLean + W.pillowRest + zenHead * W.zen, 0, 1));
    layer(sleepE * sleepFree * (1 - loungeHeadW), 0, 0.24, 0.09);
    if (peekAmt > 0.001) {
      const pw = peekAmt * (1 - sleepE) * (1 - S.shield) * (1 - S.grab) * (1 - S.cheer);
      layer(pw, ep.headTurn + (canFollow ? clamp(0.18 * Math.tanh(0.28 * pc.pdx), -0.18, 0.18) : 0), -0.04 + ep.headNod + (canFollow ? clamp(0.14 * Math.tanh(0.35 * pdy), -0.1, 0.14) : 0), ep.headTilt);
    }
    layer(S.shield, 0, 0.14, 0.04);
    hL += 0.05 * (Number(state.earKick) || 0);
    const hr = shielding ? 18 : 13.5;
    approach(S, 'turn', hT, hr, hr, 0.003);
    approach(S, 'nod', hN, hr, hr, 0.003);
    approach(S, 'tilt', hL, shielding ? 16 : 11.5, shielding ? 16 : 11.5, 0.003);
    const headDrop = (0.085 * S.typeAmt + 0.15 * W.pillowRest + 0.082 * S.shield) * ground;
    const headFwd = (0.06 * W.pillowRest + 0.05 * S.shield) * ground;
    headPivot.position.set(0, HEAD_AT[1] - TORSO_POS[1] - WAIST_PIVOT[1] - headDrop, HEAD_AT[2] - TORSO_POS[2] - WAIST_PIVOT[2] + headFwd);
    headPivot.rotation.set(S.nod - TORSO_TILT_X, S.turn, S.tilt, 'YXZ');

    // springs: ears and tangerine
    ears.forEach((e) => {
      let target = e.rest + (typing ? 0.05 * Math.sin(now / 110 + e.s) : 0) + (jumpH > 0.02 ? 0.08 * e.s : 0) - 0.3 * S.tilt - 0.2 * e.s * (S.nod + 0.04);
      dampSubsteps(e.roll, e.vel, target, 12, dt, springOut);
      [e.roll, e.vel] = springOut;
      if (Math.abs(e.vel) > 0.025 || Math.abs(e.roll - target) > 0.005) busyAnim = true;
      e.pivot.rotation.set(0.06, 0.4 * e.s, e.roll);
    });
    if (tangerine.visible) {
      const balanceW = S.actKind === 'balance' ? S.actW : 0;
      const rollT = -S.tilt * mix(0.45, 0.85, balanceW) + (typing ? 0.04 * Math.sin(now / 120) : 0);
      const pitchT = -0.32 * (S.nod + 0.04);
      const hT2 = 0.03 * jumpH + 0.14 * pat;
      dampSubsteps(tangSpring.roll, tangSpring.rollV, rollT, 10, dt, springOut);
      tangSpring.roll = springOut[0];
      tangSpring.rollV = springOut[1];
      dampSubsteps(tangSpring.pitch, tangSpring.pitchV, pitchT, 10, dt, springOut);
      tangSpring.pitch = springOut[0];
      tangSpring.pitchV = springOut[1];
      dampSubsteps(tangSpring.h, tangSpring.hV, hT2, 14, dt, springOut);
      tangSpring.h = springOut[0];
      tangSpring.hV = springOut[1];
      tangSpring.h = clamp(tangSpring.h, -0.008, 0.024);
      if (Math.abs(tangSpring.rollV) > 0.025 || Math.abs(tangSpring.pitchV) > 0.025 || Math.abs(tangSpring.hV) > 0.01 || Math.abs(tangSpring.roll - rollT) > 0.005 || Math.abs(tangSpring.pitch - pitchT) > 0.005) busyAnim = true;
      tangerine.position.set(0, CROWN + 0.05 + tangSpring.h, 0);
      tangerine.rotation.set(tangSpring.pitch, 0, tangSpring.roll);
    }
    // sparkles
    const spark = S.pet > 0.01 && sleep < 0.95;
    sparkle.visible = spark;
    leafSpark.visible = spark;
    if (spark) {
      const pulse = 0.5 + 0.5 * Math.sin(now / 290);
      sparkle.scale.setScalar(0.85 * (0.72 + 0.28 * Math.sin(now / 290)));
      sparkle.material.opacity = S.pet * (0.55 + 0.42 * pulse) * (1 - sleep);
      leafSpark.scale.set(0.78 * (0.72 + 0.28 * Math.cos(now / 330)), 0.39 * (0.72 + 0.28 * Math.cos(now / 330)), 1);
      leafSpark.material.opacity = S.pet * (0.45 + 0.42 * pulse) * (1 - sleep);
    }

    // eyes and mouth
    const drowsyT = clamp(0.96 * W.napRoll + 0.96 * W.pillowRest + zenHead * W.zen * zenLid, 0, 1) * deny;
    approach(S, 'drowsyLid', drowsyT, 10, 16);
    approach(S, 'coolZen', 0.78 * W.knightLean * deny, 10, 14);
    const blinkOk = !grabbed && !cheering && !cheeky && S.coolZen < 0.3 && S.drowsyLid < 0.3;
    const lidT = Math.max(sleep, S.shield, S.drowsyLid, blinkOk && d.blinkClosed ? 1 : 0);
    approach(S, 'lid', lidT, 22, 22, 0.006);
    approach(S, 'happy', petting ? 1 : 0, 18);
    approach(S, 'zen', S.coolZen * (1 - S.lid), 14);
    let gx = mix(clamp(S.ambGazeX, -0.15, 0.15), clamp(0.22 * S.dirX, -0.22, 0.22), S.followAmt);
    let gy = mix(clamp(S.ambGazeY, -0.08, 0.12), pdy >= 0 ? -0.11 * Math.tanh(0.72 * pdy) : 0.12 * Math.tanh(-0.65 * pdy), S.followAmt);
    const cz = S.coolZen * (1 - S.followAmt);
    gx = mix(gx, -0.12, cz);
    gy = mix(gy, -0.04, cz);
    gx = mix(gx, (S.lastPaw === 'L' ? -1 : 1) * 0.14, S.lookAmt);
    gy = mix(gy, -0.08, S.lookAmt);
    const pm = act('peek_mouse') * (1 - S.followAmt) * (1 - S.lookAmt) * (1 - sleepE);
    gx = mix(gx, -0.15, pm);
    gy = mix(gy, -0.09, pm);
    if (sleepE < 0.9 && peekAmt > 0.001) {
      const pw = peekAmt * (1 - sleepE);
      gx = mix(gx, clamp(ep.gazeX + 0.12 * Math.tanh(0.35 * pc.pdx), -0.22, 0.22), pw);
      gy = mix(gy, clamp(ep.gazeY - 0.12 * Math.tanh(0.5 * pdy), -0.24, 0.13), pw);
    }
    approach(S, 'gazeX', gx, 18, 18, 0.003);
    approach(S, 'gazeY', gy, 18, 18, 0.003);
    const shockOn = grabbed && !asleep && !shielding && !cheering;
    const laughOn = (cheering || petting || jumpH > 0.04) && !asleep && !shielding && !grabbed && !cheeky;
    approach(S, 'shock', shockOn ? 1 : 0, 20);
    approach(S, 'laugh', laughOn ? 1 : 0, 20);
    eyes.forEach((e) => {
      e.mat.uniforms.uLook.value.set(S.gazeX, S.gazeY);
      e.mat.uniforms.uLid.value = S.lid;
      e.mat.uniforms.uHappy.value = S.happy;
      e.mat.uniforms.uZen.value = S.zen;
      e.mat.uniforms.uShock.value = S.shock;
    });
    headMat.uniforms.uLaugh.value = S.laugh;
    headMat.uniforms.uShock.value = S.shock;
    headMat.uniforms.uCheeky.value = S.cheeky * (1 - S.laugh) * (1 - S.shock);
    headMat.uniforms.uShield.value = S.shield;
    const cover = smooth(0.01, 0.98, S.shield);
    bodyMat.uniforms.uTyping.value = S.typeAmt;
    bodyMat.uniforms.uCover.value = cover;
    handMat.uniforms.uCover.value = cover;

    // paws
    const reach = Math.max(
      mix(1.06, 1.1, S.typeAmt),
      mix(1.06, 1.12, S.mouseAmt),
      mix(1.06, Math.max(1.48, mix(1.06, 1.62, W.pillow)), loungeTotal),
      mix(1.06, 1.38, S.cheer),
      mix(1.06, 1.22, stretch),
      mix(1.06, 1.36, peekAmt),
    );
    upper.updateMatrixWorld(true);
    for (const paw of [paws.L, paws.R]) {
      const s = paw.s;
      const since = now - paw.tapAt;
      let wristT = 0;
      let rate = 14;
      let fixed = false;
      if (shown && paw.keyIndex >= 0 && since < RISE + FALL) {
        keyTargetUpper(paw, tmpTarget);
        if (since < RISE) {
          const uu = since / RISE;
          const e = uu * uu * (3 - 2 * uu);
          goal.copy(paw.from).lerp(tmpTarget, e);
          goal.y += 0.26 * Math.sin(Math.PI * uu);
          goal.x += 0.08 * s * Math.sin(Math.PI * uu);
          wristT = 0.26;
        } else {
          if (!paw.landed) {
            paw.landed = true;
            dipAt = now;
          }
          const uu = (since - RISE) / FALL;
          const e = uu * uu * (3 - 2 * uu);
          goal.copy(tmpTarget).lerp(v2.set(HOVER[0] * s, HOVER[1], HOVER[2]), 0.48 * e);
          wristT = -0.24;
        }
        paw.pos.copy(goal);
        fixed = true;
        busyAnim = true;
      } else if (shown && paw.keys.size && paw.keyIndex >= 0) {
        keyTargetUpper(paw, goal);
        goal.y = KEY_TOP + 0.03 + (goal.y - (KEY_TOP + 0.04));
        wristT = -0.24;
        rate = 24;
      } else if (shown) {
        const m = paw.side === 'L' ? S.mouseAmt : 0.45 * S.mouseAmt;
        const calm = (1 - m) * (1 - S.hoverAmt) * (1 - loungeTotal);
        goal.set(s * (DESK_IDLE[0] + (0.008 + 0.004 * breath) * calm), DESK_IDLE[1] + 0.014 * breath, DESK_IDLE[2] + 0.008 * breath * calm);
        if (paw.side === 'L' && S.mouseAmt > 0) {
          const g = computeCapybaraMouseGestureGoal({ dirX: S.dirX, dirY: S.dirY, mouseClickAmt: S.clickAmt, breath });
          goal.lerp(v2.set(g.x, g.y, g.z), S.mouseAmt);
          wristT = mix(wristT, g.wristPitch, S.mouseAmt);
        } else if (paw.side === 'R' && S.mouseAmt > 0) {
          goal.z += 0.03 * S.mouseAmt;
        }
        const hw = paw.side === 'L' ? S.hoverAmt * (1 - S.mouseAmt) : S.hoverAmt;
        if (hw > 0) {
          const other = paws[paw.side === 'L' ? 'R' : 'L'];
          const otherStriking = now - other.tapAt < RISE + FALL;
          goal.lerp(v2.set(s * (HOVER[0] + (otherStriking ? 0.08 : 0)), HOVER[1] + (otherStriking ? 0.14 : 0), HOVER[2]), hw);
          wristT = mix(wristT, 0.2, hw);
        }
        const aw = S.actW * (1 - S.mouseAmt) * (1 - S.hoverAmt);
        if (aw > 0 && S.actKind) {
          const au = S.actU;
          if (S.actKind === 'swing') {
            const ww = Math.sin(4 * Math.PI * au + (paw.side === 'L' ? 0 : Math.PI));
            v2.set(s * (0.7 + 0.05 * Math.abs(ww)), 0.66 + 0.14 * Math.max(0, ww), 0.28 + 0.16 * ww);
          } else if (S.actKind === 'balance') v2.set(0.82 * s, 0.78 + 0.07 * Math.sin(3 * Math.PI * au + s), 0.2);
          else if (S.actKind === 'wave_hi') v2.copy(paw.side === 'R' ? v3.set(0.76 + 0.1 * Math.sin(6 * Math.PI * au), 1.36 + 0.04 * Math.cos(6 * Math.PI * au), 0.22) : v3.set(-0.68, 0.64, 0.28));
          else if (S.actKind === 'stretch') v2.set(0.84 * s, 1.48, 0.22);
          else if (S.actKind === 'peek_mouse') v2.copy(paw.side === 'L' ? v3.set(-0.72, 0.66 + 0.04 * Math.sin(5 * Math.PI * au), 0.4) : v3.set(DESK_IDLE[0], DESK_IDLE[1], DESK_IDLE[2]));
          goal.lerp(v2, aw);
        }
        if (loungeTotal > 0.001) {
          const parts = [
            [W.nap - W.napRoll, s * 0.52, 0.56, 0.42],
            [W.napRoll, ...(paw.side === 'L' ? [-0.14, 0.66, 0.48] : [0.62, 1.24, 0.18])],
            [W.knight - W.knightLean, ...(paw.side === 'L' ? [-0.46, 0.64, 0.34] : [0.84, 1.18, 0.3])],
            [W.knightLean, ...(paw.side === 'L' ? [-0.46, 0.64, 0.34] : [0.82, 1.46, 0.14])],
            [W.pillow, ...(paw.side === 'L' ? [-0.18, 0.48, 0.72] : [0.22, 0.46, 0.68])],
            [W.zen, 0.28 * s, 0.58, 0.54],
          ];
          const sum = parts.reduce((a, p) => a + Math.max(0, p[0]), 0);
          if (sum > 1e-4) {
            v2.set(0, 0, 0);
            for (const p of parts) v2.add(v3.set(p[1], p[2] + 0.01 * breath, p[3]).multiplyScalar(Math.max(0, p[0]) / sum));
            goal.lerp(v2, loungeTotal);
          }
        }
      } else {
        goal.set(s * REST[0], REST[1] + 0.014 * breath + 0.065 * beat, REST[2] + 0.05 * S.rhythmAmt);
        if (peekAmt > 0.001) {
          ep.getPawTarget(paw.side, upper, v3.set(s * 0.52, 1.0, 0.1), v2, 0.78);
          goal.lerp(v2, peekAmt);
        }
      }
      if (!fixed) {
        if (paw.side === 'R' && S.waveAmt > 0.001) goal.lerp(v2.set(0.86 + 0.12 * Math.sin(now / 72), 1.56 + 0.06 * Math.cos(now / 72), 0.16), S.waveAmt);
        if (S.cheer > 0.001) goal.lerp(paw.side === 'L' ? v2.set(-0.82, 1.93 + 0.04 * Math.sin(now / 78 - 1), 0.12) : v2.set(0.84, 1.88 + 0.04 * Math.sin(now / 78 + 1), 0.12), S.cheer);
        if (S.grab > 0.001) goal.lerp(v2.set(s * 0.84, 0.72 + 0.03 * Math.sin(now / 120 + (paw.side === 'L' ? 0 : 1.6)), 0.1), S.grab);
        const fast = S.hoverAmt > 0.05 || S.cheer > 0.05 || S.grab > 0.05 || S.waveAmt > 0.05 || (paw.side === 'L' && S.mouseAmt > 0.05);
        rate = Math.max(rate, fast ? 18 : 14);
        const dist = paw.pos.distanceTo(goal);
        paw.pos.lerp(goal, 1 - Math.exp(-dt * rate));
        if (dist > 0.008) moving = true;
      }
      paw.wrist += (wristT * (1 - cover) - paw.wrist) * (1 - Math.exp(-dt * 20));
    }

    // arm skinning pose (in the waist group's space)
    waist.updateMatrixWorld(true);
    for (const paw of [paws.L, paws.R]) {
      const s = paw.s;
      const U = paw.side === 'L' ? armUL : armUR;
      const bindDir = paw.side === 'L' ? bindDirL : bindDirR;
      // shoulder pivot in waist space
      const bx = s * geo.BIND_SHOULDER[0] - WAIST_PIVOT[0];
      const by = geo.BIND_SHOULDER[1] - WAIST_PIVOT[1];
      const bz = geo.BIND_SHOULDER[2] - WAIST_PIVOT[2];
      v1.set(bx, by, bz);
      const tw = S.typeAmt * (1 - S.cheer);
      v1.lerp(v2.set(s * 0.5 - WAIST_PIVOT[0], 0.2 - WAIST_PIVOT[1], 0.09 - WAIST_PIVOT[2]), tw);
      v1.lerp(v2.set(s * 0.52 - WAIST_PIVOT[0], 0.36 - WAIST_PIVOT[1], 0.01 - WAIST_PIVOT[2]), S.cheer);
      if (!shown) {
        v1.y -= 0.14 * peekAmt;
        v1.z += 0.12 * peekAmt;
      }
      // target: the paw (upper space)
      v2.copy(paw.pos);
      upper.localToWorld(v2);
      waist.worldToLocal(v2);
      const dirv = v3.copy(v2).sub(v1);
      const dist = dirv.length();
      dirv.normalize();
      q1.setFromUnitVectors(bindDir, dirv);
      const stretchA = Math.max(0.84, (dist - 0.132) / 0.34);
      const sy = mix(Math.min(stretchA, reach), stretchA, smooth(0, 0.25, cover));
      const sx = (1 + 0.12 * S.grab * (1 - S.cheer) + 0.08 * cover) * mix(1, 1.1, smooth(1.02, 1.32, sy));
      U.q.value.set(q1.x, q1.y, q1.z, q1.w);
      U.pivot.value.set(v1.x + WAIST_PIVOT[0], v1.y + WAIST_PIVOT[1], v1.z + WAIST_PIVOT[2]);
      U.scale.value.set(sx, sy);
      const bendT = v2.set(s * mix(mix(0.008, 0.016, S.typeAmt), 0.032, S.cheer), mix(mix(0.002, 0.006, S.typeAmt), -0.02, S.cheer), mix(mix(0.002, -0.004, S.typeAmt), 0.012, S.cheer));
      if (paw.side === 'L') bendT.add(v3.set(-0.01, 0.016, 0.01).multiplyScalar(S.mouseAmt));
      bendT.multiplyScalar((1 - cover) * (1 - loungeTotal) * (1 - peekAmt) * (1 - S.grab));
      paw.bend.lerp(bendT, 1 - Math.exp(-dt * 14));
      U.bend.value.copy(paw.bend);
      // hand at the wrist
      const hand = hands[paw.side === 'L' ? 0 : 1];
      const wristPos = v2.copy(bindDir).multiplyScalar(geo.BIND_ARM_SEG * sy).applyQuaternion(q1).add(v1);
      hand.position.copy(wristPos);
      q2.setFromUnitVectors(Y_AXIS, dirv);
      hand.quaternion.copy(q2);
      hand.rotateX(paw.wrist * (paw.side === 'L' ? 1 : -1));
      const hit = armHits[paw.side === 'L' ? 0 : 1];
      hit.position.copy(v1).addScaledVector(dirv, 0.27);
      hit.quaternion.copy(q2);
      if (cover > 0.001) {
        // Cover path in waist space: from the bind shoulder over the cheek to a wrist point one
        // hand length short of the point over the eye; the hand locks to the curve's end.
        const eye = eyes[paw.side === 'L' ? 0 : 1].mesh;
        eye.getWorldPosition(v3);
        head.worldToLocal(v3);
        v3.set(v3.x - 0.006 * s, v3.y + 0.09, 0.68 + 0.16);
        head.localToWorld(v3);
        waist.worldToLocal(v3);
        const c = U.cov.value;
        c[0].set(s * geo.BIND_SHOULDER[0], geo.BIND_SHOULDER[1], geo.BIND_SHOULDER[2]);
        c[1].set(0.6 * s, 0.26, 0.44);
        c[2].set(0.49 * s, 0.58, 0.86);
        const endDir = v2.copy(v3).sub(v1.set(c[2].x - WAIST_PIVOT[0], c[2].y - WAIST_PIVOT[1], c[2].z - WAIST_PIVOT[2])).normalize();
        const wrist = v1.copy(v3).addScaledVector(endDir, -0.138);
        c[3].set(wrist.x + WAIST_PIVOT[0], wrist.y + WAIST_PIVOT[1], wrist.z + WAIST_PIVOT[2]);
        if (paw.side === 'L') coverArmLength = evalCubicArcLength(c[0], c[1], c[2], c[3], 32) + CAPY_DESK_LAYOUT.palmCenterOffset;
        hand.position.lerp(wrist, cover);
        q2.setFromUnitVectors(Y_AXIS, endDir);
        hand.quaternion.slerp(q2, cover);
      }
    }

    // sleep effects
    const blocked = grabbed || cheering || shielding || petting || typing || mousing || peekAmt > 0.12;
    const zenZ = u > 0.7 && u < 0.8 ? 0.25 : 1;
    const zT = blocked ? 0 : Math.max(smooth(0.45, 0.92, sleep), clamp(W.napRoll + W.pillowRest + W.zen * zenZ, 0, 1)) * (kind === 'keyboard_knight' ? 0 : 1);
    approach(S, 'zzz', zT, 4.5, 16, 0.01);
    approach(S, 'snore', zT, 4.5, 16, 0.01);
    if (S.zzz < 0.005 && zT === 0) S.zzz = 0;
    const pulse = 0.54 + 0.46 * Math.sin(S.phase - 0.55);
    snore.visible = S.snore > 0.02;
    if (snore.visible) {
      const sc = (0.4 + 0.66 * pulse) * S.snore;
      snore.scale.set(sc * 1.08, sc * 0.96, sc * 1.08);
      snoreMat.uniforms.uAmount.value = Math.min(S.snore * (0.72 + 0.24 * pulse), 0.94);
    }
    const kl = W.knightLean;
    head.getWorldPosition(v1);
    const ax = clamp(v1.x + mix(0.46, -0.12, kl), -1.5, 1.48);
    const ay = clamp(v1.y + mix(0.42, 0.64, kl), 0.75, 2.34);
    const az = clamp(v1.z + 0.3, -0.2, 0.9);
    const drift = mix(0.62, -0.16, kl);
    zSprites.forEach((sp, i) => {
      const p = (((now * 0.00038 + i / 3) % 1) + 1) % 1;
      const op = smooth(0, 0.18, p) * (1 - smooth(0.68, 1, p)) * S.zzz;
      sp.visible = op > 0.01;
      if (!sp.visible) return;
      sp.material.opacity = op;
      const sc = mix(0.19, 0.42, smooth(0, 0.58, p)) * (1 - 0.16 * smooth(0.76, 1, p));
      sp.scale.set(sc, sc, 1);
      sp.position.set(ax + mix(0.1, -0.06, kl) + p * drift + 0.08 * Math.sin(2 * Math.PI * p + 1.7 * i), ay + 0.78 * p, az + 0.14 * p);
      sp.material.rotation = 0.16 * Math.sin(2 * Math.PI * p + 1.4 * i) - 0.06;
    });
    dreams.forEach((sp, i) => {
      const p = (((now * 0.00046 + 0.5 * i + 0.22) % 1) + 1) % 1;
      const op = smooth(0, 0.16, p) * (1 - smooth(0.66, 1, p)) * S.zzz * 0.88;
      sp.visible = op > 0.01;
      if (!sp.visible) return;
      sp.material.opacity = op;
      const sc = mix(0.12, 0.25, p);
      sp.scale.set(sc, sc, 1);
      sp.position.set(ax + (i === 0 ? 0.02 : 0.24 * (1 - kl)) + 0.72 * p * drift + 0.06 * Math.cos(2 * Math.PI * p + i), ay - 0.08 + 0.72 * p, az + 0.12 + 0.12 * p);
    });

    // lounge hit shape
    updateHitShape(now, shown, loungeTotal, peekAmt, knightE);

    const sleepMoving = sleep > 0.005 && sleep < 0.995;
    const peekMoving = peekAmt > 0.005 && peekAmt < 0.995;
    const zenJolt = S.zenSit > 0.5 && u > 0.68 && u < 0.88;
    // Idle animations (blinks, glances, idle acts, lounges, ear flicks) ask for no more than the
    // page's resting rate: the full rate only while the pet answers the user or a state of the
    // page, and while it settles within ANSWER_MS of the user's last key, click, pointer or poke.
    const lastTouch = Math.max(lastKeyAt, S.clickAt, pokedAt, finite(state.lastMouse) ? state.lastMouse : -1e9);
    const answering =
      now - lastTouch < ANSWER_MS || typing || mousing || grabbed || petting || shielding || cheering || aiWaiting || peekDir !== 0 || rhythmActive || jumping;
    animating = sleepMoving || peekMoving || S.clickAmt > 0.01 || (answering && (moving || busyAnim || zenJolt || Boolean(d.actKind)));

    theme.update(now / 1000);
    reveal.apply(shown, dt);
    stageView(camera, true);
    renderer.render(scene, camera);
    stageView(camera, false);
    reveal.restore();
    badgeLayer.draw(state.keyBadge);
  }

  function updateHitShape(now, shown, loungeTotal, peekAmt, knightE) {
    const active = loungeTotal > 0.05 && shown && peekAmt < 0.1;
    if (!active) {
      if (!hitIsDefault) {
        engine.hit = DEFAULT_HIT;
        engine.hitVersion += 1;
        hitIsDefault = true;
        hitPoseKey = '';
      }
      return;
    }
    const key = [pet.position.x, pet.position.y, pet.rotation.z, knightE].map((v) => Math.round(v * 40)).join(',');
    if (key === hitPoseKey || now - hitSentAt < 220) return;
    hitPoseKey = key;
    hitSentAt = now;
    scene.updateMatrixWorld(true);
    const pts = [];
    const toStage = (wp) => {
      ndc.copy(wp).project(camera);
      pts.push([(ndc.x + 1) * 280, (1 - ndc.y) * 260]);
    };
    head.getWorldPosition(v1);
    toStage(v1);
    toStage(head.localToWorld(v1.set(-0.68, 0.25, 0)));
    toStage(head.localToWorld(v1.set(0.68, 0.48, 0)));
    torso.getWorldPosition(v1);
    toStage(v1);
    toStage(torso.localToWorld(v1.set(-0.52, -0.58, 0)));
    toStage(torso.localToWorld(v1.set(0.52, -0.58, 0)));
    const xs = pts.map((p) => p[0]);
    const ys = pts.map((p) => p[1]);
    const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    const ellipse = [
      clamp((x0 + x1) / 2, 40, 520),
      clamp((y0 + y1) / 2, 40, 480),
      clamp((x1 - x0) / 2 + 48, 95, 250),
      clamp((y1 - y0) / 2 + 44, 95, 230),
    ].map((v) => Math.round(v));
    const rects = [[38, 362, 536, 502]];
    if (knightE > 0.25) {
      board.updateMatrixWorld(true);
      const bx = [];
      const by = [];
      for (const c of boardCorners) {
        ndc.copy(c).applyMatrix4(board.matrixWorld).project(camera);
        bx.push((ndc.x + 1) * 280);
        by.push((1 - ndc.y) * 260);
      }
      rects.push([
        Math.round(clamp(Math.min(...bx) - 10, 0, 560)),
        Math.round(clamp(Math.min(...by) - 10, 0, 520)),
        Math.round(clamp(Math.max(...bx) + 10, 0, 560)),
        Math.round(clamp(Math.max(...by) + 10, 0, 520)),
      ]);
    }
    engine.hit = { ellipses: [ellipse], rects };
    engine.hitVersion += 1;
    hitIsDefault = false;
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

  const headMeshes = [head, ...eyes.map((e) => e.mesh), ...ears.map((e) => e.mesh), tangMesh, stemMesh];
  const bodyMeshes = [body, ...legs.map((l) => l.mesh), ...hands, ...armHits];
  const deskMeshes = [];
  board.traverse((o) => o.isMesh && deskMeshes.push(o));
  mouse.traverse((o) => o.isMesh && deskMeshes.push(o));

  const isShown = (o) => {
    for (let p = o; p; p = p.parent) if (!p.visible && !armHits.includes(p)) return false;
    return true;
  };

  const picker = createPicker(scene, camera, cssSize);
  engine.hitTest = (x, y) => {
    if (disposed) return null;
    picker.aim(x, y);
    const crosses = (list) => picker.hits(list.filter(isShown), { shownOnly: false }).length > 0;
    if (crosses(headMeshes)) {
      head.getWorldPosition(v1);
      const c = project(v1);
      return { part: 'head', side: x < c.x ? -1 : 1 };
    }
    if (crosses(bodyMeshes)) return { part: 'body', side: 0 };
    if (board.visible && crosses(deskMeshes)) return { part: 'desk', side: 0 };
    return null;
  };

  engine.headPoint = () => {
    if (disposed) return { x: 0, y: 0 };
    scene.updateMatrixWorld(true);
    return project(head.localToWorld(v1.set(0, CROWN + 0.28, 0)));
  };
  engine.pawPoint = (side) => {
    if (disposed || (side !== 'L' && side !== 'R')) return null;
    scene.updateMatrixWorld(true);
    return project(hands[side === 'L' ? 0 : 1].localToWorld(v1.set(0, CAPY_DESK_LAYOUT.palmCenterOffset, 0)));
  };
  engine.setTheme = (raw) => (disposed ? null : theme.apply(raw));
  engine.getTheme = () => theme.get();
  engine.stats = () => ({
    id: 'capybara',
    tier: engine.tier,
    dpr: renderer.getPixelRatio(),
    drawCalls: renderer.info.render.calls,
    triangles: renderer.info.render.triangles,
    textures: renderer.info.memory.textures,
    geometries: renderer.info.memory.geometries,
  });
  // Pacing state for diagnostics.
  engine.debugState = () => ({ director: lastDirector, lounge: { ...S }, hit: engine.hit, hitVersion: engine.hitVersion, coverArmLength });
  engine.dispose = () => {
    if (disposed) return;
    disposed = true;
    disposeEngine({ scene, renderer, controllers: [badgeLayer, theme], textures: [atlas, zTex, dreamTex] });
  };

  engine.resize();
  return engine;
}
