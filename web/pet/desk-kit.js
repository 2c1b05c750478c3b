// The desk keyboard every character engine shares: its five rows, the legends, the colour class of
// each cap, where each cap stands for an engine's desk constants, which paw strikes a key, and the
// rounded slab that caps and boards are made of.
import * as THREE from '../vendor/three.module.js';
import { createDesignerMouse3D } from './controllers.js';

export const KEY_ROWS = Object.freeze([
  [['`', 1], ...'1234567890'.split('').map((k) => [k, 1]), ['-', 1], ['=', 1], ['del', 2]],
  [['tab', 1.5], ...'qwertyuiop[]'.split('').map((k) => [k, 1]), ['\\', 1.5]],
  [['caps', 1.75], ...'asdfghjkl;\''.split('').map((k) => [k, 1]), ['ret', 2.25]],
  [['shift', 2.25], ...'zxcvbnm,./'.split('').map((k) => [k, 1]), ['shift', 2.75]],
  [['ctrl', 1.25], ['alt', 1.25], ['cmd', 1.25], ['space', 6.75], ['cmd', 1.25], ['alt', 1.25], ['ctrl', 1.25]],
]);
// The owner's left-hand keys: the pet, facing the owner, strikes them with its right ("R") paw.
export const LEFT_HAND_KEYS = new Set(['`', '1', '2', '3', '4', '5', 'tab', 'q', 'w', 'e', 'r', 't', 'caps', 'a', 's', 'd', 'f', 'g', 'shift', 'z', 'x', 'c', 'v', 'b', 'ctrl', 'alt', 'cmd', 'esc']);
export const MOD_LABELS = Object.freeze(['tab', 'caps', 'shift', 'ctrl', 'alt', 'cmd', 'del']);
export const ACCENT_LABELS = Object.freeze(['ret', '`']);
export const KEY_LEGENDS = Object.freeze({ del: '⌫', ret: '⏎', shift: '⇧', cmd: '⌘', space: '' });

export const legendOf = (label) => KEY_LEGENDS[label] ?? label;
export const keyClass = (label) => (ACCENT_LABELS.includes(label) ? 'accent' : MOD_LABELS.includes(label) ? 'mod' : 'key');

// Caps in row order with their centres on the desk: the owner's left end of a row lands on the
// screen's right, the number row nearest the viewer.
export function layoutKeys({ unit, z0, deskDx }) {
  const keys = [];
  KEY_ROWS.forEach((row, r) => {
    const total = row.reduce((s, [, w]) => s + w, 0);
    let cursor = -total / 2;
    for (const [label, w] of row) {
      keys.push({ label, w, cls: keyClass(label), x: deskDx - (cursor + w / 2) * unit, z: z0 + (4 - r + 0.5) * unit });
      cursor += w;
    }
  });
  return keys;
}

// Paw assignment: "L" is the paw on the screen's left. Spaces alternate (the first to "R");
// while mousing the "L" paw stays on the mouse.
export function createPawChooser(keys) {
  let spaceNext = 'R';
  const labels = new Set(keys.map((k) => k.label));
  return {
    choose(label, mousing) {
      if (!labels.has(label)) return null;
      let side;
      if (label === 'space') {
        if (mousing) side = 'R';
        else {
          side = spaceNext;
          spaceNext = spaceNext === 'R' ? 'L' : 'R';
        }
      } else side = LEFT_HAND_KEYS.has(label) ? 'R' : 'L';
      return mousing && side === 'L' ? 'R' : side;
    },
    // The cap a paw strikes for a label: of two caps, "R" takes the one of greatest x.
    capFor(label, side) {
      let best = -1;
      keys.forEach((k, i) => {
        if (k.label !== label) return;
        if (best < 0 || (side === 'R' ? k.x > keys[best].x : k.x < keys[best].x)) best = i;
      });
      return best;
    },
    // A paw holds its keys in the order pressed ({ side, keys: Set, order: [] }).
    hold(paw, label) {
      paw.keys.add(label);
      paw.order = paw.order.filter((l) => l !== label).concat(label);
    },
    // The paws holding a released key let it go and strike again the latest key they still hold
    // (strike(paw, capIndex)).
    letGo(paws, label, strike) {
      for (const paw of paws) {
        if (!paw.keys.has(label)) continue;
        paw.keys.delete(label);
        paw.order = paw.order.filter((l) => l !== label);
        const again = paw.order[paw.order.length - 1];
        if (!again) continue;
        const index = this.capFor(again, paw.side);
        if (index >= 0) strike(paw, index);
      }
    },
  };
}

