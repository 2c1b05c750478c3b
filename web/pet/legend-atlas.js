// Key legends of the desk keyboard drawn in one call: one canvas of 8 x 8 cells (cell i for the
// i-th cap in row order) and one quad per cap just above its top, mirrored both ways so the
// legends read upright from the pet's side.
import * as THREE from '../vendor/three.module.js';
import { legendOf } from './desk-kit.js';

// keys: caps in row order ({label, x, z, w}); origin: the board's centre (the mesh's parent);
// ink: legend colour; cellY: legend centre as a share of the cell height; multi, single: font
// weight and size per 128 px cell for multi-letter legends and single characters.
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
    const text = legendOf(k.label);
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
    if (!legendOf(k.label)) return;
    const hw = Math.min(k.w * unit - 0.042, 0.42) / 2;
    const hd = (unit - 0.042) / 2;
    const x = k.x - originX;
    const z = k.z - originZ;
    const u0 = (i % 8) / 8 + inset;
    const u1 = ((i % 8) + 1) / 8 - inset;
    const vTop = 1 - Math.floor(i / 8) / 8 - inset;
    const vBot = 1 - (Math.floor(i / 8) + 1) / 8 + inset;
    const b = pos.length / 3;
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
