// The custom character engine: a user-made pet assembled at run time from its blueprint (body
// archetype, head, parts, blocks) out of toy-like primitives with an ink outline, sitting behind
// the desk keyboard and mouse. The only engine that swaps its character in place (`setBlueprint`).

import * as THREE from '../vendor/three.module.js';
import { chooseTier, createEngineRenderer, clamp, mix, reversedWinding, smooth, createPicker, createAiCues, canvasCssSize, keepCanvasFitted } from './engine-kit.js';
import { createKeyBadgeLayer } from './key-badge-layer.js';
import {
  createDesignerMouse3D,
  createEdgePeekController,
  createIpVfxController,
  createKeyboardReveal,
  createThemeController,
  deriveCoverInkColor,
  deriveVfxPalette,
  smootherstep,
  stageView,
  syncWebGLViewSize,
  themeKit,
} from './controllers.js';
import { ACCENT_LABELS, MOD_LABELS, createDesk } from './desk-kit.js';
import { normalizePetBlueprint, petToThemeExtract } from './pet-blueprint.js';
import { HEART_OUTLINE, catalogueParts, pearPull } from './custom-part-catalogue.js';

export const DEFAULT_KB = Object.freeze({ board: '#233963', deck: '#335087', key: '#f7f8fc', mod: '#c8defa', accent: '#ffdd57', hit: '#7ce3ff' });
export const CUSTOM_ACTS = Object.freeze({ happy_sway: 5800, pillow_doze: 9400 });
const JUMP_LIFT = 0.4; // how high the pet jumps
const HIT = Object.freeze({ ellipses: [[276, 214, 118, 198]], rects: [[40, 368, 536, 500]] });

const UNIT = 0.214;
const Z0 = 0.48;
const DESK_DX = 0.3;
const KEY_TOP = 0.11;
const PET_SCALE = 1.06;
const PET_Z = -0.62;
const RISE = 34;
const FALL = 48;
const STRIKE = RISE + FALL;

// Paw rig points in the upper body's space, for the "R" paw (the "L" paw mirrors x).
const REST = [0.26, 0.14, 0.8];
const HOVER = [0.46, 1.06, 0.9];
const SHOULDER = [0.44, 1.44, 0.22];
const DESK_SHOULDER = [0.48, 1.18, 0.26];

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const FINISH = {
  glossy: { hi: 0.56, spec: 0.42, rim: 0.24, floor: 0.18 },
  matte: { hi: 0.12, spec: 0.04, rim: 0.14, floor: 0.26 },
  vinyl: { hi: 0.28, spec: 0.15, rim: 0.16, floor: 0.18 },
};

// The toy-like surface and, with uOutline set, the arms' shared outline (a flat uColor; in cover
// mode the shell hugs the arm and comes towards the viewer): one program for both.
const SURFACE_VERT = /* glsl */ `
uniform float uOutline;
uniform float uCover;
varying vec3 vN;
varying vec3 vV;
void main() {
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vec3 n = normalize(normalMatrix * normal);
  vN = n;
  if (uOutline > 0.5) {
    mv.xyz += n * 0.028 * uCover;
    mv.xyz += normalize(-mv.xyz) * 0.045 * uCover;
    vV = vec3(0.0);
  } else {
    vV = normalize(-mv.xyz);
  }
  gl_Position = projectionMatrix * mv;
}
`;
const SURFACE_FRAG = /* glsl */ `
uniform float uOutline;
uniform vec3 uColor;
uniform vec3 uBase;
uniform vec3 uShade;
uniform vec3 uHi;
uniform float uSpec;
uniform float uRim;
uniform float uFloor;
uniform vec3 uLight;
varying vec3 vN;
varying vec3 vV;
void main() {
  if (uOutline > 0.5) {
    gl_FragColor = vec4(uColor, 1.0);
  } else {
    vec3 n = normalize(vN);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(vV);
    vec3 l = normalize(uLight);
    float band = smoothstep(-0.38, 0.28, dot(n, l));
    vec3 c = mix(uShade, uBase, band * (1.0 - uFloor) + uFloor);
    vec3 h = normalize(l + v);
    c = mix(c, uHi, smoothstep(0.76, 0.96, max(dot(n, h), 0.0)) * uSpec);
    float rim = pow(1.0 - max(dot(n, v), 0.0), 2.8) * smoothstep(-0.15, 0.65, n.y);
    c = mix(c, uHi, rim * uRim);
    gl_FragColor = vec4(c, 1.0);
  }
  #include <colorspace_fragment>
}
`;

const LIGHT = new THREE.Vector3(0.24, 0.74, 0.63).normalize();
const WARM = new THREE.Color('#fffaf2');

function stencilWrite(mat, ref) {
  if (!(ref > 0)) return mat;
  mat.stencilWrite = true;
  mat.stencilRef = ref;
  mat.stencilFunc = THREE.AlwaysStencilFunc;
  mat.stencilZPass = THREE.ReplaceStencilOp;
  return mat;
}

// The toy-like surface: two tone bands, a soft highlight and a rim light; "flat" is unlit.
export function createSurfaceMat(colour, finish = 'vinyl', stencilRef = 0) {
  const base = new THREE.Color(colour);
  if (finish === 'flat') return stencilWrite(new THREE.MeshBasicMaterial({ color: base }), stencilRef);
  const f = FINISH[finish] || FINISH.vinyl;
  const hsl = {};
  base.getHSL(hsl, THREE.SRGBColorSpace);
  const l = hsl.l < 0.14 ? Math.max(0.02, 0.68 * hsl.l) : Math.max(0.04, hsl.l - (finish === 'matte' ? 0.11 : 0.14));
  const shade = new THREE.Color().setHSL(hsl.h, Math.min(1, 1.12 * hsl.s + 0.03), l, THREE.SRGBColorSpace);
  const hi = base.clone().lerp(WARM, f.hi);
  const mat = new THREE.ShaderMaterial({
    vertexShader: SURFACE_VERT,
    fragmentShader: SURFACE_FRAG,
    uniforms: {
      uOutline: { value: 0 },
      uBase: { value: base },
      uShade: { value: shade },
      uHi: { value: hi },
      uSpec: { value: f.spec },
      uRim: { value: f.rim },
      uFloor: { value: f.floor },
      uLight: { value: LIGHT },
    },
  });
  return stencilWrite(mat, stencilRef);
}

function heartGeometry(k, low) {
  const { start, curves } = HEART_OUTLINE;
  const s = new THREE.Shape();
  s.moveTo(start[0] * k, start[1] * k);
  for (const [a, b, c] of curves) s.bezierCurveTo(a[0] * k, a[1] * k, b[0] * k, b[1] * k, c[0] * k, c[1] * k);
  const g = new THREE.ExtrudeGeometry(s, {
    depth: 0.24 * k,
    bevelEnabled: true,
    bevelThickness: 0.08 * k,
    bevelSize: 0.06 * k,
    bevelSegments: low ? 2 : 4,
    curveSegments: low ? 7 : 14,
  });
  g.center();
  return g;
}

function pearGeometry(low) {
  const g = new THREE.SphereGeometry(1, low ? 24 : 36, low ? 18 : 26);
  const p = g.attributes.position;
  for (let i = 0; i < p.count; i++) {
    const [fx, fz] = pearPull(p.getY(i));
    p.setXYZ(i, p.getX(i) * fx, p.getY(i), p.getZ(i) * fz);
  }
  g.computeVertexNormals();
  return g;
}

