// The key badge, drawn by the engine over its scene in the same frame. A badge as a page element
// of its own would be one more layer for the page's compositor to paint, upload and blend on every
// key; here it is one quad sampling an atlas in which each text is drawn once.
import * as THREE from '../vendor/three.module.js';
import { stageTopOf } from './engine-kit.js';

const HEIGHT = 18;
const MIN_WIDTH = 18;
const PADDING = 4;
const RADIUS = 5;
const RISE = 34;
const ATLAS_W = 512;
const ATLAS_H = 256;

// Colours per design: text, face top and bottom, inner rim.
const PLAIN = { ink: '#78859b', top: 'rgba(255, 255, 255, 0.78)', bottom: 'rgba(255, 255, 255, 0.78)', rim: 'rgba(120, 133, 155, 0.35)' };
const BADGE_STYLES = Object.freeze({
  doll: { ink: '#2f436e', top: '#ffffff', bottom: '#e6f0fd', rim: 'rgba(94, 160, 235, 0.55)' },
  dimo: { ink: '#223b69', top: '#ffffff', bottom: '#e3eeff', rim: 'rgba(79, 145, 246, 0.45)' },
  usagi: { ink: '#4e2f1d', top: '#fffdf4', bottom: '#fdeee6', rim: 'rgba(242, 152, 143, 0.58)' },
  hellokitty: { ink: '#7c1830', top: '#ffffff', bottom: '#ffe6ee', rim: 'rgba(242, 59, 91, 0.55)' },
  rilakkuma: { ink: '#56341c', top: '#fffdf3', bottom: '#fdf0d4', rim: 'rgba(198, 131, 26, 0.58)' },
  capybara: { ink: '#5c3415', top: '#fffdf5', bottom: '#ffefd9', rim: 'rgba(255, 138, 30, 0.56)' },
});
export const badgeStyle = (design) => (Object.hasOwn(BADGE_STYLES, design) ? BADGE_STYLES[design] : PLAIN);

export function badgeFontPx(text) {
  const n = [...text].length;
  return n <= 1 ? 10 : n <= 3 ? 9 : 8;
}

// Where a badge of bw x bh goes around (x, y) inside a canvas of w x h, and how far it may rise.
export function badgePlacement(x, y, w, h, bw = 20, bh = 20) {
  const clamp = (v, a, b) => Math.min(Math.max(v, a), Math.max(a, b));
  const left = clamp(x - bw / 2, 2, w - bw - 2);
  const top = clamp(y - bh / 2, 2, h - bh - 2);
  return { left, top, lift: top - Math.max(2, top - RISE) };
}

function hudFont() {
  return getComputedStyle(document.documentElement).getPropertyValue('--hud-font').trim() || 'system-ui, sans-serif';
}

// The atlas: each text drawn once at the renderer's pixel ratio, on shelves; when it is full, or
// the ratio changes, it starts over.
function createAtlas(style) {
  const canvas = document.createElement('canvas');
  canvas.width = ATLAS_W;
  canvas.height = ATLAS_H;
  const ctx = canvas.getContext('2d');
  const texture = new THREE.CanvasTexture(canvas);
  texture.premultiplyAlpha = true;
  texture.generateMipmaps = false;
  texture.minFilter = THREE.LinearFilter;
  texture.magFilter = THREE.LinearFilter;
  const cells = new Map();
  const font = hudFont();
  let ratio = 0;
  let x = 0;
  let y = 0;

  function reset(r) {
    ratio = r;
    cells.clear();
    ctx.clearRect(0, 0, ATLAS_W, ATLAS_H);
    x = 0;
    y = 0;
  }

  function paint(text, cell) {
    ctx.save();
    ctx.translate(cell.px, cell.py);
    ctx.scale(ratio, ratio);
    const { w, h } = cell;
    const face = ctx.createLinearGradient(0, 0, 0, h);
    face.addColorStop(0, style.top);
    face.addColorStop(1, style.bottom);
    ctx.fillStyle = face;
    ctx.beginPath();
    ctx.roundRect(0, 0, w, h, RADIUS);
    ctx.fill();
    ctx.strokeStyle = style.rim;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.roundRect(0.5, 0.5, w - 1, h - 1, RADIUS - 0.5);
    ctx.stroke();
    ctx.fillStyle = style.ink;
    ctx.font = `700 ${badgeFontPx(text)}px ${font}`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(text, w / 2, h / 2 + 0.5);
    ctx.restore();
  }

  return {
    texture,
    // The cell of a text ({w, h} in page pixels, {px, py, pw, ph} in the atlas), drawn on first use.
    cell(text, r) {
      if (r !== ratio) reset(r);
      let cell = cells.get(text);
      if (cell) return cell;
      ctx.font = `700 ${badgeFontPx(text)}px ${font}`;
      const w = Math.max(MIN_WIDTH, Math.ceil(ctx.measureText(text).width) + 2 * PADDING);
      const pw = Math.min(ATLAS_W - 2, Math.ceil(w * ratio));
      const ph = Math.ceil(HEIGHT * ratio);
      if (x + pw + 2 > ATLAS_W) {
        x = 0;
        y += ph + 2;
      }
      if (y + ph + 2 > ATLAS_H) reset(ratio);
      cell = { w: pw / ratio, h: ph / ratio, px: x + 1, py: y + 1, pw, ph };
      x += pw + 2;
      cells.set(text, cell);
      paint(text, cell);
      texture.needsUpdate = true;
      return cell;
    },
    dispose() {
      texture.dispose();
      cells.clear();
    },
  };
}