// A rounded rectangle of w x d with corner radius r, extruded upward by h from y = 0.
export function roundedSlab(w, d, r, h, segs) {
  const s = new THREE.Shape();
  const x = -w / 2;
  const y = -d / 2;
  const rr = Math.min(r, w / 2, d / 2);
  s.moveTo(x + rr, y);
  s.lineTo(x + w - rr, y);
  s.quadraticCurveTo(x + w, y, x + w, y + rr);
  s.lineTo(x + w, y + d - rr);
  s.quadraticCurveTo(x + w, y + d, x + w - rr, y + d);
  s.lineTo(x + rr, y + d);
  s.quadraticCurveTo(x, y + d, x, y + d - rr);
  s.lineTo(x, y + rr);
  s.quadraticCurveTo(x, y, x + rr, y);
  const g = new THREE.ExtrudeGeometry(s, { depth: h, bevelEnabled: false, curveSegments: segs });
  g.rotateX(-Math.PI / 2);
  return g;
}

// One canvas of 8 x 8 cells of size / 8 pixels holding every cap's legend (cell i for cap i), so
// all legends are one texture and one draw call. `cellY` is the legend's centre in the cell as a
// share of its height. drawCell(ctx, key, cx, cy, cell), when given, draws a cell itself (centre
// cx, cy) and tells whether it drew anything, in place of the legend text.
export function createLegendAtlas(keys, { size = 1024, ink = '#2a2c28', cellY = 72 / 128, shortFont, longFont, drawCell = null }) {
  const cell = size / 8;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const g = canvas.getContext('2d');
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillStyle = ink;
  const drawn = new Set();
  keys.forEach((k, i) => {
    if (i >= 64) return;
    const cx = (i % 8) * cell + cell / 2;
    if (drawCell) {
      if (drawCell(g, k, cx, Math.floor(i / 8) * cell + cell / 2, cell)) drawn.add(i);
      return;
    }
    const text = legendOf(k.label);
    if (!text) return;
    g.font = [...text].length > 1 ? longFont(cell) : shortFont(cell);
    g.fillText(text, cx, Math.floor(i / 8) * cell + cellY * cell);
    drawn.add(i);
  });
  const tex = new THREE.CanvasTexture(canvas);
  tex.colorSpace = THREE.SRGBColorSpace;
  tex.userData.drawn = drawn; // the caps whose cell holds something
  return tex;
}

// The quads that show the atlas cells on the caps, lying at height y in the space of a board
// centred at (originX, originZ); face(k) gives a quad's [width, depth]. Texture coordinates are
// inset by 1.5 texels and mirrored both ways, so the legends read upright from the pet's side.
// Only the caps in `drawn` (the atlas's drawn set) get a quad. setY(i, y) lifts cap i's legend (a
// pressed cap sinks).
export function createLegendQuads(keys, { originX, originZ, y, face, atlasSize, drawn }) {
  const pos = [];
  const uv = [];
  const idx = [];
  const first = new Int32Array(keys.length).fill(-1);
  const inset = 1.5 / atlasSize;
  keys.forEach((k, i) => {
    if (!drawn.has(i)) return;
    const [w, d] = face(k);
    const hw = w / 2;
    const hd = d / 2;
    const x = k.x - originX;
    const z = k.z - originZ;
    const u0 = (i % 8) / 8 + inset;
    const u1 = ((i % 8) + 1) / 8 - inset;
    const vTop = 1 - Math.floor(i / 8) / 8 - inset;
    const vBot = 1 - (Math.floor(i / 8) + 1) / 8 + inset;
    const b = pos.length / 3;
    first[i] = b;
    pos.push(x + hw, y, z + hd, x - hw, y, z + hd, x - hw, y, z - hd, x + hw, y, z - hd);
    uv.push(u0, vTop, u1, vTop, u1, vBot, u0, vBot);
    idx.push(b, b + 2, b + 1, b, b + 3, b + 2);
  });
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  geometry.setAttribute('uv', new THREE.Float32BufferAttribute(uv, 2));
  geometry.setIndex(idx);
  geometry.computeBoundingSphere();
  const setY = (i, yy) => {
    const b = first[i];
    if (b < 0) return;
    const p = geometry.attributes.position;
    for (let v = 0; v < 4; v += 1) p.setY(b + v, yy);
    p.needsUpdate = true;
  };
  return { geometry, setY };
}

