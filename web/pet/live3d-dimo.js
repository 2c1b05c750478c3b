// The Dimo character engine: a chibi blue hooded creature with a white face mask, swept-back ears
// with yellow tips, a white fur collar and a star-tipped tail, sitting behind a navy keyboard.
// The shapes come from dimo-geometry, the colour zones from dimo-shaders and every decision of
// how it moves from the brain in dimo-behaviour; this module builds the scene, poses it from the
// brain's record each frame and answers the page.

import * as THREE from '../vendor/three.module.js';
import {
  bothWindings, canvasCssSize, chooseTier, clamp, createEngineRenderer, createHitShapes, createPicker, createProjector, createWorkMouse, disposeEngine,
  geometryFrom, keepCanvasFitted, mergeGeometries, mix, readFrameState, rendererStats, reversedWinding, showBothSides, smooth, stateSteps, vertexNormals,
} from './engine-kit.js';
import { createKeyBadgeLayer } from './key-badge-layer.js';
import {
  createEdgePeekController,
  createIpVfxController,
  createKeyboardReveal,
  createThemeController,
  stageView,
  syncWebGLViewSize,
  themeKit,
} from './controllers.js';
import { createDesk, createKeyHolds, legendOf, MOD_LABELS } from './desk-kit.js';
import * as G from './dimo-geometry.js';
import { createDimoBrain, gaitLeg, GAIT_OFFSETS } from './dimo-behaviour.js';
import { CAP_FRAG, CAP_VERT, ZONE_FRAG, ZONE_MODES, ZONE_VERT } from './dimo-shaders.js';

const UNIT = 0.188;
const Z0 = 0.39;
const DESK_DX = 0.24;
const KEY_TOP = 0.11;
const CAT_SCALE = 0.88;
const CAT_Z = -0.44;
const RISE = 34;
const FALL = 48;
const STRIKE = RISE + FALL;
const FOOT = G.DIMO_GEO.FOOT;
const LEG_R = G.DIMO_GEO.LEG_R;
const HEAD_AT = G.DIMO_GEO.head;
const HEAD_R = G.DIMO_GEO.HEAD_R;
const KEY_INK = '#2c4370';
const CAP = { key: '#f7f8fc', mod: '#c8defa', ret: '#ffdd57', '`': '#ff9b6b', space: '#f0f6ff' };
const LIT = '#7ce3ff';
const HALF_PI = Math.PI / 2;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const srgbVec = (hex) => {
  const c = new THREE.Color(hex);
  return new THREE.Vector3(...c.convertLinearToSRGB().toArray());
};
const vec = (a) => new THREE.Vector3(a[0], a[1], a[2]);

// `mode` is 'DHEAD' (the head's program) or a name in ZONE_MODES.
// Every zone surface is drawn from its front faces (one program for all but the head): a surface
// whose both sides show lists its triangles in both windings.
function zoneMaterial(mode, base, { fresnel = 0 } = {}) {
  return new THREE.ShaderMaterial({
    vertexShader: ZONE_VERT,
    fragmentShader: ZONE_FRAG,
    defines: mode === 'DHEAD' ? { MODE_DHEAD: 1 } : {},
    uniforms: {
      uMode: { value: ZONE_MODES[mode] || 0 },
      cBase: { value: srgbVec(base) },
      cWhite: { value: srgbVec(G.DIMO.WHITE) },
      cYellow: { value: srgbVec(G.DIMO.YELLOW) },
      cOrange: { value: srgbVec(G.DIMO.ORANGE) },
      cNavy: { value: srgbVec(G.DIMO.NAVY) },
      uFresnel: { value: fresnel },
      uLift: { value: 0 },
      uLid: { value: 0 },
      uAngry: { value: 0 },
      uEyeMode: { value: 0 },
      uGaze: { value: new THREE.Vector2() },
      uGlint: { value: 1 },
      uMouth: { value: new THREE.Vector4(0, 1, 0, 0) },
      uFrown: { value: 0 },
    },
  });
}
const outlineMaterial = (color = G.DIMO.NAVY) => new THREE.MeshBasicMaterial({ color, side: THREE.BackSide, depthWrite: false });

// Normals are worked out when the arrays have none.
const geometryOf = (data, extra) => geometryFrom({ ...data, normals: data.normals || vertexNormals(data.positions, data.indices) }, extra);

// A geometry sharing `geo`'s vertices whose triangles come in both windings: drawn from front faces
// it shows what `geo` drawn from both sides shows, with the one program of the front side.
function bothSides(geo) {
  const g = new THREE.BufferGeometry();
  for (const [name, attr] of Object.entries(geo.attributes)) g.setAttribute(name, attr);
  g.setIndex(geo.index);
  showBothSides(g).computeBoundingSphere();
  return g;
}

// A copy of a geometry pushed out along its normals (an outline shell).
function shellOf(geo, d) {
  const g = geo.clone();
  const p = g.attributes.position;
  const n = g.attributes.normal;
  for (let i = 0; i < p.count; i += 1) p.setXYZ(i, p.getX(i) + n.getX(i) * d, p.getY(i) + n.getY(i) * d, p.getZ(i) + n.getZ(i) * d);
  g.computeBoundingSphere();
  return g;
}

// A tube whose vertices are rewritten when its pose changes; its outline shell follows it. The
// fill shows both sides of its surface.
function createTube(rings, sides, fill, outline) {
  const n = rings * sides + 2;
  const indices = G.tubeIndices(rings, sides);
  const make = (mat, tris) => {
    const positions = new Float32Array(n * 3);
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    g.setAttribute('normal', new THREE.BufferAttribute(new Float32Array(n * 3), 3));
    g.setIndex(new THREE.BufferAttribute(tris, 1));
    const m = new THREE.Mesh(g, mat);
    m.frustumCulled = false;
    return m;
  };
  const core = make(fill, bothWindings(indices));
  core.renderOrder = -3;
  const rim = make(outline, indices);
  rim.renderOrder = -2;
  let key = '';
  return {
    core,
    rim,
    // centre(u) -> [x, y, z]; radius(u) -> r; rimWidth(u) -> extra radius of the outline
    shape(poseKey, centre, radius, rimWidth) {
      if (poseKey === key) return false;
      key = poseKey;
      for (const [mesh, extra] of [[core, () => 0], [rim, rimWidth]]) {
        const pos = mesh.geometry.attributes.position;
        G.writeTube(pos.array, rings, sides, centre, (u) => {
          const r = radius(u) + extra(u);
          return [r, r];
        });
        // (the rings' frame keeps the winding outward, so the outline's back faces stay behind)
        vertexNormals(pos.array, indices, mesh.geometry.attributes.normal.array);
        pos.needsUpdate = true;
        mesh.geometry.attributes.normal.needsUpdate = true;
        mesh.geometry.computeBoundingSphere();
      }
      return true;
    },
  };
}