// One geometry per shape record (segment counts halved in the low tier).
export function shapeGeometry(shape, low = false) {
  const [kind, a, b, c, d, e, f, g] = shape;
  const seg = (n) => Math.max(3, Math.round(low ? n / 2 : n));
  switch (kind) {
    case 'sphere':
      return new THREE.SphereGeometry(a, seg(b || 24), seg(c || 18));
    case 'dome':
      return new THREE.SphereGeometry(a, seg(28), seg(14), 0, Math.PI * 2, 0, b);
    case 'box':
      return new THREE.BoxGeometry(a, b, c);
    case 'cone':
      return new THREE.ConeGeometry(a, b, c || seg(20));
    case 'cyl':
      return new THREE.CylinderGeometry(a, b, c, d || seg(24), 1, !!e, f ?? 0, g ?? Math.PI * 2);
    case 'capsule':
      return new THREE.CapsuleGeometry(a, b, seg(6), seg(14));
    case 'torus':
      return new THREE.TorusGeometry(a, b, c || seg(10), d || seg(32), e ?? Math.PI * 2);
    case 'tube': {
      const curve = new THREE.CatmullRomCurve3(a.map((v) => new THREE.Vector3(...v)), false, 'catmullrom', 0.5);
      const geo = new THREE.TubeGeometry(curve, b, c, seg(10), false);
      geo.computeBoundingBox();
      const centre = geo.boundingBox.getCenter(new THREE.Vector3());
      geo.translate(-centre.x, -centre.y, -centre.z);
      geo.userData.offset = centre;
      return geo;
    }
    case 'octa':
      return new THREE.OctahedronGeometry(a, 0);
    case 'heart':
      return heartGeometry(a, low);
    case 'pear':
      return pearGeometry(low);
    case 'disc':
      return new THREE.CircleGeometry(a, b || seg(28));
    case 'rect':
      return new THREE.PlaneGeometry(a, b);
    default:
      return new THREE.SphereGeometry(0.1, 8, 6);
  }
}

function setTransform(o, rec) {
  if (rec.pos) o.position.set(rec.pos[0], rec.pos[1], rec.pos[2]);
  if (rec.rot) o.rotation.set(rec.rot[0], rec.rot[1], rec.rot[2]);
  if (rec.scale) o.scale.set(rec.scale[0], rec.scale[1], rec.scale[2]);
}

// Builds the meshes of a character from a normalised blueprint: the catalogue's part tree
// turned into three.js objects, with the materials of the blueprint's colours and finish. Every
// geometry and material made is listed in `owned` so that a rebuild can free them.
export function buildCharacterParts(bp, { low = false } = {}) {
  const owned = { geometries: new Set(), materials: new Set() };
  const tree = catalogueParts(bp);
  const c = bp.colors;
  const p = bp.parts;
  const finish = p.finish;
  const named = { accent: c.accent, facewear: p.facewearColor, accessory: p.accessoryColor, outfit: p.outfitColor };
  const own = (m) => {
    owned.materials.add(m);
    return m;
  };
  const surface = (col) => own(createSurfaceMat(col, finish));
  const unlit = (col) => own(new THREE.MeshBasicMaterial({ color: col }));
  const mats = {
    P: surface(c.primary),
    S: surface(c.secondary),
    A: surface(c.accent),
    D: surface(c.outline),
    DF: unlit(c.outline),
    E: unlit(c.eye),
    C: unlit(c.cheek),
    AC: surface(p.accessoryColor),
    OC: surface(p.outfitColor),
    FW: surface(p.facewearColor),
    W: surface('#ffffff'),
    G: surface('#fbbf24'),
  };
  const outline = own(new THREE.MeshBasicMaterial({ color: c.outline, side: THREE.BackSide }));
  const special = new Map();
  const material = (key) => {
    if (typeof key === 'string') return mats[key] || mats.P;
    const id = JSON.stringify(key);
    if (special.has(id)) return special.get(id);
    let m;
    if (key.unlit) {
      m = new THREE.MeshBasicMaterial({ color: named[key.unlit] || key.unlit });
      if (key.opacity !== undefined) Object.assign(m, { transparent: true, opacity: key.opacity, depthWrite: false });
      if (key.double) m.side = THREE.DoubleSide;
    } else {
      m = createSurfaceMat(named[key.surface] || key.surface, finish);
      if (key.double) m.side = THREE.DoubleSide;
    }
    own(m);
    special.set(id, m);
    return m;
  };
  const geos = new Map();
  const geometry = (shape) => {
    const id = JSON.stringify(shape);
    if (!geos.has(id)) {
      const g = shapeGeometry(shape, low);
      owned.geometries.add(g);
      geos.set(id, g);
    }
    return geos.get(id);
  };
  const roles = [];
  function make(list, parent, hits) {
    for (const rec of list) {
      if (rec.group) {
        const g = new THREE.Group();
        setTransform(g, rec);
        g.userData = { role: rec.role || null, side: rec.side || 0, alwaysShut: !!rec.alwaysShut };
        parent.add(g);
        if (rec.role) roles.push(g);
        make(rec.children, g, hits);
        continue;
      }
      const geo = geometry(rec.shape);
      const mesh = new THREE.Mesh(geo, material(rec.mat));
      setTransform(mesh, rec);
      if (geo.userData.offset) mesh.position.add(geo.userData.offset);
      mesh.userData = { role: rec.role || null };
      if (rec.role) roles.push(mesh);
      if (rec.outline) {
        const shell = new THREE.Mesh(geo, outline);
        shell.scale.setScalar(rec.outline);
        mesh.add(shell);
      }
      if (rec.hit && hits) hits.push(mesh);
      parent.add(mesh);
    }
  }
  const groups = {};
  const headHits = [];
  const bodyHits = [];
  for (const [name, hits] of [
    ['torso', bodyHits], ['headParts', headHits], ['ears', headHits], ['face', null], ['tail', bodyHits],
    ['outfit', null], ['headExtra', null], ['headBlocks', headHits], ['bodyBlocks', bodyHits],
  ]) {
    groups[name] = new THREE.Group();
    make(tree[name], groups[name], hits);
  }
  return { dims: tree.dims, groups, roles, headHits, bodyHits, owned, mats };
}