const VERTEX = `
uniform vec4 rect;
varying vec2 vUv;
void main() {
  vUv = rect.xy + uv * rect.zw;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}`;
const FRAGMENT = `
uniform sampler2D map;
uniform float opacity;
varying vec2 vUv;
void main() {
  gl_FragColor = texture2D(map, vUv) * opacity;
}`;

// draw(look) after the scene, with look null (nothing) or {text, x, y, rise, opacity, scale}: the
// badge's anchor in canvas page pixels, how far of its lift it has risen (0 to 1), its opacity and
// its scale about its centre. Its atlas and quad are made on the first badge.
export function createKeyBadgeLayer(renderer, design) {
  let parts = null;
  const size = new THREE.Vector2();

  function make() {
    const atlas = createAtlas(badgeStyle(design));
    const scene = new THREE.Scene();
    const camera = new THREE.OrthographicCamera(0, 1, 0, -1, -1, 1);
    const material = new THREE.ShaderMaterial({
      vertexShader: VERTEX,
      fragmentShader: FRAGMENT,
      uniforms: { map: { value: atlas.texture }, rect: { value: new THREE.Vector4() }, opacity: { value: 1 } },
      transparent: true,
      premultipliedAlpha: true,
      depthTest: false,
      depthWrite: false,
    });
    const geometry = new THREE.PlaneGeometry(1, 1);
    const quad = new THREE.Mesh(geometry, material);
    quad.frustumCulled = false;
    scene.add(quad);
    return { atlas, scene, camera, material, geometry, quad };
  }

  return {
    draw(look) {
      if (!look || !(look.opacity > 0)) return;
      parts ||= make();
      const { atlas, scene, camera, material, quad } = parts;
      renderer.getSize(size);
      const cell = atlas.cell(look.text, renderer.getPixelRatio());
      // the look's point is in the stage's part of the canvas
      const place = badgePlacement(look.x, look.y + stageTopOf(renderer.domElement), size.x, size.y, cell.w, cell.h);
      camera.right = size.x;
      camera.bottom = -size.y;
      camera.updateProjectionMatrix();
      const top = Math.round(place.top - place.lift * look.rise);
      quad.position.set(Math.round(place.left) + cell.w / 2, -(top + cell.h / 2), 0);
      quad.scale.set(cell.w * look.scale, cell.h * look.scale, 1);
      material.uniforms.rect.value.set(cell.px / ATLAS_W, 1 - (cell.py + cell.ph) / ATLAS_H, cell.pw / ATLAS_W, cell.ph / ATLAS_H);
      material.uniforms.opacity.value = look.opacity;
      const autoClear = renderer.autoClear;
      renderer.autoClear = false;
      renderer.render(scene, camera);
      renderer.autoClear = autoClear;
    },
    dispose() {
      if (!parts) return;
      parts.geometry.dispose();
      parts.material.dispose();
      parts.atlas.dispose();
      parts = null;
    },
  };
}