export function createDimoLive(canvas) {
  const { tier } = chooseTier();
  const low = tier === 'low';
  const renderer = createEngineRenderer(canvas, { low, name: 'live3d-dimo' });
  if (!renderer) return null;
  const badgeLayer = createKeyBadgeLayer(renderer, 'dimo');
  let maxDpr = low ? 1.25 : 2;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 2.68, 8.05);
  camera.lookAt(0, 1.22, 0.08);
  camera.updateMatrixWorld();
  const owned = { textures: [] };

  // ---- desk ------------------------------------------------------------------------------
  const legendFonts = '-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif';
  const desk = createDesk({
    unit: UNIT,
    z0: Z0,
    deskDx: DESK_DX,
    low,
    slabs: [
      { grow: 0, r: 0.14, h: 0.07, color: '#233963' },
      { grow: -0.14, r: 0.09, h: 0.015, y: 0.062, color: '#335087' },
    ],
    capColor: (k) => CAP[k.label] || (k.cls === 'mod' ? CAP.mod : CAP.key),
    cap: { inset: 0.024, r: 0.04, h: 0.04, y: KEY_TOP - 0.04, spanGaps: true, material: new THREE.ShaderMaterial({ vertexShader: CAP_VERT, fragmentShader: CAP_FRAG }) },
    hit: LIT,
    legends: {
      drawCell(ctx, k, cx, cy, cell) {
        const s = cell / 128;
        if (k.label === 'space') {
          ctx.beginPath();
          for (let i = 0; i < 8; i += 1) {
            const a = -HALF_PI + (i * Math.PI) / 4;
            const r = (i % 2 ? 15 : 40) * s;
            ctx.lineTo(cx + r * Math.cos(a), cy + r * Math.sin(a));
          }
          ctx.closePath();
          ctx.fillStyle = '#f5b82e';
          ctx.strokeStyle = '#2c4370';
          ctx.lineWidth = 4 * s;
          ctx.lineJoin = 'round';
          ctx.fill();
          ctx.stroke();
          return true;
        }
        const text = legendOf(k.label);
        if (!text) return false;
        const ink = k.label === 'ret' ? '#6e4406' : k.label === '`' ? '#fffaf2' : KEY_INK;
        ctx.strokeStyle = ink;
        ctx.fillStyle = ink;
        ctx.lineJoin = 'round';
        ctx.lineWidth = Math.max(1, 2.2 * s);
        ctx.font = [...text].length > 1 ? `800 ${40 * s}px ${legendFonts}` : `900 ${72 * s}px ${legendFonts}`;
        ctx.strokeText(text, cx, cy + 6 * s);
        ctx.fillText(text, cx, cy + 6 * s);
        return true;
      },
      anisotropy: 8,
      renderOrder: 1,
      y: KEY_TOP + 0.001,
      face: (k) => (k.label === 'space' ? [UNIT - 0.04, UNIT - 0.04] : [Math.min(k.w * UNIT - 0.042, 0.42), UNIT - 0.042]),
    },
    mouse: {
      scale: 1,
      rim: 0x233963,
      skirt: '#3b5d9c',
      palm: '#d4e6fc',
      button: '#f7f9ff',
      seam: '#486599',
      ao: '#89ace0',
      bezel: '#233963',
      channel: '#162645',
      wheel: '#ffdd57',
      wheelRing: '#d4a21c',
      hit: LIT,
      emblem: 'dimo',
    },
  });
  const { board, keys, caps, hitColor, chooser: pawChooser, mouse: designer } = desk;
  const [baseSlab, deckSlab] = desk.slabs;
  owned.textures.push(desk.atlas);
  const mouse = designer.group;
  scene.add(board, mouse);

  // ---- figure -----------------------------------------------------------------------------
  const pet = new THREE.Group();
  pet.position.set(0, 0, CAT_Z);
  pet.scale.setScalar(CAT_SCALE);
  scene.add(pet);
  const upper = new THREE.Group();
  pet.add(upper);

  const blueMat = (fresnel = 0) => zoneMaterial('PLAIN', G.DIMO.BLUE, { fresnel });
  const navy = outlineMaterial();
  const outsideHead = outlineMaterial();
  Object.assign(outsideHead, { stencilWrite: true, stencilRef: 1, stencilFunc: THREE.NotEqualStencilFunc, stencilWriteMask: 0, stencilZPass: THREE.KeepStencilOp });

  // body loft
  const tables = G.loftTables();
  const bodyIdx = G.bodyIndices();
  const bodyPos = new Float32Array(G.bodyVertexCount() * 3);
  const bodyGeo = geometryOf({ positions: bodyPos, normals: new Float32Array(bodyPos.length), indices: bodyIdx });
  const bodyMesh = new THREE.Mesh(bodyGeo, blueMat(1));
  bodyMesh.renderOrder = -3;
  const bodyShellPos = new Float32Array(bodyPos.length);
  const bodyShellGeo = geometryOf({ positions: bodyShellPos, normals: new Float32Array(bodyPos.length), indices: bodyIdx });
  const bodyShell = new THREE.Mesh(bodyShellGeo, navy);
  bodyShell.renderOrder = -2;
  bodyMesh.frustumCulled = false;
  bodyShell.frustumCulled = false;
  upper.add(bodyMesh, bodyShell);

  // collar
  const collarN = (G.COLLAR_U + 1) * (G.COLLAR_V + 1);
  const collarIdx = G.collarIndices();
  const collarPos = new Float32Array(collarN * 3);
  const collarShade = new Float32Array(collarN * 3);
  // (both sides of the surface show)
  const collarGeo = geometryOf({ positions: collarPos, normals: new Float32Array(collarN * 3), indices: bothWindings(collarIdx) }, { aRest: [collarShade, 3] });
  const collarMat = zoneMaterial('COLLAR', G.DIMO.WHITE);
  Object.assign(collarMat, {
    stencilWrite: true, stencilRef: 2, stencilFuncMask: 1, stencilFunc: THREE.EqualStencilFunc, stencilWriteMask: 2, stencilZPass: THREE.ReplaceStencilOp,
  });
  const collar = new THREE.Mesh(collarGeo, collarMat);
  collar.renderOrder = 2;
  collar.frustumCulled = false;
  // the wings' outline: only on the wing tips, only outside both head and collar
  const wingPush = new Float32Array(collarN);
  const wingPos = new Float32Array(collarN * 3);
  // (the collar's triangles turned around and drawn from their fronts: its back faces)
  const wingGeo = geometryOf({ positions: wingPos, normals: new Float32Array(collarN * 3), indices: reversedWinding(collarIdx) }, { aRest: [collarShade, 3] });
  const wingMat = zoneMaterial('PLAIN', '#3a4f73');
  wingMat.uniforms.cNavy.value.copy(wingMat.uniforms.cBase.value);
  Object.assign(wingMat, {
    depthWrite: false, stencilWrite: true, stencilRef: 0, stencilFuncMask: 3, stencilFunc: THREE.EqualStencilFunc, stencilWriteMask: 0, stencilZPass: THREE.KeepStencilOp,
  });
  const wing = new THREE.Mesh(wingGeo, wingMat);
  wing.renderOrder = 4;
  wing.frustumCulled = false;
  upper.add(collar, wing);
  let loft = null;
  let bodyKey = '';
  function poseBody(k, wl, ws, bob) {
    const key = [k, wl, ws, bob].map((v) => v.toFixed(4)).join(',');
    if (key === bodyKey) return false;
    bodyKey = key;
    loft = G.blendLoft(tables, k, wl, ws, bob);
    G.writeBody(loft, bodyPos);
    vertexNormals(bodyPos, bodyIdx, bodyGeo.attributes.normal.array);
    const n = bodyGeo.attributes.normal.array;
    for (let i = 0; i < bodyPos.length; i += 1) bodyShellPos[i] = bodyPos[i] + n[i] * 0.022;
    bodyShellGeo.attributes.normal.array.set(n);
    for (const g of [bodyGeo, bodyShellGeo]) {
      g.attributes.position.needsUpdate = true;
      g.attributes.normal.needsUpdate = true;
      g.computeBoundingSphere();
    }
    G.writeCollar(loft, k, collarPos, collarShade, wingPush);
    vertexNormals(collarPos, collarIdx, collarGeo.attributes.normal.array);
    const cn = collarGeo.attributes.normal.array;
    // the collar's normals face the body or away by the winding; the push goes away from the spine
    for (let i = 0; i < collarN; i += 1) {
      const sgn = cn[i * 3] * collarPos[i * 3] + cn[i * 3 + 2] * (collarPos[i * 3 + 2] - 0.1) >= 0 ? 1 : -1;
      for (let c = 0; c < 3; c += 1) wingPos[i * 3 + c] = collarPos[i * 3 + c] + sgn * cn[i * 3 + c] * wingPush[i];
    }
    wingGeo.attributes.normal.array.set(cn);
    wingGeo.attributes.position.needsUpdate = true;
    wingGeo.attributes.normal.needsUpdate = true;
    wingGeo.computeBoundingSphere();
    collarGeo.attributes.position.needsUpdate = true;
    collarGeo.attributes.normal.needsUpdate = true;
    collarGeo.attributes.aRest.needsUpdate = true;
    collarGeo.computeBoundingSphere();
    return true;
  }
  poseBody(0, 0, 0, 0);

  // head
  const headPivot = new THREE.Group();
  upper.add(headPivot);
  const head = new THREE.Group();
  headPivot.add(head);
  const headData = G.buildHead(tier);
  const headGeo = geometryOf(headData, { aRest: [headData.dirs, 3] });
  const headMat = zoneMaterial('DHEAD', G.DIMO.BLUE);
  Object.assign(headMat, { stencilWrite: true, stencilRef: 1, stencilFunc: THREE.AlwaysStencilFunc, stencilZPass: THREE.ReplaceStencilOp });
  const headMesh = new THREE.Mesh(headGeo, headMat);
  headMesh.renderOrder = -4;
  const headShell = new THREE.Mesh(headGeo, navy);
  headShell.scale.set(1.019, 1.019, 1.016);
  headShell.renderOrder = -2;
  const chinShadow = new THREE.Mesh(
    headGeo,
    new THREE.MeshBasicMaterial({
      color: '#aab2c2', transparent: true, opacity: 0.55, side: THREE.BackSide, depthTest: false, depthWrite: false,
      stencilWrite: true, stencilRef: 2, stencilFunc: THREE.EqualStencilFunc, stencilWriteMask: 0, stencilZPass: THREE.KeepStencilOp,
    }),
  );
  chinShadow.scale.set(1.016, 1.016, 1.014);
  chinShadow.renderOrder = 5;
  head.add(headMesh, headShell, chinShadow);
  const headU = headMat.uniforms;

  // ears
  // (both sides of the ear's surface show; its outline is drawn from the back faces only)
  const earData = G.buildEar();
  const earGeo = geometryOf({ ...earData, indices: bothWindings(earData.indices) });
  const earShellGeo = shellOf(earGeo, 0.019);
  earShellGeo.setIndex(new THREE.BufferAttribute(earData.indices, 1));
  const earMat = zoneMaterial('EAR', G.DIMO.BLUE);
  const ears = [-1, 1].map((s) => {
    const pivot = new THREE.Group();
    pivot.position.set(s * G.EAR_PIVOT[0], G.EAR_PIVOT[1], G.EAR_PIVOT[2]);
    pivot.scale.x = s;
    const mesh = new THREE.Mesh(earGeo, earMat);
    mesh.renderOrder = -3;
    const shell = new THREE.Mesh(earShellGeo, outsideHead);
    shell.renderOrder = -2;
    pivot.add(mesh, shell);
    head.add(pivot);
    return { s, pivot, mesh };
  });

  // crest tufts (their material is the legs', feet's and tail's too)
  const limbMat = blueMat(0);
  // the three tufts as one mesh (and one outline): fewer draw calls
  const tuftParts = G.TUFTS.map((tf) => {
    const g = geometryOf(G.buildTuft(tf, low ? 16 : 22, low ? 14 : 20));
    const m = new THREE.Matrix4().compose(new THREE.Vector3(tf.x, tf.dy, tf.dz), new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 0, 1), tf.rot), new THREE.Vector3(1, 1, 1));
    return { g, m };
  });
  const tuftGeo = mergeGeometries(tuftParts.map(({ g, m }) => g.clone().applyMatrix4(m)));
  const tuftShellGeo = mergeGeometries(tuftParts.map(({ g, m }) => shellOf(g, 0.019).applyMatrix4(m)));
  for (const { g } of tuftParts) g.dispose();
  const tuftMesh = new THREE.Mesh(tuftGeo, limbMat);
  tuftMesh.renderOrder = -3;
  const tuftShell = new THREE.Mesh(tuftShellGeo, outsideHead);
  tuftShell.renderOrder = -2;
  head.add(tuftMesh, tuftShell);
  const tufts = [tuftMesh];

  // legs and feet
  const tubeRings = low ? 20 : 28;
  const tubeSides = low ? 10 : 14;
  // (legs, feet and tail show both sides of their surfaces)
  const ball = new THREE.SphereGeometry(1, low ? 14 : 20, low ? 10 : 14);
  const ballBoth = bothSides(ball);
  // both toe lines of a foot in one geometry
  const toeGeo = mergeGeometries(
    [-0.07, 0.07].map((x) => {
      const g = new THREE.SphereGeometry(1, 8, 6);
      const m = new THREE.Matrix4().compose(
        new THREE.Vector3(x * FOOT, 0.079 * FOOT, 0.2 * FOOT),
        new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(1, 0, 0), 0.55),
        new THREE.Vector3(0.011, 0.009, 0.055),
      );
      return g.applyMatrix4(m);
    }),
  );
  const navyFill = new THREE.MeshBasicMaterial({ color: G.DIMO.NAVY });
  function makeFoot() {
    const grp = new THREE.Group();
    const fill = new THREE.Mesh(ballBoth, limbMat);
    fill.renderOrder = -3;
    fill.scale.set(0.2 * FOOT, 0.11 * FOOT, 0.31 * FOOT);
    const rim = new THREE.Mesh(ball, navy);
    rim.scale.set(0.216 * FOOT, 0.118 * FOOT, 0.325 * FOOT);
    rim.position.set(0, -0.012, 0.022);
    rim.renderOrder = -2;
    grp.add(fill, rim);
    grp.add(new THREE.Mesh(toeGeo, navyFill));
    pet.add(grp);
    return { grp, fill };
  }
  const paws = ['L', 'R'].map((side) => {
    const s = side === 'L' ? -1 : 1;
    const tube = createTube(tubeRings, tubeSides, limbMat, navy);
    const shoulderBall = new THREE.Mesh(ballBoth, limbMat);
    shoulderBall.renderOrder = -3;
    pet.add(tube.core, tube.rim, shoulderBall);
    const foot = makeFoot();
    const rest = vec(G.DIMO_GEO.rest);
    rest.x *= s;
    return {
      side, s, tube, shoulderBall, foot,
      pos: rest.clone(), from: new THREE.Vector3(), to: new THREE.Vector3(), strikeAt: -1e9, keys: new Set(), order: [],
      landed: true, worldX: null, keyIndex: -1, shoulder: new THREE.Vector3(),
    };
  });
  const hinds = [-1, 1].map((s) => {
    const tube = createTube(low ? 14 : 18, tubeSides, limbMat, navy);
    pet.add(tube.core, tube.rim);
    return { s, tube, foot: makeFoot() };
  });

  // tail and star
  const tailGroup = new THREE.Group();
  pet.add(tailGroup);
  const tail = createTube(tubeRings, tubeSides, limbMat, navy);
  tailGroup.add(tail.core, tail.rim);
  const starShape = (pts) => new THREE.Shape(pts.map(([x, y]) => new THREE.Vector2(x, y)));
  const starPts = G.starOutline(low ? 4 : 6);
  const starGeo = new THREE.ExtrudeGeometry(starShape(starPts), { depth: 0.14, bevelEnabled: true, bevelThickness: 0.06, bevelSize: 0.03, bevelSegments: 4, curveSegments: 4 });
  starGeo.translate(0, 0, -0.07);
  const starShellGeo = new THREE.ExtrudeGeometry(starShape(G.offsetOutline(starPts, 0.02 + 0.03)), { depth: 0.16, bevelEnabled: true, bevelThickness: 0.06, bevelSize: 0.0, bevelSegments: 1 });
  starShellGeo.translate(0, 0, -0.08);
  const star = new THREE.Group();
  const starMesh = new THREE.Mesh(starGeo, zoneMaterial('STAR', G.DIMO.BLUE));
  starMesh.renderOrder = -3;
  const starShell = new THREE.Mesh(starShellGeo, navy);
  starShell.renderOrder = -2;
  star.add(starMesh, starShell);
  tailGroup.add(star);

  // ---- controllers -------------------------------------------------------------------------
  const reveal = createKeyboardReveal(board, mouse);
  const peek = createEdgePeekController({
    camera, petZ: CAT_Z, petScale: CAT_SCALE, basePoke: 0.08, liftY: 0.22, leanZ: 0.28, turnY: 0.28, headTurn: 0.32,
    upperGripY: 1.04, lowerGripY: 0.58, gripInsetUpper: 0.12, gripInsetLower: 0.2, gripFwdZ: 0.78, lowerFwdZ: 0.86,
    waveOutX: 1.3, waveY: 1.44, waveZ: 0.76, maxReach: 1.05,
  });
  const theme = createThemeController({
    skinId: 'dimo',
    head,
    boardBase: baseSlab,
    boardDeck: deckSlab,
    wheel: designer.wheel.children[0],
    keyList: keys,
    capMesh: caps,
    hitColor,
    modLabels: MOD_LABELS,
    accentLabels: ['ret', '`'],
    anchor: { rx: 0.8, topY: 0.72, eyeY: 0.05, frontZ: 0.75, scale: 1.0 },
    themeKit,
  });
  const vfx = createIpVfxController(scene, {
    motif: 'light',
    scale: 1.08,
    bounds: { x: [-1.95, 1.95], y: [0.7, 3.35], z: [-0.95, 1.25] },
    snoreEnabled: true,
    snoreParent: head,
    snoreOffset: new THREE.Vector3(0.1, -0.22, HEAD_R[2] + 0.26),
    snoreScale: 0.135,
    palette: {
      zzzStroke: '#31549c', zzzTop: '#ffffff', zzzMid: '#ffe98a', zzzBot: '#84c5ff', bubbleTint: '#bfe2ff',
      motifStroke: '#31549c', motifFillA: '#ffffe6', motifFillB: '#ffd94a', snoreTint: [0.84, 0.94, 1.0],
    },
  });

  // ---- state --------------------------------------------------------------------------------
  let brain = null;
  const S = {
    turn: 0, turnV: 0, nod: 0, nodV: 0, tilt: 0, tiltV: 0, lid: 0, gazeX: 0, gazeY: 0, phase: 0,
    blinkAt: 4800, blinkUntil: -1e9, drop: 0, pet: 0, grab: 0, shield: 0, pawShield: 0, waveAmt: 0,
    shift: 0, lean: 0, open: 0, wide: 1, tongue: 0, tongueX: 0, frown: 0, collarLift: 0.18,
  };
  const held = createKeyHolds();
  let lastMousing = false;
  let lastKeyAt = -1e9;
  const workMouse = createWorkMouse();
  let lastNow = null;
  let nowMs = performance.now();
  let disposed = false;
  let animating = true;
  let hitAt = -1e9;
  let shownLast = true;
  let lastFx = null;
  const engine = { id: 'dimo', tier, hit: { ellipses: [[278, 200, 140, 212]], rects: [[38, 362, 536, 502]] }, hitVersion: 0 };

  const v1 = new THREE.Vector3();
  const v2 = new THREE.Vector3();
  const gripTarget = new THREE.Vector3();

  const cssSize = canvasCssSize(canvas);
  const project = createProjector(camera, cssSize);
  const setCapLit = desk.setLit;
  const ensureBrain = (now) => {
    if (!brain) brain = createDimoBrain({ now, rng: Math.random });
    return brain;
  };

  engine.press = (label) => {
    if (disposed || !label) return null;
    const now = nowMs;
    const b = ensureBrain(now);
    held.hold(label, now);
    lastKeyAt = now;
    const side = pawChooser.choose(label, lastMousing);
    if (!side) return null;
    const index = pawChooser.capFor(label, side);
    if (index < 0) return null;
    setCapLit(index, true);
    const onStrike = b.press(label, now);
    const k = keys[index];
    const point = project(v1.set(k.x, KEY_TOP, k.z));
    if (onStrike) {
      for (const p of paws) {
        p.keys.clear();
        p.order = [];
      }
      return { side, label, delay: 0, point, strike: true };
    }
    if (b.atHome()) {
      const paw = paws[side === 'L' ? 0 : 1];
      pawChooser.hold(paw, label);
      strike(paw, index, now);
    }
    return { side, label, delay: STRIKE + 70, point };
  };

  function strike(paw, index, now) {
    paw.keyIndex = index;
    paw.from.copy(paw.pos);
    paw.strikeAt = now;
    paw.landed = false;
    paw.worldX = keys[index].x;
  }

  engine.release = (label) => {
    const was = held.drop(label);
    if (disposed || !was) return;
    desk.unlight(label);
    pawChooser.letGo(paws, label, (paw, i) => strike(paw, i, nowMs));
  };

  engine.poke = (part, side = 0, combo = 1) => {
    if (disposed) return;
    const now = nowMs;
    const b = ensureBrain(now);
    b.poke(part, Number(side) || 0, combo, now);
    if (part === 'desk') {
      held.pokeDesk(now, engine.press);
    }
    animating = true;
  };

  const isMousingAt = (state, now) =>
    state?.showKeyboard !== false && ((now - workMouse.at < 1600 && !state?.grabbed) || (brain && now < brain.out.ev.mousePokeEnd));
  engine.isMousing = (state) => isMousingAt(state, finite(state?.now) ? state.now : nowMs);
  engine.moodState = () => (brain ? brain.mood.state() : { annoy: 0, grumpy: 0, strike: 0, dir: 1 });
  engine.isAnimating = () => !disposed && animating;

  // ---- frame ----------------------------------------------------------------------------------
  let dt = 1 / 60;
  const { ease, spring } = stateSteps(S, () => dt);
  const famPoint = (field, wl, ws) => {
    const a = G.DIMO_STAND[field];
    const b = G.DIMO_LIE[field];
    const c = G.DIMO_STRETCH[field];
    const w0 = 1 - wl - ws;
    return [0, 1, 2].map((i) => a[i] * w0 + b[i] * wl + c[i] * ws);
  };

  function frame(state = {}) {
    if (disposed) return;
    const now = finite(state.now) ? state.now : performance.now();
    nowMs = now;
    const b = ensureBrain(now);
    dt = lastNow === null ? 1 / 60 : clamp((now - lastNow) / 1000, 0.001, 0.11);
    lastNow = now;
    keepCanvasFitted(renderer, maxDpr, () => engine.resize());
    held.expire(now, engine.release);

    const { shown, grabbed, ai, peekDir, beat, rhythm } = readFrameState(state);
    shownLast = shown;
    const sleep = clamp(Number(state.sleep) || 0, 0, 1);
    const asleep = sleep > 0.5;
    const sleepE = smooth(0.12, 0.85, sleep);
    const petted = !!state.petting && !asleep;
    const shielding = !!state.shield && !asleep && !grabbed;
    workMouse.track(state, now, cssSize(), shown);
    const mousing = !!isMousingAt(state, now) && !petted;
    lastMousing = mousing;
    const keyHeld = paws[0].keys.size + paws[1].keys.size > 0 || held.size > 0;
    const ep = peek.update(state, dt, now, { asleep });

    ease('pet', petted ? 1 : 0, 12, 9);
    ease('grab', grabbed ? 1 : 0, 14, 9);
    ease('shield', shielding ? 1 : 0, 16, 11);
    const o = b.step({
      now, dt, showKeyboard: shown, sleep, grabbed, petted, pet: S.pet, shield: shielding, peeking: peekDir !== 0,
      edgePeek: ep.active, rhythm, aiWaiting: !!ai.waiting, aiCelebrateAt: ai.celebrateAt || 0, keyHeld,
      lastKey: lastKeyAt, lastWorkMouse: workMouse.at, lastMouse: finite(state.lastMouse) ? state.lastMouse : -1e9, moodDebug: state.moodDebug,
    });
    const P = o.P;
    const M = o.mood;
    const kE = P.kE;
    const sit = 1 - kE;
    const wl = P.lie;
    const ws = P.stretch;
    const hop = o.hop;
    const striking = M.strikeAmt;
    const strikeOn = o.onStrike;
    const home = b.atHome();
    const sinceKey = now - lastKeyAt;
    const lastStrikeAt = Math.max(paws[0].strikeAt, paws[1].strikeAt);
    const hover = shown && home && now - lastStrikeAt < 900 && !asleep && !ai.waiting && !o.celebrating && !shielding;
    const looking = shown && now - lastStrikeAt < 1000 && !asleep && striking < 0.35 && !ai.waiting && !shielding;
    const lastPaw = paws[0].strikeAt > paws[1].strikeAt ? -1 : 1;
    const waving = now - o.ev.waveAt < 920 && sit > 0.5 && !asleep && !grabbed;
    ease('waveAmt', waving ? 1 : 0, 16, 9);
    ease('pawShield', shielding && kE < 0.35 ? 1 : 0, 18, 10);
    ease('drop', sleepE, 2.6);

    // pointer follow
    head.getWorldPosition(v1);
    const hp = project(v1);
    const follow = state.pointer && sleepE < 0.85 && !looking ? 1 : 0;
    const pdx = follow ? clamp((state.pointer.x - hp.x) / 300, -1.5, 1.5) : 0;
    const pdy = follow ? clamp((state.pointer.y - hp.y) / 300, -1.5, 1.5) : 0;

    // breathing
    S.phase += dt * (asleep ? 1.6 : 2.4);
    const breath = Math.sin(S.phase);
    const huff = o.huff;

    // body shift toward far keys at home
    let shiftGoal = 0;
    if (home && kE < 0.15 && shown) {
      const r = paws[1];
      const l = paws[0];
      const farR = (now - r.strikeAt < 400 || r.keys.size) && r.worldX !== null && r.worldX > 0.45;
      const farL = (now - l.strikeAt < 400 || l.keys.size) && l.worldX !== null && l.worldX < -0.35;
      if (mousing && farR) shiftGoal = clamp(-0.18 + (r.worldX - 0.5) * 0.16, -0.24, 0.12);
      else if (mousing) shiftGoal = -0.46;
      else if (farR) shiftGoal = clamp((r.worldX - 0.35) * 0.4, 0, 0.46);
      else if (farL) shiftGoal = clamp((l.worldX + 0.25) * 0.4, -0.46, 0);
    }
    ease('shift', shiftGoal, 7);

    // lean
    let leanGoal = 0;
    if (asleep) leanGoal = 0;
    else if (striking > 0.2) leanGoal = -0.08 * striking;
    else if (mousing) leanGoal = 0.2;
    else if (hover || keyHeld) leanGoal = 0.12;
    ease('lean', leanGoal, 6);

    // place the figure
    const peekAmt = ep.amt;
    pet.position.x = (P.x + S.shift) * (1 - peekAmt) + (ep.rootX || 0) * peekAmt;
    const grabLift = S.grab * (0.06 + 0.025 * Math.sin(now / 120));
    pet.position.y = ((Number(state.hop) || 0) * 0.28 * sit + hop.height + 0.08 * huff) * (1 - 0.5 * peekAmt) + (ep.rootY || 0) * peekAmt + grabLift;
    pet.rotation.set(0, (P.yaw + o.spin) * (1 - peekAmt) + (ep.rootRotY || 0) * peekAmt, (ep.rootRotZ || 0) * peekAmt);
    upper.rotation.x = S.lean * sit * 0.6;
    const squash = hop.squash;
    const tuck = hop.tuck;
    upper.scale.set(
      1 + 0.012 * breath + 0.03 * squash + 0.035 * striking + 0.03 * huff,
      1 + 0.012 * breath - 0.04 * sleepE * sit - 0.06 * squash + 0.03 * tuck - 0.02 * huff,
      1 + 0.02 * breath + 0.025 * striking,
    );
    const bob = 0.03 * P.amp * Math.cos(4 * Math.PI * P.phase) - 0.07 * P.amp * clamp(P.v / 0.25, 0, 1);
    poseBody(P.k < 1e-4 ? 0 : kE, wl, ws, Math.round(bob * 1000) / 1000);

    // collar depth: raised paws show in front of it
    let raise = Math.max(striking * sit, S.shield * sit);
    for (const p of paws) raise = Math.max(raise, smooth(0.52, 0.9, p.pos.y) * (1 - smooth(0.42, 0.76, Math.abs(p.pos.x))) * sit);
    // (the pull is applied in view-space units; at this camera 40 % of it keeps the leg roots
    // behind the collar without hiding a paw raised at the chest)
    collarMat.uniforms.uLift.value = mix(mix(0.18, 0.06, kE), 0.05, raise) * 0.4;
    wingMat.uniforms.uLift.value = Math.max(0.02, collarMat.uniforms.uLift.value - 0.02);

    // head pose
    const chasing = o.episode && o.episode.kind === 'chase';
    const lyingNow = P.act === 'lie' || wl * kE > 0.12;
    let turn = 0;
    let nod = 0;
    let tilt = 0;
    const petSide = Number(state.petSide) < 0 ? -1 : 1;
    if (o.hopping) nod = -0.15;
    else if (shielding || S.shield > 0.08) [turn, nod, tilt] = [-0.18, 0.06, 0.09];
    else if (petted) [turn, nod, tilt] = [-petSide * 0.08, -0.12, petSide * 0.12 + 0.06 * Math.sin(now / 330)];
    else if (looking && !ai.waiting) [turn, nod, tilt] = [lastPaw < 0 ? -0.26 : 0.26, 0.28, 0];
    else if (ai.waiting) [turn, nod, tilt] = [0.08, -0.14, 0.11 + 0.05 * Math.sin(now / 420)];
    else if (rhythm && striking < 0.35) [turn, nod, tilt] = [0.12 * (Number(state.rhythmSide) < 0 ? -1 : 1) + 0.07 * Math.sin(now / 360), -0.05 + 0.16 * beat, 0.08 + 0.08 * beat];
    else if (o.episode && o.episode.kind === 'stretch') [turn, nod, tilt] = [0, -0.3 * ws, 0];
    else if (chasing) [turn, nod, tilt] = [0.6 * P.chaseDir, 0, 0];
    else if (o.episode && o.episode.kind === 'lick') [turn, nod, tilt] = [-0.14 * P.lickAmt, 0.24 * P.lickAmt, 0.08 * P.lickAmt];
    else if (lyingNow) [turn, nod, tilt] = [(P.yaw <= 0 ? 0.22 : -0.22) + (follow ? clamp(0.35 * pdx, -0.28, 0.28) : 0.12 * Math.sin(now / 3100)), follow ? clamp(0.28 * pdy, -0.08, 0.22) : 0.08, 0.06 * Math.sin(now / 2700)];
    else if (follow) [turn, nod, tilt] = [clamp(0.55 * pdx, -0.42, 0.42), clamp(0.45 * pdy, -0.24, 0.4), grabbed ? 0.08 * Math.sin(now / 140) : 0];
    else if (mousing) [turn, nod, tilt] = [-0.34, 0.22, 0];
    else if (peekDir) [turn, nod, tilt] = [peekDir * 0.24 + 0.05 * Math.sin(now / 2400), -0.04, -peekDir * 0.08 + 0.03 * Math.sin(now / 2200)];
    else [turn, nod, tilt] = [0.05 * Math.sin(now / 2600) + 0.32 * kE * Math.sin(now / 1900), -0.06 * kE, grabbed ? 0.08 * Math.sin(now / 140) : 0.07 * kE * Math.sin(now / 2300)];
    const walkW = o.hopping || petted || looking || chasing ? 0 : smooth(0.03, 0.22, P.v) * P.amp;
    turn = mix(turn, -0.32 * Math.sign(P.yaw || 1), walkW);
    nod = mix(nod, 0.04 + 0.03 * Math.sin(4 * Math.PI * P.phase), walkW);
    tilt = mix(tilt, 0, walkW);
    if (!o.hopping && !petted) {
      const lieW = wl * kE;
      turn = mix(turn, lieW * (P.yaw <= 0 ? 0.24 : -0.24), sleepE);
      nod = mix(nod, mix(0.28, 0.12, lieW), sleepE);
      tilt = mix(tilt, mix(0.14, 0.08, lieW), sleepE);
    }
    const tfu = (now - o.ev.tailFlickAt) / 780;
    const flick = tfu >= 0 && tfu < 1 ? Math.sin(Math.PI * tfu) * (1 - 0.3 * tfu) : 0;
    if (!o.hopping && !petted && !chasing) {
      turn = mix(turn, 0.46, flick);
      tilt = mix(tilt, -0.1, flick);
    }
    const etu = (now - o.ev.earTiltAt) / 620;
    if (etu >= 0 && etu < 1) tilt += o.ev.earTiltSide * 0.22 * Math.sin(Math.PI * etu);
    if (S.waveAmt > 0.01) {
      const ws2 = o.ev.waveSide;
      turn = mix(turn, 0.14 * ws2, 0.65 * S.waveAmt);
      tilt = mix(tilt, 0.14 * ws2, 0.65 * S.waveAmt);
      nod = mix(nod, -0.1, 0.65 * S.waveAmt);
    }
    tilt += 0.06 * M.grumpy * sit * Math.sin(now / 380);
    const sa = striking * sit;
    turn = mix(turn, 0.44 * M.dir, sa);
    nod = mix(nod, -0.08, sa);
    tilt = mix(tilt, -0.14 * M.dir + 0.04 * huff * Math.sin(now / 130), sa);
    if (peekAmt > 0.01) {
      turn = mix(turn, ep.headTurn, peekAmt);
      tilt = mix(tilt, ep.headTilt, peekAmt);
      nod = mix(nod, ep.headNod, peekAmt);
    }
    const hf = shielding ? [14, 14, 11] : [6.8, 6.0, 5.2];
    spring('turn', turn, hf[0]);
    spring('nod', nod, hf[1]);
    spring('tilt', tilt, hf[2]);
    const famHead = famPoint('head', wl, ws);
    const headPos = [0, 1, 2].map((i) => mix(HEAD_AT[i], famHead[i], kE));
    headPivot.position.set(
      headPos[0],
      headPos[1] + loft.lift + 0.8 * bob + 0.018 * breath - 0.14 * sleep * sit - 0.06 * P.amp,
      headPos[2] - 0.5 * S.lean * sit + 0.08 * P.amp * clamp(P.v / 0.25, 0, 1),
    );
    head.rotation.set(S.nod, S.turn, S.tilt, 'YXZ');
    headPivot.rotation.x = -upper.rotation.x;

    // ears
    const perk = rhythm ? 0.06 + 0.14 * beat : peekDir ? 0.05 : 0;
    const relax = 0.15 * sleep + 0.2 * S.pet - 0.12 * S.grab + 0.28 * M.grumpy + 0.16 * striking + 0.16 * S.shield - (ai.waiting || o.celebrating ? 0.1 : 0) - perk;
    const earFlick = (at) => {
      const u = (now - at) / 520;
      return u >= 0 && u < 1 ? Math.sin(2.5 * Math.PI * u) * (1 - u) * 0.36 : 0;
    };
    const earHuff = 0.08 * huff * Math.sin(now / 45);
    const rtilt = rhythm ? (Number(state.rhythmSide) < 0 ? -1 : 1) * beat * 0.08 : 0;
    ears[0].pivot.rotation.z = relax + earFlick(o.ev.earL) + earHuff + rtilt;
    ears[1].pivot.rotation.z = -relax - earFlick(o.ev.earR) - earHuff + rtilt;

    // eyes
    if (now >= S.blinkAt) {
      if (!grabbed) S.blinkUntil = now + 130;
      S.blinkAt = now + 2600 + Math.random() * 3600;
    }
    const blink = now < S.blinkUntil ? 1 : 0;
    const mo = o.mouthOut;
    const happy = (S.pet > 0.5 || o.hopping || o.celebrating || (S.waveAmt > 0.35 && !ai.waiting) || flick > 0.45) && !(M.grumpy > 0.45 && !petted) && !shielding;
    const lidGoal = Math.max(
      sleep, Number(state.close) || 0, S.shield, blink, petted || o.hopping ? 1 : 0, o.celebrating ? 0.92 : 0, 0.85 * S.waveAmt, 0.7 * flick,
      mo.squint || 0, Math.max(0.42 * wl * kE, 0.45 * P.lickAmt),
    );
    ease('lid', lidGoal, 34, 16);
    let gx = 0;
    let gy = 0;
    if (striking > 0.4 && !petted) gx = -0.75 * M.dir;
    else if (looking) [gx, gy] = [0.5 * lastPaw, 1];
    else if (follow) [gx, gy] = [clamp(2.4 * pdx, -1, 1), clamp(2.4 * pdy, -1, 1)];
    else if (peekDir) [gx, gy] = [peekDir * 0.45, -0.04];
    else if (mousing) [gx, gy] = [-0.8, 1];
    ease('gazeX', gx, 9);
    ease('gazeY', gy, 9);
    const squeeze = (mo.squeeze || 0) > 0.5 || S.shield > 0.45;
    const closed = S.lid > 0.72 || (happy && S.lid > 0.5) || (squeeze && S.lid > 0.35);
    headU.uEyeMode.value = closed ? (happy ? 1 : squeeze ? 3 : 2) : 0;
    const lidLine = 0.6 * smooth(0, 0.72, S.lid);
    headU.uLid.value = lidLine;
    headU.uAngry.value = clamp(M.grumpy * (1 - S.pet), 0, 1);
    headU.uGlint.value = lidLine < 0.3 ? 1 : 0;
    headU.uGaze.value.set(S.gazeX, S.gazeY);

    // mouth
    let openGoal = 0;
    if (S.shield <= 0.35) {
      openGoal = mo.open;
      if (!asleep) openGoal = Math.max(openGoal, S.pet, 0.7 * S.grab, o.hopping ? 0.55 : 0, o.celebrating ? 0.65 : ai.waiting ? 0.22 : 0, 0.45 * S.waveAmt, 0.32 * huff, rhythm && M.grumpy < 0.35 ? 0.1 + 0.14 * beat : 0);
    }
    ease('open', openGoal, 14, 9);
    ease('wide', mix(mo.wide, 1.08, S.pet), 12);
    ease('tongue', mo.tongue, 12);
    ease('tongueX', mo.tongueX, 12);
    ease('frown', clamp(smooth(0.3, 0.92, M.grumpy) * (1 - S.pet), 0, 1), 8);
    headU.uMouth.value.set(S.open, S.wide, S.tongue, S.tongueX);
    headU.uFrown.value = S.frown;

    // paws
    pet.updateMatrixWorld(true);
    const famShoulder = famPoint('shoulder', wl, ws);
    const famPaw = famPoint('paw', wl, ws);
    const strikeRate = 14;
    const grip = ep.active && !grabbed && !o.celebrating && striking < 0.25 && S.shield < 0.1;
    for (const paw of paws) {
      const s = paw.s;
      const leg = gaitLeg(P.phase, paw.side === 'L' ? GAIT_OFFSETS.frontL : GAIT_OFFSETS.frontR, clamp(P.v / 0.25, 0, 1));
      const gaitW = P.amp * kE;
      paw.shoulder.set(
        s * mix(G.DIMO_GEO.shoulder[0], famShoulder[0], kE),
        mix(G.DIMO_GEO.shoulder[1], famShoulder[1], kE) + loft.lift + bob,
        mix(G.DIMO_GEO.shoulder[2], famShoulder[2], kE) + 0.5 * S.lean * sit,
      );
      const since = now - paw.strikeAt;
      const goal = v2;
      let rate = mix(8.5, 30, P.amp);
      let snapTo = false;
      if (shown && !strikeOn && paw.keyIndex >= 0 && since < STRIKE && home) {
        const k = keys[paw.keyIndex];
        paw.to.set(clamp((k.x - pet.position.x) / CAT_SCALE, paw.shoulder.x - 0.88, paw.shoulder.x + 0.88), KEY_TOP / CAT_SCALE + 0.06, (k.z - CAT_Z) / CAT_SCALE);
        const u = 1 - (1 - Math.min(1, since / 64)) ** 3;
        paw.pos.x = mix(paw.from.x, paw.to.x, u);
        paw.pos.z = mix(paw.from.z, paw.to.z, u);
        const peakY = Math.max(paw.from.y, paw.to.y + 0.6);
        paw.pos.y = since < RISE ? mix(paw.from.y, peakY, since / RISE) : mix(peakY, paw.to.y - 0.03, ((since - RISE) / FALL) ** 2);
        snapTo = true;
      } else if (shown && home && !strikeOn && (paw.keys.size || since < STRIKE + 110) && paw.keyIndex >= 0) {
        goal.copy(paw.to);
        rate = 30;
      } else if (paw.side === 'L' && mousing && home && striking < 0.25) {
        mouse.getWorldPosition(v1);
        goal.set((v1.x - pet.position.x) / CAT_SCALE + 0.02, (0.3 - (state.mouseDown ? 0.05 : 0)) / CAT_SCALE, (v1.z - CAT_Z) / CAT_SCALE);
        rate = 20;
      } else if (grabbed) {
        goal.set(0.8 * s * G.DIMO_GEO.hover[0], G.DIMO_GEO.hover[1] + 0.1 + 0.05 * Math.sin(now / 130 + s), G.DIMO_GEO.hover[2]);
        rate = 14;
      } else if (hover && striking < 0.25) {
        goal.set(s * G.DIMO_GEO.hover[0], G.DIMO_GEO.hover[1] + 0.004 * Math.sin(now / 200), G.DIMO_GEO.hover[2] + 0.6 * S.lean);
        rate = 20;
      } else {
        goal.set(
          s * mix(G.DIMO_GEO.rest[0], famPaw[0], kE),
          mix(G.DIMO_GEO.rest[1], famPaw[1] + leg.dy * gaitW + 0.3 * tuck, kE),
          mix(G.DIMO_GEO.rest[2], famPaw[2] + leg.dz * gaitW, kE),
        );
        if (S.pawShield > 0.001) {
          v1.set(s * 0.37, 0.18 + 0.014 * Math.sin(now / 320 + s), HEAD_R[2] + 0.39 + 0.28 * Math.sin(Math.PI * S.pawShield));
          head.localToWorld(v1);
          pet.worldToLocal(v1);
          goal.lerp(v1, S.pawShield);
          rate = 28;
        } else if (paw.side === 'L' && P.lickAmt > 0.001) {
          goal.lerp(v1.set(-0.22, 0.96 + 0.035 * Math.sin(now / 220), 1.04), P.lickAmt);
        }
        if (S.pawShield < 0.1) {
          if (o.celebrating && sit > 0.5) {
            goal.set(s * 0.54, 1.14 + 0.08 * Math.sin(now / 80 + s), 0.88);
            rate = 26;
          } else if (S.waveAmt > 0.001 && o.ev.waveSide === s) {
            goal.lerp(v1.set(s * 0.54 + 0.13 * Math.sin(now / 62), 1.16 + 0.05 * Math.cos(now / 62), 0.95), S.waveAmt);
            rate = 24;
          }
        }
        if (striking > 0.001) {
          goal.lerp(v1.set(-s * 0.23, 0.77 + 0.02 * Math.sin(now / 160) * striking + 0.04 * huff, s < 0 ? 0.95 : 0.88), striking * sit);
          rate = 14;
        }
        if (o.hopping) rate = 35;
      }
      if (grip) {
        goal.lerp(ep.getPawTarget(paw.side, pet, paw.shoulder, gripTarget), shown ? peekAmt : 1);
        rate = shown ? 14 : 20;
      }
      if (!snapTo) paw.pos.lerp(goal, 1 - Math.exp(-dt * rate));
      drawLimb(paw, kE, leg.swing * gaitW);
    }
    for (const h of hinds) drawHind(h, kE, wl, ws, bob, tuck);
    poseTail(now, sleepE, kE, wl, ws, P, flick, M, beat, rhythm, ep, asleep, sinceKey);

    // effects
    const blocked = grabbed || shielding || striking > 0.25 || peekAmt > 0.12;
    const lieStep = o.episode && o.episode.kind === 'lie' && wl * kE > 0.55 && !follow;
    const sleepAmt = blocked ? 0 : asleep ? 1 : lieStep ? 0.85 : 0;
    let moodAmt = 0;
    if (!asleep && sleepAmt <= 0.25 && !blocked) {
      moodAmt = clamp(
        (ws * kE > 0.25 ? ws * kE : 0) + (chasing ? Math.max(0.65, P.chase) : 0) + (P.lickAmt > 0.35 ? 0.8 * P.lickAmt : 0) +
          (petted ? 0.85 : 0) + (o.celebrating ? 0.95 : 0) + (o.hopping ? 0.8 : 0),
        0,
        1,
      );
    }
    head.getWorldPosition(v1);
    const fx = vfx.update({
      anchor: v1, sleepAmt, snoreAmt: !blocked && asleep && sleep > 0.55 ? 1 : 0, moodAmt,
      offsetX: 0.88, offsetY: 0.44, haloX: 1.12, haloY: 0.42, driftX: 0.42, driftY: 0.54, t: now, phase: S.phase, dt,
    });

    lastFx = { zzz: fx.zzzAmt, snore: fx.snoreAmt, mood: fx.moodAmt };
    updateHit(now, kE, wl, ws, hop.height);
    animating = b.moving() || fx.animating || S.waveAmt > 0.01 || S.pawShield > 0.01 && S.pawShield < 0.99 || peekAmt > 0.005 && peekAmt < 0.995 || (S.shift !== shiftGoal);

    designer.update(dt, { mousing, pressed: !!state.mouseDown, hitColor: null });
    theme.update(now / 1000);
    reveal.apply(shown, dt);
    stageView(camera, true);
    renderer.render(scene, camera);
    stageView(camera, false);
    reveal.restore();
    badgeLayer.draw(state.keyBadge);
  }

  // Front leg: a tube from the shoulder to the paw tip, bowed at the elbow.
  function drawLimb(paw, kE, swing) {
    const sh = paw.shoulder;
    const p = paw.pos;
    const thick = 1 + 0.08 * kE;
    const straight = kE * (1 - 0.75 * swing);
    const tip = [p.x, p.y + 0.05 * FOOT, p.z - 0.1 * FOOT];
    const drop = sh.y - tip[1];
    const slack = clamp(1 - drop / 1.25, 0, 1);
    const far = Math.hypot(tip[0] - sh.x, tip[2] - sh.z);
    const highLift = smooth(0.52, 0.9, p.y);
    const mid = [(sh.x + tip[0]) / 2, (sh.y + tip[1]) / 2, (sh.z + tip[2]) / 2];
    const ctrl = [
      mid[0] + paw.s * (0.1 * slack + 0.04 * far + 0.14 * highLift),
      mid[1] - 0.06 * slack - 0.12 * highLift,
      mid[2] + 0.08 * (1 - highLift),
    ];
    for (let i = 0; i < 3; i += 1) ctrl[i] = mix(ctrl[i], mid[i], straight);
    const a = [sh.x, sh.y, sh.z];
    const out = p.y > 0.3 ? 0.013 : 0.03;
    const key = [...a, ...tip, ...ctrl].map((v) => Math.round(v * 1000)).join(',') + (S.pawShield > 0.12 ? 's' : '');
    const r = (u) => LEG_R * mix(1.25, 0.85, smooth(0, 0.8, u)) * thick;
    paw.tube.shape(key, (u) => G.quad(a, ctrl, tip, u), r, (u) => mix(0.03, out, smooth(0.3, 0.6, u)));
    paw.shoulderBall.position.copy(sh);
    paw.shoulderBall.scale.setScalar(1.02 * r(0));
    const f = paw.foot.grp;
    f.position.copy(p);
    const sc = [mix(1, 0.9, kE), mix(1, 1.15, kE), mix(1, 0.78, kE)];
    f.scale.set(...sc);
    f.rotation.set(-0.5 * highLift, 0, 0);
  }

  // Hind leg: from the hip on the loft's ring 8 to the hind foot; sitting, only the foot shows.
  function drawHind(h, kE, wl, ws, bob, tuck) {
    const s = h.s;
    const hip = G.onRing(loft, 8, s > 0 ? 0.35 : Math.PI - 0.35, -0.05);
    const fam = famPoint('hind', wl, ws);
    const P = brain.out.P;
    const leg = gaitLeg(P.phase, s < 0 ? GAIT_OFFSETS.hindL : GAIT_OFFSETS.hindR, clamp(P.v / 0.25, 0, 1));
    const gw = P.amp * kE;
    const foot = [
      s * mix(G.HIND_SIT[0], fam[0], kE),
      mix(G.HIND_SIT[1], fam[1] + leg.dy * gw + 0.35 * tuck, kE) + 0.22 * Math.sin(Math.PI * kE),
      mix(G.HIND_SIT[2], fam[2] + leg.dz * gw, kE),
    ];
    const mid = [(hip[0] + foot[0]) / 2, (hip[1] + foot[1]) / 2 + mix(0.15, 0, kE), (hip[2] + foot[2]) / 2 + mix(0.1, -0.1, kE)];
    // sitting, the leg is buried in the body and only the foot shows
    h.tube.core.visible = h.tube.rim.visible = kE > 0.02;
    const key = [...hip, ...foot, ...mid].map((v) => Math.round(v * 1000)).join(',');
    h.tube.shape(key, (u) => G.quad(hip, mid, foot, u), (u) => mix(0.32, 0.19, smooth(0, 0.8, u)), (u) => 0.026 * smooth(0.45, 0.72, u));
    h.foot.grp.position.set(foot[0], foot[1], foot[2] + 0.05);
    h.foot.grp.scale.set(mix(1, 0.9, kE), mix(1, 1.15, kE), mix(1, 0.78, kE));
  }

  const tailPts = Array.from({ length: 6 }, () => [0, 0, 0]);
  const starFacing = new THREE.Vector3();
  const qStar = new THREE.Quaternion();
  const mStar = new THREE.Matrix4();
  const axX = new THREE.Vector3();
  const axY = new THREE.Vector3();
  const axZ = new THREE.Vector3();
  function poseTail(now, sleepE, kE, wl, ws, P, flick, M, beat, rhythm, ep, asleep, sinceKey) {
    const st = M.strikeAmt;
    let wag = S.grab * Math.sin(now / 95) * 0.7 + S.pet * Math.sin(now / 260) * 0.35 + P.amp * Math.sin(2 * Math.PI * P.phase) * 0.22;
    if (P.chase > 0.01) wag += Math.sin(now / 70) * 0.5;
    wag += flick * Math.sin(now / 58) * 0.95 + M.grumpy * Math.sin(now / (st > 0.3 ? 98 : 145)) * mix(0.32, 0.68, st);
    if (brain.out.celebrating) wag += Math.sin(now / 70) * 0.55;
    if (rhythm && !asleep && st < 0.25) wag += Math.sin(now / 135) * (0.18 + 0.26 * beat);
    if (ep.active && !asleep && st < 0.25) wag += Math.sin(now / 300) * (0.12 + 0.24 * (ep.hoverAmt || 0));
    const down = S.drop;
    const e = smooth(0, 1, down) * (1 - kE);
    const chaseSide = P.chaseDir;
    for (let i = 0; i < 6; i += 1) {
      for (let c = 0; c < 3; c += 1) {
        const sitP = mix(G.TAILS.up[i][c], G.TAILS.down[i][c], e);
        let fam = mix(G.TAILS.stand[i][c], G.TAILS.walk[i][c], P.tailWalk);
        const ch = c === 0 ? G.TAILS.chase[i][c] * chaseSide : G.TAILS.chase[i][c];
        fam = mix(fam, ch, P.chase);
        fam = mix(fam, G.TAILS.lie[i][c], wl);
        fam = mix(fam, G.TAILS.stretch[i][c], ws);
        tailPts[i][c] = mix(sitP, fam, kE);
      }
      const tip = Math.max(0, (i - 3) / 2);
      tailPts[i][0] += 0.2 * wag * tip * tip;
      tailPts[i][1] += 0.05 * Math.abs(wag) * tip;
    }
    tailGroup.rotation.y = Math.sin(now / 900) * 0.05 * (1 - down) + (sinceKey < 3000 || rhythm ? Math.sin(now / 160) * 0.028 : 0);
    // the star faces the camera
    tailGroup.updateMatrixWorld(true);
    const end = tailPts[5];
    v1.set(...end);
    tailGroup.localToWorld(v1);
    starFacing.copy(camera.position).sub(v1);
    tailGroup.worldToLocal(starFacing.add(v1)).sub(v2.set(...end)).normalize();
    starFacing.add(v1.set(-0.026, -0.062, 0.012)).normalize();
    const flat = Math.max(e, wl * kE);
    const tangent = v2.set(end[0] - tailPts[4][0], end[1] - tailPts[4][1], end[2] - tailPts[4][2]).normalize();
    axZ.copy(starFacing).lerp(v1.set(0, 1, 0), flat).normalize();
    axY.set(0, 1, 0).lerp(tangent, Math.max(flat, kE)).normalize();
    axY.addScaledVector(axZ, -axY.dot(axZ)).normalize();
    axX.crossVectors(axY, axZ);
    mStar.makeBasis(axX, axY, axZ);
    qStar.setFromRotationMatrix(mStar);
    const roll = mix(mix(-1.14, 0.08, kE), -0.18, flat);
    star.quaternion.copy(qStar).multiply(new THREE.Quaternion().setFromAxisAngle(axZ.set(0, 0, 1), roll));
    v1.set(0, 1, 0).applyQuaternion(star.quaternion);
    const off = 0.78 * G.STAR_R + 0.03 - 0.12;
    star.position.set(end[0] + v1.x * off, end[1] + v1.y * off, end[2] + v1.z * off);
    // the tube runs on into the star's neck
    const neck = [end[0] + v1.x * 0.24, end[1] + v1.y * 0.24, end[2] + v1.z * 0.24];
    const pts = [...tailPts.slice(0, 5), [mix(tailPts[4][0], end[0] - v1.x * 0.2, 0.38), mix(tailPts[4][1], end[1] - v1.y * 0.2, 0.38), mix(tailPts[4][2], end[2] - v1.z * 0.2, 0.38)], end, neck];
    const key = pts.flat().map((v) => Math.round(v * 400)).join(',');
    tail.shape(
      key,
      (u) => G.splinePoint(pts, u),
      (u) => 0.082 * (1 + 0.78 * (1 - smooth(0, 0.18, u)) ** 2) * mix(1, 0.86, smooth(0.45, 0.82, u)) * mix(1, 0.52, smooth(0.82, 1, u)),
      (u) => 0.022 * (1 - smooth(0.74, 0.9, u)),
    );
  }

  // ---- hit shapes ------------------------------------------------------------------------------
  const hitCam = camera.clone();
  hitCam.aspect = 560 / 520;
  hitCam.fov = 31;
  hitCam.updateProjectionMatrix();
  const { rectOf, ellipseOf } = createHitShapes(hitCam);
  let deskRect = null;
  const lastHitPose = [NaN, NaN, NaN, NaN, NaN, NaN];
  function updateHit(now, kE, wl, ws, hopH) {
    const pose = [kE, wl * kE, ws * kE, pet.position.x, pet.rotation.y, hopH];
    const changed = pose.some((v, i) => !(Math.abs(v - lastHitPose[i]) < 0.01));
    if (!changed || now - hitAt < 250) return;
    hitAt = now;
    pose.forEach((v, i) => (lastHitPose[i] = v));
    scene.updateMatrixWorld(true);
    if (!deskRect) deskRect = rectOf([board, mouse]).map((v) => Math.round(v));
    const headR = rectOf([headMesh]);
    const torsoR = rectOf([bodyMesh, ...hinds.map((h) => h.foot.grp)], 0.96);
    const rects = [rectOf([ears[0].mesh]), rectOf([ears[1].mesh]), rectOf([tail.core, starMesh]), deskRect].filter(Boolean).map((r) => r.map((v) => Math.round(v)));
    engine.hit = { ellipses: [ellipseOf(headR), ellipseOf(torsoR)], rects };
    engine.hitVersion += 1;
  }

  engine.frame = frame;
  engine.resize = () => {
    if (disposed) return;
    syncWebGLViewSize(renderer, canvas, camera, maxDpr);
  };
  engine.setQuality = (q) => {
    engine.tier = q === 'low' ? 'low' : 'high';
    maxDpr = engine.tier === 'low' ? 1 : 2;
    engine.resize();
  };

  const picker = createPicker(scene, camera, cssSize);
  const hitOrder = () => [
    ['ear', -1, [ears[0].mesh]],
    ['ear', 1, [ears[1].mesh]],
    ['head', 0, [headMesh, ...tufts]],
    ['paw', -1, [paws[0].tube.core, paws[0].foot.fill]],
    ['paw', 1, [paws[1].tube.core, paws[1].foot.fill]],
    ['tail', 1, [tail.core, starMesh]],
    ['body', 0, [bodyMesh, collar, ...hinds.flatMap((h) => [h.tube.core, h.foot.fill])]],
    ['mouse', -1, shownLast ? [mouse] : []],
    ['desk', 0, shownLast ? [board] : []],
  ];
  engine.hitTest = (x, y) => {
    if (disposed) return null;
    picker.aim(x, y);
    // The part whose surface is nearest wins; the order breaks ties. (Ear, leg and tail roots
    // sit inside the head and body: by order alone a click on the forehead would find an ear.)
    let best = null;
    for (const [part, side, objs] of hitOrder()) {
      const hit = picker.hits(objs, { recursive: true })[0];
      if (hit && (!best || hit.distance < best.distance - 1e-6)) best = { part, side, distance: hit.distance };
    }
    if (!best) return null;
    if (best.part === 'head') {
      head.getWorldPosition(v1);
      return { part: 'head', side: x < project(v1).x ? -1 : 1 };
    }
    return { part: best.part, side: best.side };
  };
  engine.headPoint = () => {
    if (disposed) return { x: 0, y: 0 };
    scene.updateMatrixWorld(true);
    return project(head.localToWorld(v1.set(0, HEAD_R[1] + 0.2, 0)));
  };
  engine.pawPoint = (side) => {
    if (disposed || (side !== 'L' && side !== 'R')) return null;
    scene.updateMatrixWorld(true);
    return project(paws[side === 'L' ? 0 : 1].foot.grp.getWorldPosition(v1));
  };
  engine.setTheme = (raw) => (disposed ? null : theme.apply(raw));
  engine.getTheme = () => theme.get();
  engine.stats = () => rendererStats(renderer, engine.tier);
  engine.debugState = () => (brain ? { P: { ...brain.out.P }, episode: brain.out.episode, mood: { ...brain.out.mood }, S: { ...S }, fx: lastFx, hit: engine.hit } : null);
  engine.dispose = () => {
    if (disposed) return;
    disposed = true;
    disposeEngine({ scene, renderer, controllers: [badgeLayer, theme, vfx], geometries: [ball, toeGeo], textures: owned.textures });
  };

  engine.resize();
  return engine;
}