export function createCustomLive(canvas, blueprint) {
  const { tier } = chooseTier();
  const low = tier === 'low';
  const renderer = createEngineRenderer(canvas, { low, name: 'live3d-custom' });
  if (!renderer) return null;
  const badgeLayer = createKeyBadgeLayer(renderer, 'custom');
  let maxDpr = low ? 1 : 2;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 4.68, 8.6);
  camera.lookAt(0, 1.4, 0);
  camera.updateMatrixWorld();
  const stage = new THREE.Group();
  scene.add(stage);

  // ---- desk ---------------------------------------------------------------------------------
  // The board group stands at the board's centre, so that the keyboard pops in about it. The mouse
  // is made for each blueprint (its colours follow the keyboard's).
  const desk = createDesk({
    unit: UNIT,
    z0: Z0,
    deskDx: DESK_DX,
    low,
    slabs: [
      { grow: 0.06, r: 0.14, h: 0.045, y: -0.02, color: DEFAULT_KB.board },
      { grow: 0, r: 0.12, h: 0.07, color: DEFAULT_KB.deck },
    ],
    capColor: (k) => DEFAULT_KB[k.cls],
    cap: { inset: 0.028, r: 0.04, h: 0.09, y: 0.02 },
    sink: 0.035,
    hit: DEFAULT_KB.hit,
    legends: {
      ink: '#243046',
      cellY: 72 / 128,
      shortFont: (cell) => `700 ${(64 * cell) / 128}px sans-serif`,
      longFont: (cell) => `600 ${(36 * cell) / 128}px sans-serif`,
      y: 0.02 + 0.094,
      face: (k) => [Math.min(k.w * UNIT - 0.05, 0.46), UNIT - 0.05],
    },
  });
  const { board, keys, caps, chooser, hitColor, mouseAt } = desk;
  const [deckSlab, baseSlab] = desk.slabs;
  const setCapLit = desk.setLit;
  board.name = 'keyboard';
  stage.add(board);
  const mouse = new THREE.Group();
  mouse.position.copy(mouseAt);
  stage.add(mouse);
  let mouse3d = null;

  // ---- character frame ---------------------------------------------------------------------
  const pet = new THREE.Group();
  pet.position.set(0, 0, PET_Z);
  pet.scale.setScalar(PET_SCALE);
  stage.add(pet);
  const upper = new THREE.Group();
  pet.add(upper);
  const torso = new THREE.Group();
  const outfitGroup = new THREE.Group();
  const tailGroup = new THREE.Group();
  const bodyBlockGroup = new THREE.Group();
  const head = new THREE.Group();
  const limbs = new THREE.Group();
  upper.add(torso, outfitGroup, tailGroup, bodyBlockGroup, head, limbs);
  const headParts = new THREE.Group();
  const earGroup = new THREE.Group();
  const faceGroup = new THREE.Group();
  const headExtra = new THREE.Group();
  const headBlockGroup = new THREE.Group();
  head.add(headParts, earGroup, faceGroup, headExtra, headBlockGroup);
  const pawGroups = { L: new THREE.Group(), R: new THREE.Group() };
  limbs.add(pawGroups.L, pawGroups.R);
  const partGroups = [torso, outfitGroup, tailGroup, bodyBlockGroup, headParts, earGroup, faceGroup, headExtra, headBlockGroup, pawGroups.L, pawGroups.R];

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
    upperGripY: 1.4,
    lowerGripY: 0.88,
    gripInsetUpper: 0.12,
    gripInsetLower: 0.24,
    gripFwdZ: 0.82,
    lowerFwdZ: 0.88,
    waveOutX: 1.4,
    waveY: 1.72,
    waveZ: 0.82,
    maxReach: 1.05,
  });
  let vfx = null;

  // ---- the character (rebuilt by setBlueprint) ----------------------------------------------
  let bp = null;
  let dims = null;
  let owned = { geometries: new Set(), materials: new Set() };
  let theme = null;
  let outsideTheme = null;
  let headHits = [];
  let bodyHits = [];
  let ears = [];
  let eyes = [];
  const arms = {};

  function freeOwned() {
    for (const g of owned.geometries) g.dispose();
    for (const m of owned.materials) m.dispose();
    owned = { geometries: new Set(), materials: new Set() };
  }

  function disposeTree(root) {
    root.traverse((o) => {
      o.geometry?.dispose?.();
      const list = Array.isArray(o.material) ? o.material : o.material ? [o.material] : [];
      for (const m of list) {
        m.map?.dispose?.();
        m.dispose?.();
      }
    });
  }

  function keyboardColours() {
    const kb = bp.keyboard;
    const pick = (name) => (kb && kb[name]) || DEFAULT_KB[name];
    return {
      board: pick('board'),
      deck: pick('deck'),
      key: pick('key'),
      mod: kb ? kb.mod || bp.colors.primary : DEFAULT_KB.mod,
      accent: kb ? kb.accent || bp.colors.accent : DEFAULT_KB.accent,
      hit: pick('hit'),
    };
  }

  function rebuildMouse() {
    if (mouse3d) {
      mouse.remove(mouse3d.group);
      disposeTree(mouse3d.group);
    }
    const kb = keyboardColours();
    const ink = bp.colors.outline;
    mouse3d = createDesignerMouse3D({
      scale: 1.07,
      isLow: low,
      rim: ink,
      seam: ink,
      bezel: ink,
      channel: ink,
      skirt: kb.board,
      palm: kb.mod,
      button: kb.key,
      ao: kb.deck,
      wheelRing: kb.deck,
      wheel: kb.accent,
      hit: kb.hit,
      emblem: 'star',
    });
    mouse.add(mouse3d.group);
  }

  // The theme controller keeps the desk colours it finds as the skin's own: they are reset to the
  // default keyboard first, so a blueprint without keyboard colours never keeps the last one's.
  function resetDesk() {
    baseSlab.material.color.set(DEFAULT_KB.deck);
    deckSlab.material.color.set(DEFAULT_KB.board);
    hitColor.set(DEFAULT_KB.hit);
    keys.forEach((k, i) => {
      k.base = DEFAULT_KB[k.cls];
      setCapLit(i, k.lit);
    });
  }

  function buildArms() {
    const bs = bp.body.bodyScale;
    const fill = createSurfaceMat(bp.colors.primary, bp.parts.finish, 5);
    const pawFill = createSurfaceMat(bp.colors.secondary, bp.parts.finish, 5);
    // The shells draw the arm's back faces: their geometries are the arm's wound the other way.
    const outlineMat = new THREE.ShaderMaterial({
      vertexShader: SURFACE_VERT,
      fragmentShader: SURFACE_FRAG,
      uniforms: { uOutline: { value: 1 }, uCover: { value: 0 }, uColor: { value: new THREE.Color(bp.colors.outline) } },
    });
    outlineMat.stencilWrite = true;
    outlineMat.stencilRef = 5;
    outlineMat.stencilFunc = THREE.NotEqualStencilFunc;
    outlineMat.stencilZPass = THREE.KeepStencilOp;
    const cyl = new THREE.CylinderGeometry(0.145, 0.145, 1, low ? 10 : 18);
    const fore = new THREE.CylinderGeometry(0.136, 0.145, 1, low ? 10 : 18);
    const ball = new THREE.SphereGeometry(0.145, low ? 12 : 20, low ? 8 : 14);
    const pawGeo = new THREE.SphereGeometry(1, low ? 14 : 24, low ? 10 : 16);
    const shellOf = new Map([cyl, fore, ball, pawGeo].map((g) => [g, g.clone().setIndex(new THREE.BufferAttribute(reversedWinding(g.index.array), 1))]));
    for (const [g, shell] of shellOf) owned.geometries.add(g).add(shell);
    for (const m of [fill, pawFill, outlineMat]) owned.materials.add(m);
    const ink = new THREE.Color(bp.colors.outline);
    const coverInk = deriveCoverInkColor(bp.colors.primary, bp.colors.outline);
    for (const side of ['L', 'R']) {
      const g = pawGroups[side];
      const part = (geo, mat, factor) => {
        const m = new THREE.Mesh(geo, mat);
        m.renderOrder = 10;
        const shell = new THREE.Mesh(shellOf.get(geo), outlineMat);
        shell.renderOrder = 11;
        shell.scale.setScalar(factor);
        shell.userData.factor = factor;
        m.add(shell);
        g.add(m);
        return m;
      };
      const upperArm = part(cyl, fill, 1.12);
      const forearm = part(fore, fill, 1.12);
      const elbow = part(ball, fill, 1.12);
      const shoulder = part(ball, fill, 1.12);
      const paw = part(pawGeo, pawFill, 1.1);
      paw.scale.set(0.21 * bs, 0.13 * bs, 0.25 * bs);
      arms[side] = { upperArm, forearm, elbow, shoulder, paw, shells: [upperArm, forearm, elbow, shoulder, paw].map((m) => m.children[0]) };
    }
    arms.outline = { material: outlineMat, ink, coverInk };
  }

  function rebuild() {
    // 1. Empty every part group and forget the nodes that pointed into them.
    for (const g of partGroups) g.clear();
    freeOwned();
    ears = [];
    eyes = [];
    headHits = [];
    bodyHits = [];
    rebuildMouse();
    // 2.–12. Dimensions, materials and the catalogue's parts.
    const built = buildCharacterParts(bp, { low });
    owned = built.owned;
    dims = built.dims;
    const d = dims;
    head.position.set(...d.headC);
    torso.position.set(...d.torsoC);
    const into = (from, to) => {
      for (const child of [...from.children]) to.add(child);
    };
    into(built.groups.torso, torso);
    into(built.groups.headParts, headParts);
    into(built.groups.ears, earGroup);
    into(built.groups.face, faceGroup);
    into(built.groups.tail, tailGroup);
    into(built.groups.outfit, outfitGroup);
    into(built.groups.headExtra, headExtra);
    into(built.groups.headBlocks, headBlockGroup);
    into(built.groups.bodyBlocks, bodyBlockGroup);
    headHits = built.headHits;
    bodyHits = built.bodyHits;
    for (const node of built.roles) {
      if (node.userData.role === 'ear') ears.push({ node, base: node.rotation.z, s: node.position.x < -1e-6 ? -1 : 1 });
      if (node.userData.role === 'eye') {
        const find = (role) => node.children.find((o) => o.userData.role === role) || null;
        const open = find('eyeOpen');
        const highlight = open?.children.find((o) => o.userData.role === 'highlight') || null;
        eyes.push({ node, open, shut: find('eyeShut'), highlight, hz: highlight ? highlight.position.z : 0, s: node.userData.side, alwaysShut: node.userData.alwaysShut });
      }
    }
    buildArms();
    bodyHits.push(arms.L.paw, arms.R.paw);
    // 13. A fresh theme controller; the old one takes its accessory group with it.
    if (theme) theme.dispose();
    resetDesk();
    theme = createThemeController({
      skinId: 'custom',
      head,
      boardBase: baseSlab,
      boardDeck: deckSlab,
      wheel: mouse3d.wheel.children[0],
      keyList: keys,
      capMesh: caps,
      hitColor,
      modLabels: MOD_LABELS,
      accentLabels: ACCENT_LABELS,
      anchor: d.anchors,
      themeKit,
    });
    theme.apply(outsideTheme || petToThemeExtract(bp));
    // 14. The atmosphere effects, made once; later only their palette changes.
    const palette = deriveVfxPalette(bp.colors.accent, bp.colors.primary);
    if (!vfx) {
      vfx = createIpVfxController(scene, {
        motif: 'sparkle',
        scale: 1.08,
        palette,
        bounds: { x: [-1.85, 1.85], y: [0.7, 3.55], z: [-0.95, 1.25] },
      });
    } else vfx.setPalette(palette);
  }

  function cleanBlueprint(raw) {
    try {
      return normalizePetBlueprint(raw);
    } catch (err) {
      console.warn('live3d-custom blueprint refused', err);
      return null;
    }
  }

  // How far the pet's tallest pose rises above the stage's top edge, in stage units (the page
  // gives the 3D canvas that much room): the top corners of every part's box at rest, stretched
  // and lifted as at the top of the jump, seen through the camera.
  function measureReach() {
    stage.updateMatrixWorld(true);
    const box = new THREE.Box3();
    const corner = new THREE.Vector3();
    let top = Infinity;
    upper.traverse((o) => {
      if (!o.isMesh || !o.geometry) return;
      if (!o.geometry.boundingBox) o.geometry.computeBoundingBox();
      box.copy(o.geometry.boundingBox).applyMatrix4(o.matrixWorld);
      if (box.isEmpty()) return;
      const y = box.max.y * 1.04 + JUMP_LIFT;
      for (const x of [box.min.x, box.max.x]) {
        for (const z of [box.min.z, box.max.z]) top = Math.min(top, ((1 - corner.set(x, y, z).project(camera).y) / 2) * 520);
      }
    });
    return Number.isFinite(top) ? Math.max(0, Math.ceil(6 - top)) : 0;
  }

  bp = cleanBlueprint(blueprint) || normalizePetBlueprint(null);
  rebuild();

  // ---- animation state ---------------------------------------------------------------------
  const S = {
    orbit: 0, orbitTarget: 0, waveAmt: 0,
    pet: 0, grab: 0, shield: 0, breath: 0, jumpAt: -1e9, shiftX: 0, shiftZ: 0, desk: 0, leanF: 0, leanS: 0,
    turn: 0, nod: 0, tilt: 0, lid: 0, blinkAt: null, blinkUntil: -1e9,
    sway: 0, doze: 0, act: null, actStart: 0, actDur: 0, lastAct: null, nextActAt: null,
    lastKeyAt: -1e9, dipAt: -1e9, lastPawKeyX: DESK_DX, lastStrokeSide: 'R',
  };
  const aiCues = createAiCues();
  const mkPaw = (side) => {
    const s = side === 'L' ? -1 : 1;
    return {
      side, s,
      pos: new THREE.Vector3(s * REST[0], REST[1], REST[2]),
      from: new THREE.Vector3(), to: new THREE.Vector3(), tapAt: -1e9, keys: new Set(), order: [], landed: true,
      worldX: null, worldZ: null, keyIndex: -1, end: new THREE.Vector3(s * REST[0], REST[1], REST[2]),
    };
  };
  const paws = { L: mkPaw('L'), R: mkPaw('R') };
  const held = new Map();
  let lastMousing = false;
  let lastNow = null;
  let nowMs = performance.now();
  let disposed = false;
  let animating = true;

  const v1 = new THREE.Vector3();
  const v2 = new THREE.Vector3();
  const v3 = new THREE.Vector3();
  const goal = new THREE.Vector3();
  const shoulderV = new THREE.Vector3();
  const elbowV = new THREE.Vector3();
  const restV = new THREE.Vector3();
  const dirV = new THREE.Vector3();
  const Y_AXIS = new THREE.Vector3(0, 1, 0);
  const ndc = new THREE.Vector3();

  const engine = { id: 'custom', tier, hit: HIT, topReach: measureReach() };

  const cssSize = canvasCssSize(canvas);
  function project(world) {
    const { w, h } = cssSize();
    ndc.copy(world).project(camera);
    return { x: ((ndc.x + 1) / 2) * w, y: ((1 - ndc.y) / 2) * h };
  }

  // The struck key in the upper body's space, at the height the paw aims for.
  function keyTarget(paw, out) {
    const k = keys[paw.keyIndex];
    const x = k.x + (k.label === 'space' ? (paw.side === 'R' ? 0.28 : -0.28) : 0);
    stage.updateMatrixWorld(true);
    out.set(x, KEY_TOP, k.z);
    stage.localToWorld(out);
    upper.worldToLocal(out);
    out.y = KEY_TOP / PET_SCALE + 0.09;
    return out;
  }

  function strike(paw, index, now) {
    paw.keyIndex = index;
    paw.from.copy(paw.pos);
    keyTarget(paw, paw.to);
    paw.tapAt = now;
    paw.landed = false;
    paw.worldX = keys[index].x;
    paw.worldZ = keys[index].z;
    S.lastPawKeyX = keys[index].x;
  }

  function stopAct(now, minGap) {
    if (S.act) {
      S.lastAct = S.act;
      S.act = null;
    }
    S.nextActAt = Math.max(S.nextActAt ?? 0, now + minGap);
  }

  engine.press = (label) => {
    if (disposed || !label) return null;
    const now = nowMs;
    held.set(label, now);
    S.lastKeyAt = now;
    stopAct(now, 6200);
    const side = chooser.choose(label, lastMousing);
    if (!side) return null;
    const index = chooser.capFor(label, side);
    if (index < 0) return null;
    setCapLit(index, true);
    S.lastStrokeSide = side;
    const paw = paws[side];
    chooser.hold(paw, label);
    strike(paw, index, now);
    const k = keys[index];
    stage.updateMatrixWorld(true);
    return { side, label, delay: STRIKE + 70, point: project(stage.localToWorld(v1.set(k.x, 0.1, k.z))) };
  };

  engine.release = (label) => {
    if (disposed) return;
    if (!held.has(label)) return;
    held.delete(label);
    desk.unlight(label);
    chooser.letGo(Object.values(paws), label, (paw, index) => strike(paw, index, nowMs));
  };

  engine.poke = (part) => {
    if (disposed || !['head', 'body', 'ear', 'tail'].includes(part)) return;
    stopAct(nowMs, 6200);
    if (part !== 'head') S.jumpAt = nowMs;
    animating = true;
  };

  function mousingAt(state, now) {
    if (!state || state.grabbed || state.petting || state.showKeyboard === false) return false;
    if ((Number(state.sleep) || 0) >= 0.35) return false;
    return Boolean(state.mouseDown) || (finite(state.lastMouse) && now - state.lastMouse < 1600);
  }
  engine.isMousing = (state) => mousingAt(state, finite(state?.now) ? state.now : nowMs);
  engine.moodState = () => ({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  engine.isAnimating = () => !disposed && animating;

  let dt = 1 / 60;
  const toward = (value, target, rate) => value + (target - value) * (1 - Math.exp(-dt * rate));
  const towardUpDown = (value, target, up, down) => toward(value, target, target > value ? up : down);

  function idleActs(now, allowed, keyStopped) {
    if (S.nextActAt === null) S.nextActAt = now + 5800;
    if (S.act) {
      const u = (now - S.actStart) / S.actDur;
      if (!allowed) {
        S.lastAct = S.act;
        S.act = null;
        S.nextActAt = now + 5800 + Math.random() * 4400;
      } else if (u >= 1) {
        S.lastAct = S.act;
        S.act = null;
        S.nextActAt = now + 6200 + Math.random() * 4500;
      }
    } else if (allowed && now >= S.nextActAt && !keyStopped) {
      const names = Object.keys(CUSTOM_ACTS);
      let pick = names[Math.min(names.length - 1, Math.floor(Math.random() * names.length))];
      if (pick === S.lastAct) pick = names.find((n) => n !== pick);
      S.act = pick;
      S.actStart = now;
      S.actDur = CUSTOM_ACTS[pick];
    }
    const u = S.act ? clamp((now - S.actStart) / S.actDur, 0, 1) : 0;
    const env = S.act ? smootherstep(0, 0.16, u) * (1 - smootherstep(0.84, 1, u)) : 0;
    const swayGoal = S.act === 'happy_sway' ? env : 0;
    const dozeGoal = S.act === 'pillow_doze' ? env : 0;
    S.sway = swayGoal > S.sway ? toward(S.sway, swayGoal, 5.8) : toward(S.sway, swayGoal, swayGoal === 0 ? 12 : 5.8);
    S.doze = dozeGoal > S.doze ? toward(S.doze, dozeGoal, 4.2) : toward(S.doze, dozeGoal, dozeGoal === 0 ? 12 : 4.2);
    const settling = Math.abs(S.sway - swayGoal) > 0.01 || Math.abs(S.doze - dozeGoal) > 0.01;
    const busy = S.act === 'happy_sway' || (S.act === 'pillow_doze' && (u < 0.2 || u > 0.8));
    return settling || busy;
  }

  function frame(state = {}) {
    if (disposed) return;
    const now = finite(state.now) ? state.now : performance.now();
    nowMs = now;
    dt = lastNow === null ? 1 / 60 : clamp((now - lastNow) / 1000, 0, 0.05);
    lastNow = now;
    if (S.blinkAt === null) S.blinkAt = now + 4200;
    for (const [label, at] of held) if (now - at > 3500) engine.release(label);
    keepCanvasFitted(renderer, maxDpr, () => engine.resize());
    const d = dims;
    const hs = bp.body.headScale;
    const bs = bp.body.bodyScale;
    const t = now;

    // flags
    const shown = state.showKeyboard !== false;
    const sleep = clamp(Number(state.sleep) || 0, 0, 1);
    const asleep = sleep > 0.5;
    const grabbed = Boolean(state.grabbed);
    const petting = Boolean(state.petting) && !asleep;
    const shielding = Boolean(state.shield) && !asleep && !grabbed;
    const ai = state.ai || {};
    const aiWaiting = Boolean(ai.waiting) && !asleep && !grabbed && !petting;
    const peekDir = state.peekSide === 'left' ? 1 : state.peekSide === 'right' ? -1 : 0;
    const beat = shown ? 0 : clamp(Number(state.rhythmBeat) || 0, 0, 1);
    const rhythm = !shown && (Boolean(state.rhythmActive) || beat > 0.02);
    const rhythmSide = Number(state.rhythmSide) < 0 ? -1 : 1;
    const mousing = shown && mousingAt(state, now);
    lastMousing = mousing;

    // 1. orbit
    S.orbit = toward(S.orbit, S.orbitTarget, 12);
    stage.rotation.y = S.orbit;

    // 2. AI celebration and wave
    const { hopAt, celebrating, waving } = aiCues.update(ai, now, { grabbed, asleep, waiting: aiWaiting });
    if (hopAt !== null) S.jumpAt = hopAt;
    S.waveAmt = towardUpDown(S.waveAmt, waving ? 1 : 0, 16, 9);

    // 3. windows since the last key
    const sinceKey = now - S.lastKeyAt;
    const typing = shown && sinceKey < 3000;
    const calm = shown && !asleep && !aiWaiting && !celebrating && !shielding;
    const hover = calm && sinceKey < 900;
    const looking = calm && sinceKey < 1000;

    // 4. petting, grab, shield
    S.pet = towardUpDown(S.pet, petting ? 1 : 0, 10, 6);
    S.grab = towardUpDown(S.grab, grabbed ? 1 : 0, 14, 5);
    S.shield = towardUpDown(S.shield, shielding ? 1 : 0, 14, 9);

    // 5. pointer follow
    const ep = peek.update(state, dt, now, { asleep });
    const peekAmt = ep.amt;
    scene.updateMatrixWorld(true);
    head.getWorldPosition(v1);
    ndc.copy(v1).project(camera);
    let dx = 0;
    let dy = 0;
    const pointer = state.pointer && finite(state.pointer.x) && finite(state.pointer.y) ? state.pointer : null;
    const following = !!pointer && !asleep && !looking;
    if (following) {
      const { w, h } = cssSize();
      dx = (pointer.x / (w || 1)) * 2 - 1 - ndc.x;
      dy = ndc.y - (1 - (pointer.y / (h || 1)) * 2);
    }

    // 6. desk
    board.position.y = -0.025 * Math.exp(-(now - S.dipAt) / 55);
    if (mousing) mouse3d.group.position.set(Math.min(0.04, 0.05 * Math.sin(t / 170) + 0.03 * Math.sin(t / 410)), 0, 0.04 * Math.cos(t / 230));
    else mouse3d.group.position.set(0, 0, 0);
    mouse3d.update(dt, { mousing, pressed: Boolean(state.mouseDown), hitColor });

    // 7. breath and jump
    S.breath += dt * (asleep ? 0.9 : 1.7);
    const b = Math.sin(S.breath);
    const ju = (now - S.jumpAt) / 580;
    const jumping = ju >= 0 && ju < 1;
    const lift = jumping ? JUMP_LIFT * Math.sin(Math.PI * ju) : 0;
    const squash = jumping ? (ju < 0.2 || ju > 0.8 ? 0.04 : -0.03) : 0;

    // 8. idle acts
    const actAllowed = shown && !asleep && !typing && !mousing && !grabbed && !shielding && !petting && !aiWaiting && !celebrating && peekAmt < 0.05 && Math.abs(S.orbit) < 0.05;
    const actBusy = idleActs(now, actAllowed, false);
    const swayW = smootherstep(0, 1, S.sway);
    const dozeW = smootherstep(0, 1, S.doze);
    const dozeRest = smootherstep(0.28, 0.85, dozeW);

    // 9. lean towards the typing
    const leanOk = shown && S.shield < 0.12 && !asleep && !grabbed && !celebrating;
    let struck = 0;
    let sumX = 0;
    for (const paw of Object.values(paws)) {
      if ((paw.keys.size || now - paw.tapAt < 340) && paw.worldX !== null) {
        struck++;
        sumX += paw.worldX;
      }
    }
    let sx = 0;
    let sz = 0;
    let shiftRate = 4;
    const keysOn = struck > 0;
    if (leanOk) {
      if (keysOn) {
        sx = clamp((sumX / struck - DESK_DX) * 0.64, -0.78, 0.78);
        sz = 0.12;
        shiftRate = 14;
        if (mousing) {
          sx = clamp(mix(sx, -0.72, 0.5), -0.9, 0.2);
          shiftRate = 10;
        }
      } else if (mousing) {
        sx = -0.78;
        sz = 0.14;
        shiftRate = 10;
      } else if (hover) {
        sx = clamp((S.lastPawKeyX - DESK_DX) * 0.4, -0.48, 0.48);
        sz = 0.06;
      }
    }
    S.shiftX = toward(S.shiftX, sx, shiftRate);
    S.shiftZ = toward(S.shiftZ, sz, keysOn ? 12 : shiftRate);
    const engaged = leanOk && (keysOn || mousing);
    S.desk = towardUpDown(S.desk, engaged ? 1 : 0, 11, 6);
    S.leanF = toward(S.leanF, engaged ? (keysOn ? 0.1 : 0.11) : 0, 10);
    S.leanS = toward(S.leanS, engaged && mousing && !keysOn ? 0.06 : 0, 10);

    // 10. upper body and pet position
    upper.scale.set(1 + 0.014 * b + squash, 1 + 0.014 * b - 0.05 * Math.max(sleep, 0.8 * dozeRest) - 1.3 * squash, 1 + 0.02 * b + 0.5 * squash);
    const leanFade = (1 - peekAmt) * (1 - S.shield);
    upper.rotation.set(S.leanF * leanFade, 0, S.leanS * leanFade);
    const hop = clamp(Number(state.hop) || 0, 0, 1.15);
    pet.position.set(
      mix(S.shiftX, ep.rootX, peekAmt),
      (hop * 0.28 - 0.06 * S.desk) * (1 - peekAmt) + lift * (1 - 0.5 * peekAmt) + ep.rootY * peekAmt + S.grab * (0.08 + 0.025 * Math.sin(t / 120)),
      PET_Z + S.shiftZ * (1 - peekAmt),
    );
    pet.rotation.set(0, ep.rootRotY * peekAmt, ep.rootRotZ * peekAmt);

    // 11. tail swing
    tailGroup.rotation.y =
      S.grab * 0.35 * Math.sin(t / 95) + S.pet * 0.22 * Math.sin(t / 240) + (celebrating ? 0.4 * Math.sin(t / 75) : 0) +
      (rhythm && !asleep ? Math.sin(t / 135) * (0.14 + 0.18 * beat) : 0) + (typing ? 0.1 * Math.sin(t / 140) : 0) + 0.08 * Math.sin(t / 720);

    // 12. head pose
    const tucked = peekAmt > 0.08;
    let turn = 0.05 * Math.sin(t / 2600);
    let nod = 0;
    let tilt = 0;
    const shieldPose = shielding || S.shield > 0.08;
    if (asleep) [turn, nod, tilt] = [0, 0.44, 0.14];
    else if (shieldPose) [turn, nod, tilt] = [-0.18, 0.06, 0.09];
    else if (celebrating) [turn, nod, tilt] = [0, -0.14, 0.09 * Math.sin(t / 150)];
    else if (petting) {
      const side = state.petSide === 1 ? 1 : -1;
      [turn, nod, tilt] = [-0.08 * side, -0.12, 0.12 * side + 0.06 * Math.sin(t / 330)];
    } else if (looking) [turn, nod, tilt] = [S.lastStrokeSide === 'L' ? -0.25 : 0.25, 0.26, 0];
    else if (aiWaiting) [turn, nod, tilt] = [0.1, -0.12, 0.1 + 0.05 * Math.sin(t / 380)];
    else if (rhythm) {
      const pd = peekDir;
      if (tucked) [turn, nod, tilt] = [pd * (0.28 + 0.08 * beat), -0.05 + 0.15 * beat, -0.09 * pd + rhythmSide * (0.05 + 0.07 * beat)];
      else [turn, nod, tilt] = [rhythmSide * 0.12 + 0.07 * Math.sin(t / 360), -0.05 + 0.15 * beat, rhythmSide * (0.08 + 0.08 * beat)];
    } else if (following) [turn, nod, tilt] = [clamp(0.52 * dx, -0.42, 0.42), clamp(0.42 * dy, -0.24, 0.38), 0];
    else if (mousing) [turn, nod, tilt] = [-0.32, 0.2, 0];
    else if (tucked) [turn, nod, tilt] = [0.24 * peekDir + 0.05 * Math.sin(t / 2400), -0.04, -0.08 * peekDir + 0.03 * Math.sin(t / 2200)];
    if (!grabbed && !shieldPose && !petting && !celebrating && !tucked) {
      const swayT = 0.14 * Math.sin(t / 320);
      turn = mix(turn, swayT, swayW);
      tilt = mix(tilt, swayT, swayW);
      nod = mix(nod, -0.06, swayW);
      turn = mix(turn, 0.04, dozeW);
      nod = mix(nod, 0.34, dozeW);
      tilt = mix(tilt, 0.14, dozeW);
    }
    if (!shown && tucked && !asleep && !shieldPose && !petting && !celebrating && !aiWaiting) {
      const keep = pointer ? 0.22 : 0;
      turn = mix(turn, ep.headTurn + keep * turn, peekAmt);
      nod = mix(nod, ep.headNod + keep * nod, peekAmt);
      tilt = mix(tilt, ep.headTilt, peekAmt);
    }
    const fast = S.shield > 0.01 || shielding;
    S.turn = toward(S.turn, turn, fast ? 15 : 7);
    S.nod = toward(S.nod, nod, fast ? 15 : 6);
    S.tilt = toward(S.tilt, tilt, fast ? 12 : 5);
    head.rotation.set(S.nod, S.turn, S.tilt);

    // 13. ears
    const perk = rhythm ? 0.05 + 0.12 * beat : tucked ? 0.04 : 0;
    const flutterW = Math.max(celebrating ? 1 : 0, swayW > 0.2 ? swayW : 0);
    for (const ear of ears) {
      ear.node.rotation.z =
        ear.base + ear.s * (0.14 * Math.max(sleep, 0.85 * dozeRest) + 0.18 * S.pet + 0.14 * S.shield - perk) +
        0.08 * Math.sin(t / 110) * flutterW + (rhythm ? rhythmSide * beat * 0.06 : 0);
    }

    // 14. blink, lids and gaze
    if (now >= S.blinkAt) {
      if (!grabbed && S.doze <= 0.35) S.blinkUntil = now + 130;
      S.blinkAt = now + 2600 + Math.random() * 2800;
    }
    const blink = now < S.blinkUntil ? 1 : 0;
    const lidGoal = Math.max(sleep, dozeRest, clamp(Number(state.close) || 0, 0, 1), S.shield, blink, petting ? 1 : 0);
    S.lid = toward(S.lid, lidGoal, 22);
    let gx = 0;
    let gy = 0;
    if (tucked && !shown) {
      if (rhythm) [gx, gy] = [0.028 * peekDir, -0.004];
      else [gx, gy] = [clamp(0.11 * ep.gazeX + clamp(0.03 * dx, -0.015, 0.015), -0.032, 0.032), clamp(0.1 * ep.gazeY, -0.025, 0.025)];
    } else if (following) [gx, gy] = [clamp(0.06 * dx, -0.03, 0.03), clamp(0.06 * dy, -0.03, 0.03)];
    else if (tucked) gx = 0.022 * peekDir;
    for (const eye of eyes) {
      const shut = eye.alwaysShut || S.lid > 0.65;
      if (eye.open) eye.open.visible = !shut;
      if (eye.shut) eye.shut.visible = shut;
      if (eye.highlight) eye.highlight.position.set((-0.035 + gx) * hs, (0.035 - gy) * hs, eye.hz);
    }

    // 15. paws
    const shieldHeld = shielding || S.shield > 0.12;
    scene.updateMatrixWorld(true);
    for (const paw of Object.values(paws)) {
      const s = paw.s;
      const since = now - paw.tapAt;
      const active = paw.keyIndex >= 0 && shown && !shieldHeld && (paw.keys.size > 0 || since < STRIKE + 110);
      if (active && (paw.keys.size > 0 || since < STRIKE + 110)) keyTarget(paw, paw.to);
      if (active && since < STRIKE) {
        const k = 1 - (1 - Math.min(1, since / 64)) ** 3;
        paw.pos.x = mix(paw.from.x, paw.to.x, k);
        paw.pos.z = mix(paw.from.z, paw.to.z, k);
        const peak = Math.max(paw.from.y, paw.to.y + 0.56);
        if (since < RISE) paw.pos.y = mix(paw.from.y, peak, since / RISE);
        else {
          const u = (since - RISE) / FALL;
          paw.pos.y = mix(peak, paw.to.y - 0.03, u * u);
        }
        continue;
      }
      if (active && !paw.landed) {
        paw.landed = true;
        S.dipAt = paw.tapAt + STRIKE;
      }
      if (active && paw.keys.size > 0) {
        paw.pos.x = toward(paw.pos.x, paw.to.x, 30);
        paw.pos.z = toward(paw.pos.z, paw.to.z, 30);
        paw.pos.y = toward(paw.pos.y, paw.to.y - 0.04, 30);
        continue;
      }
      if (active) continue;
      let rate = 9;
      restV.set(s * REST[0], REST[1], REST[2]);
      if (paw.side === 'L' && mousing && !shieldHeld) {
        mouse3d.group.getWorldPosition(v2);
        v2.x += 0.05;
        v2.z -= 0.03;
        upper.worldToLocal(v2);
        goal.set(v2.x, (0.29 - (state.mouseDown ? 0.04 : 0)) / PET_SCALE, v2.z);
        rate = 16;
      } else if (S.grab > 0.05) {
        goal.set(s * HOVER[0], HOVER[1] + 0.12 + 0.05 * Math.sin(t / 130 + (paw.side === 'L' ? 0 : 1.6)), HOVER[2]);
        rate = 14;
      } else if (S.shield > 0.03) {
        const eye = eyes.find((e) => e.s === s);
        if (eye) {
          eye.node.getWorldPosition(v2);
          upper.worldToLocal(v2);
        } else {
          head.localToWorld(v2.set(s * d.eyeX, d.eyeY, d.faceZ));
          upper.worldToLocal(v2);
        }
        v2.y += 0.06 * bs;
        v2.z += 0.25 * bs + 0.055;
        goal.copy(restV).lerp(v2, S.shield);
        goal.z += 0.32 * hs * Math.sin(Math.PI * S.shield);
        rate = 28;
      } else if (celebrating) {
        goal.set(s * 0.68, 1.48 + 0.09 * Math.sin(t / 80 + s), 0.72);
        rate = 16;
      } else if (peekAmt > 0.02 && !shown) {
        ep.getPawTarget(paw.side, upper, v3.set(s * SHOULDER[0] * bs, SHOULDER[1] * bs, SHOULDER[2] * bs), goal, 1.05 * bs);
        rate = ep.waveAmt > 0.05 ? 20 : 14;
      } else if (paw.side === 'R' && S.waveAmt > 0.05) {
        goal.set(0.7 + 0.16 * Math.sin(t / 72), 1.48 + 0.06 * Math.cos(t / 72), 0.76);
        rate = 18;
      } else if (hover) {
        goal.set(s * HOVER[0], HOVER[1], HOVER[2]);
        rate = 20;
      } else if (peekAmt > 0.02) {
        ep.getPawTarget(paw.side, upper, v3.set(s * SHOULDER[0] * bs, SHOULDER[1] * bs, SHOULDER[2] * bs), v2, 1.05 * bs);
        goal.copy(restV).lerp(v2, peekAmt);
        rate = 14;
      } else {
        goal.copy(restV);
        if (swayW > 0.001) {
          if (paw.side === 'R') v2.set(0.88 + 0.1 * Math.sin(t / 110), 1.52 + 0.06 * Math.cos(t / 110), 0.66);
          else v2.set(-0.36 + 0.05 * Math.sin(t / 220), 0.28 + 0.06 * Math.abs(Math.sin(t / 220)), 0.8);
          goal.lerp(v2, swayW);
        }
        if (dozeW > 0.001) goal.lerp(v2.set(s * 0.22, 0.22, 0.74), dozeW);
      }
      paw.pos.lerp(goal, 1 - Math.exp(-dt * rate));
    }

    // 16. arms
    const cover = S.shield * (1 - S.grab);
    const allow = Math.max(cover, peekAmt, celebrating ? 0.35 : 0, 0.3 * S.waveAmt);
    for (const paw of Object.values(paws)) {
      const s = paw.s;
      const arm = arms[paw.side];
      shoulderV.set(s * SHOULDER[0] * bs, SHOULDER[1] * bs, SHOULDER[2] * bs);
      shoulderV.lerp(v1.set(s * DESK_SHOULDER[0] * bs, DESK_SHOULDER[1] * bs, DESK_SHOULDER[2] * bs), S.desk * (1 - cover) * (1 - peekAmt));
      shoulderV.lerp(v1.set(-0.46 * (paw.side === 'L' ? 1 : -1) * d.bodyR[0], d.torsoY + 0.4 * d.bodyR[1], d.torsoC[2] + 0.72 * d.bodyR[2]), cover);
      restV.set(s * REST[0], REST[1], REST[2]);
      const restLen = Math.max(0.85, shoulderV.distanceTo(restV)) * bs;
      dirV.copy(paw.pos).sub(shoulderV);
      const raw = dirV.length() || 1e-6;
      const len = clamp(raw, 0.15, mix(1.12 * restLen, 2.35 * bs, allow));
      dirV.multiplyScalar(1 / raw);
      paw.end.copy(shoulderV).addScaledVector(dirV, len);
      const thick = cover > 0.01 ? bs : bs * (1 + 0.16 * Math.max(0, len / restLen - 1));
      const mouseArm = paw.side === 'L' && mousing;
      const atKeys = paw.keys.size > 0 || now - paw.tapAt < STRIKE + 110;
      const bend = (1 - cover) * (1 - peekAmt) * smooth(0.26, 0.72, len) * bs;
      elbowV.copy(shoulderV).add(paw.end).multiplyScalar(0.5);
      elbowV.x += s * (mouseArm ? 0.24 : atKeys ? 0.14 : 0.08) * bend;
      elbowV.y += (mouseArm ? 0.08 : 0.02) * bend;
      elbowV.z += (mouseArm ? 0.08 : 0.16) * bend;
      const seg = (mesh, a, c) => {
        v2.copy(c).sub(a);
        const l = Math.max(0.05, v2.length());
        mesh.position.copy(a).add(c).multiplyScalar(0.5);
        mesh.quaternion.setFromUnitVectors(Y_AXIS, v2.lengthSq() > 1e-12 ? v2.normalize() : Y_AXIS);
        mesh.scale.set(thick, l, thick);
      };
      seg(arm.upperArm, shoulderV, elbowV);
      seg(arm.forearm, elbowV, paw.end);
      arm.shoulder.position.copy(shoulderV);
      arm.shoulder.scale.setScalar(thick);
      arm.elbow.position.copy(elbowV);
      arm.elbow.scale.setScalar(thick);
      arm.paw.position.copy(paw.end);
    }
    {
      const w = smootherstep(0.03, 0.35, cover);
      const o = arms.outline;
      o.material.uniforms.uCover.value = w;
      o.material.uniforms.uColor.value.copy(o.ink).lerp(o.coverInk, w);
      for (const side of ['L', 'R']) for (const shell of arms[side].shells) shell.scale.setScalar(mix(shell.userData.factor, 1, w));
    }

    // 17. atmosphere effects
    const blocked = grabbed || shielding || typing || mousing || peekAmt > 0.12;
    head.getWorldPosition(v1);
    const fx = vfx.update({
      anchor: v1,
      sleepAmt: blocked ? 0 : asleep ? 1 : dozeRest,
      moodAmt: blocked || asleep || dozeRest > 0.25 ? 0 : clamp(swayW + 0.85 * S.pet + 0.95 * (celebrating ? 1 : 0), 0, 1),
      offsetX: 0.74,
      offsetY: 0.34,
      haloX: 1.02,
      haloY: 0.32,
      driftX: 0.42,
      driftY: 0.52,
      t: now,
      phase: S.breath,
      dt,
    });

    animating = actBusy || jumping || fx.animating;

    // 18. frame end
    theme.update(now / 1000);
    reveal.apply(shown, dt);
    stageView(camera, true);
    renderer.render(scene, camera);
    stageView(camera, false);
    reveal.restore();
    badgeLayer.draw(state.keyBadge);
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

  const picker = createPicker(scene, camera, cssSize);
  engine.hitTest = (x, y) => {
    if (disposed) return null;
    picker.aim(x, y);
    if (picker.hits(headHits).length) {
      head.getWorldPosition(v1);
      return { part: 'head', side: x < project(v1).x ? -1 : 1 };
    }
    if (picker.hits(bodyHits).length) return { part: 'body', side: 0 };
    if (board.visible) {
      const desk = [];
      board.traverse((o) => o.isMesh && desk.push(o));
      mouse.traverse((o) => o.isMesh && desk.push(o));
      if (picker.hits(desk).length) return { part: 'desk', side: 0 };
    }
    return null;
  };
  engine.headPoint = () => {
    if (disposed) return { x: 0, y: 0 };
    scene.updateMatrixWorld(true);
    return project(head.localToWorld(v1.set(0, 0.95 * dims.headR[1], 0)));
  };
  engine.pawPoint = (side) => {
    if (disposed || (side !== 'L' && side !== 'R')) return null;
    scene.updateMatrixWorld(true);
    return project(arms[side].paw.getWorldPosition(v1));
  };

  engine.setBlueprint = (raw) => {
    if (disposed) return null;
    const next = cleanBlueprint(raw);
    if (!next) return null;
    bp = next;
    outsideTheme = null;
    rebuild();
    engine.topReach = measureReach();
    animating = true;
    return bp;
  };
  engine.getBlueprint = () => bp;
  engine.setTheme = (raw) => {
    if (disposed) return null;
    outsideTheme = raw ?? null;
    return theme.apply(outsideTheme || petToThemeExtract(bp));
  };
  engine.getTheme = () => (theme ? theme.get() : null);
  engine.setOrbitAngle = (a) => {
    S.orbitTarget = finite(a) ? a : 0;
  };

  engine.dispose = () => {
    if (disposed) return;
    disposed = true;
    vfx?.dispose();
    theme?.dispose();
    freeOwned();
    disposeTree(scene);
    badgeLayer.dispose();
    renderer.dispose();
    renderer.forceContextLoss();
  };

  engine.resize();
  return engine;
}
