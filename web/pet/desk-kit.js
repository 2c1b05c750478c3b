// The desk keyboard every engine draws: the five rows of caps, their legends, colour classes and
// which paw strikes which key, plus the rounded slab the caps and boards are made of and the
// legend atlas (one canvas of 8 x 8 cells, one quad per cap, all legends in one draw call).
import * as THREE from '../vendor/three.module.js';

export const KEY_ROWS = Object.freeze([
  [['`', 1], ...'1234567890'.split('').map((k) => [k, 1]), ['-', 1], ['=', 1], ['del', 2]],
  [['tab', 1.5], ...'qwertyuiop[]'.split('').map((k) => [k, 1]), ['\\', 1.5]],
  [['caps', 1.75], ...'asdfghjkl;\''.split('').map((k) => [k, 1]), ['ret', 2.25]],
  [['shift', 2.25], ...'zxcvbnm,./'.split('').map((k) => [k, 1]), ['shift', 2.75]],
  [['ctrl', 1.25], ['alt', 1.25], ['cmd', 1.25], ['space', 6.75], ['cmd', 1.25], ['alt', 1.25], ['ctrl', 1.25]],
]);
export const LEFT_HAND_KEYS = new Set(['`', '1', '2', '3', '4', '5', 'tab', 'q', 'w', 'e', 'r', 't', 'caps', 'a', 's', 'd', 'f', 'g', 'shift', 'z', 'x', 'c', 'v', 'b', 'ctrl', 'alt', 'cmd', 'esc']);
export const MOD_LABELS = Object.freeze(['tab', 'caps', 'shift', 'ctrl', 'alt', 'cmd', 'del']);
export const ACCENT_LABELS = Object.freeze(['ret', '`']);
export const KEY_LEGENDS = Object.freeze({ del: '⌫', ret: '⏎', shift: '⇧', cmd: '⌘', space: '' });

// Key records in row order: the owner's left end of a row lands on the screen's right.
export function layoutKeys({ unit, z0, dx, palette }) {
  const keys = [];
  KEY_ROWS.forEach((row, r) => {
    const total = row.reduce((s, [, w]) => s + w, 0);
    let cursor = -total / 2;
    for (const [label, w] of row) {
      const cls = ACCENT_LABELS.includes(label) ? 'accent' : MOD_LABELS.includes(label) ? 'mod' : 'key';
      keys.push({ label, x: dx - (cursor + w / 2) * unit, z: z0 + (4 - r + 0.5) * unit, w, base: palette[cls], lit: false });
      cursor += w;
    }
  });
  return keys;
}

// Which paw strikes a label ("L" screen left, "R" screen right), or null without a cap.
// `spaceNext` is the paw for the next space outside mousing; the caller flips it.
export function choosePaw(keys, label, mousing, spaceNext) {
  if (!keys.some((k) => k.label === label)) return null;
  let side = label === 'space' ? (mousing ? 'R' : spaceNext) : LEFT_HAND_KEYS.has(label) ? 'R' : 'L';
  if (mousing && side === 'L') side = 'R';
  return side;
}

// Index of the cap for a label: of two caps, "R" takes the one of greatest x, "L" the smallest.
export function capIndexFor(keys, label, side) {
  let best = -1;
  keys.forEach((k, i) => {
    if (k.label !== label) return;
    if (best < 0 || (side === 'R' ? k.x > keys[best].x : k.x < keys[best].x)) best = i;
  });
  return best;
}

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

// One mesh of legend quads over the caps (board-local coordinates) with its atlas texture.
// ink: legend colour; cellY: legend centre as a share of the cell height; weights: [multi, single]
// font weight and size per 128 px cell.
export function buildLegendMesh(keys, { size, unit, keyTop, originX, originZ, ink, cellY = 72 / 128, multi = [700, 36], single = [800, 64] }) {
  const cell = size / 8;
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = ink;
  const fonts = '"Helvetica Neue", Arial, sans-serif';
  keys.forEach((k, i) => {
    const text = KEY_LEGENDS[k.label] ?? k.label;
    if (!text) return;
    const [weight, px] = [...text].length > 1 ? multi : single;
    ctx.font = `${weight} ${(px * cell) / 128}px ${fonts}`;
    ctx.fillText(text, (i % 8) * cell + cell / 2, Math.floor(i / 8) * cell + cellY * cell);
  });
  const map = new THREE.CanvasTexture(canvas);
  map.colorSpace = THREE.SRGBColorSpace;
  map.minFilter = THREE.LinearMipmapLinearFilter;
  map.anisotropy = 4;
  const pos = [];
  const uv = [];
  const idx = [];
  const inset = 1.5 / size;
  keys.forEach((k, i) => {
    if (!(KEY_LEGENDS[k.label] ?? k.label)) return;
    const hw = Math.min(k.w * unit - 0.042, 0.42) / 2;
    const hd = (unit - 0.042) / 2;
    const x = k.x - originX;
    const z = k.z - originZ;
    const u0 = (i % 8) / 8 + inset;
    const u1 = ((i % 8) + 1) / 8 - inset;
    const vTop = 1 - Math.floor(i / 8) / 8 - inset;
    const vBot = 1 - (Math.floor(i / 8) + 1) / 8 + inset;
    const b = pos.length / 3;
    // Mirrored both ways: the legends read upright from the pet's side.
    pos.push(x + hw, keyTop, z + hd, x - hw, keyTop, z + hd, x - hw, keyTop, z - hd, x + hw, keyTop, z - hd);
    uv.push(u0, vTop, u1, vTop, u1, vBot, u0, vBot);
    idx.push(b, b + 2, b + 1, b, b + 3, b + 2);
  });
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
  g.setAttribute('uv', new THREE.Float32BufferAttribute(uv, 2));
  g.setIndex(idx);
  g.computeVertexNormals();
  const mesh = new THREE.Mesh(g, new THREE.MeshBasicMaterial({ map, transparent: true, depthWrite: false }));
  mesh.renderOrder = 1;
  return mesh;
}
