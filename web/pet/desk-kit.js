// The desk keyboard every character engine shares: its five rows, the legends, the colour class of
// each cap, where each cap stands for an engine's desk constants, which paw strikes a key, and the
// rounded slab that caps and boards are made of.
import * as THREE from '../vendor/three.module.js';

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

// The legend atlas and the mesh of legend quads on the key tops. inkFor(key) gives the ink of a
// key; special(ctx, key, cx, cy, cell) may draw a key's face itself and return true.
export function createLegendLayer(keys, { size, keyTop, unit, boardX, boardZ, inkFor, special = null }) {
  const cell = size / 8;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.lineJoin = 'round';
  const fonts = '-apple-system, BlinkMacSystemFont, "Helvetica Neue", sans-serif';
  const drawn = new Set();
  keys.forEach((k, i) => {
    if (i >= 64) return;
    const cx = (i % 8) * cell + cell / 2;
    const cy = Math.floor(i / 8) * cell + cell / 2;
    if (special && special(ctx, k, cx, cy, cell)) {
      drawn.add(i);
      return;
    }
    const text = legendOf(k.label);
    if (!text) return;
    const ink = inkFor(k);
    ctx.strokeStyle = ink;
    ctx.fillStyle = ink;
    ctx.lineWidth = Math.max(1, (2.2 * cell) / 128);
    ctx.font = [...text].length > 1 ? `800 ${(40 * cell) / 128}px ${fonts}` : `900 ${(72 * cell) / 128}px ${fonts}`;
    ctx.strokeText(text, cx, cy + (6 * cell) / 128);
    ctx.fillText(text, cx, cy + (6 * cell) / 128);
    drawn.add(i);
  });
  const tex = new THREE.CanvasTexture(canvas);
  tex.colorSpace = THREE.SRGBColorSpace;
  tex.minFilter = THREE.LinearMipmapLinearFilter;
  tex.anisotropy = 8;
  const pos = [];
  const uv = [];
  const idx = [];
  const inset = 1.5 / size;
  keys.forEach((k, i) => {
    if (!drawn.has(i)) return;
    const square = k.label === 'space';
    const hw = square ? (unit - 0.04) / 2 : Math.min(k.w * unit - 0.042, 0.42) / 2;
    const hd = (unit - (square ? 0.04 : 0.042)) / 2;
    const x = k.x - boardX;
    const z = k.z - boardZ;
    const u0 = (i % 8) / 8 + inset;
    const u1 = (i % 8 + 1) / 8 - inset;
    const vTop = 1 - Math.floor(i / 8) / 8 - inset;
    const vBot = 1 - (Math.floor(i / 8) + 1) / 8 + inset;
    const b = pos.length / 3;
    // mirrored both ways: the legends read upright from the pet's side
    pos.push(x + hw, keyTop, z + hd, x - hw, keyTop, z + hd, x - hw, keyTop, z - hd, x + hw, keyTop, z - hd);
    uv.push(u0, vTop, u1, vTop, u1, vBot, u0, vBot);
    idx.push(b, b + 2, b + 1, b, b + 3, b + 2);
  });
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  g.setAttribute('uv', new THREE.Float32BufferAttribute(uv, 2));
  g.setIndex(idx);
  g.computeVertexNormals();
  const mesh = new THREE.Mesh(g, new THREE.MeshBasicMaterial({ map: tex, transparent: true, depthWrite: false }));
  mesh.renderOrder = 1;
  return { mesh, texture: tex };
}