// The whole desk of an engine: the board (slabs, one instanced mesh of caps with a colour per cap,
// the legends as one atlas on one mesh of quads) in a group at the board's centre, the paw chooser
// and the designer mouse to the left of the board. Sizes and colours come from the engine:
// - slabs: [{ grow, r, h, y = 0, color }], each board-sized plus `grow`, in that order;
// - capColor(key): a cap's base colour; cap: { inset, r, h, y, material, spanGaps } (spanGaps
//   widens a wide cap by its share of the gaps it spans instead of scaling the gap with it);
// - sink: how far a pressed cap and its legend drop (0: it only takes the hit colour);
// - legends: the atlas options (createLegendAtlas) with y, face, anisotropy and renderOrder;
// - mouse: the designer mouse's options, `inset` from the board's left edge and `row` units in
//   (none: the engine makes its own mouse at `mouseAt`).
export function createDesk({ unit, z0, deskDx, low, slabs, capColor, cap, sink = 0, hit, legends, mouse = null }) {
  const segs = low ? 3 : 5;
  const boardW = 15.2 * unit + 0.24;
  const boardD = 5 * unit + 0.24;
  const boardZ = z0 + 2.5 * unit;
  const board = new THREE.Group();
  board.position.set(deskDx, 0, boardZ);
  const slabMeshes = slabs.map(({ grow, r, h, y = 0, color }) => {
    const m = new THREE.Mesh(roundedSlab(boardW + grow, boardD + grow, r, h, segs), new THREE.MeshBasicMaterial({ color: new THREE.Color(color) }));
    m.position.y = y;
    board.add(m);
    return m;
  });

  const keys = layoutKeys({ unit, z0, deskDx }).map((k) => ({ ...k, base: capColor(k), lit: false }));
  const face = unit - cap.inset;
  const caps = new THREE.InstancedMesh(roundedSlab(face, face, cap.r, cap.h, segs), cap.material || new THREE.MeshBasicMaterial(), keys.length);
  const m4 = new THREE.Matrix4();
  const tint = new THREE.Color();
  const widthOf = (k) => (cap.spanGaps ? k.w + (k.w - 1) * (cap.inset / face) : k.w);
  const placeCap = (i, y) => {
    const k = keys[i];
    caps.setMatrixAt(i, m4.makeScale(widthOf(k), 1, 1).setPosition(k.x - deskDx, y, k.z - boardZ));
    caps.instanceMatrix.needsUpdate = true;
  };
  keys.forEach((k, i) => {
    placeCap(i, cap.y);
    caps.setColorAt(i, tint.set(k.base));
  });
  caps.instanceColor.needsUpdate = true;
  caps.computeBoundingSphere();
  board.add(caps);

  const atlasSize = low ? 512 : 1024;
  const { y: legendY, face: legendFace, anisotropy = 0, renderOrder = 0, ...atlasOptions } = legends;
  const atlas = createLegendAtlas(keys, { size: atlasSize, ...atlasOptions });
  if (anisotropy) {
    atlas.minFilter = THREE.LinearMipmapLinearFilter;
    atlas.anisotropy = anisotropy;
  }
  const quads = createLegendQuads(keys, { originX: deskDx, originZ: boardZ, y: legendY, face: legendFace, atlasSize, drawn: atlas.userData.drawn });
  const legendMesh = new THREE.Mesh(quads.geometry, new THREE.MeshBasicMaterial({ map: atlas, transparent: true, depthWrite: false }));
  legendMesh.renderOrder = renderOrder;
  board.add(legendMesh);

  const hitColor = new THREE.Color(hit);
  // A pressed cap shows the hit colour and sinks with its legend.
  const setLit = (i, lit) => {
    const k = keys[i];
    k.lit = lit;
    caps.setColorAt(i, lit ? hitColor : tint.set(k.base));
    caps.instanceColor.needsUpdate = true;
    if (!sink) return;
    const drop = lit ? sink : 0;
    placeCap(i, cap.y - drop);
    quads.setY(i, legendY - drop);
  };

  const { inset = 0.35, row = 1.5, ...look } = mouse || {};
  const mouseAt = new THREE.Vector3(deskDx - boardW / 2 - inset, 0, z0 + row * unit);
  const designer = mouse ? createDesignerMouse3D({ ...look, at: mouseAt, isLow: low }) : null;
  return {
    board,
    slabs: slabMeshes,
    keys,
    caps,
    legendMesh,
    atlas,
    hitColor,
    setLit,
    // every pressed cap of a released label comes up
    unlight: (label) => keys.forEach((k, i) => k.label === label && k.lit && setLit(i, false)),
    chooser: createPawChooser(keys),
    mouse: designer,
    mouseAt, // where the mouse rests
    wheelMesh: designer?.wheel.children.find((o) => o.isMesh),
  };
}

// The home keys a poked desk presses.
export const DESK_POKE_KEYS = Object.freeze(['a', 's', 'd', 'f', 'j', 'k', 'l', 'space', 'ret']);

// The keys an engine holds down. hold(label, now) notes a press; drop(label) forgets one and tells
// whether it was held; pokeDesk(now, press) presses a random home key for 120 ms; expire(now,
// release) lets go of keys held over 3.5 s (their release was missed) and of poked keys whose time
// is up.
export function createKeyHolds() {
  const held = new Map();
  const due = [];
  return {
    get size() {
      return held.size;
    },
    hold: (label, now) => held.set(label, now),
    drop: (label) => held.delete(label),
    pokeDesk(now, press) {
      const label = DESK_POKE_KEYS[Math.min(DESK_POKE_KEYS.length - 1, Math.floor(Math.random() * DESK_POKE_KEYS.length))];
      press(label);
      due.push([now + 120, label]);
    },
    expire(now, release) {
      for (const [label, at] of held) if (now - at > 3500) release(label);
      while (due.length && due[0][0] <= now) release(due.shift()[1]);
    },
  };
}
