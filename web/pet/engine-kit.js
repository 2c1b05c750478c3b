// Pieces of the desk scene that every character engine shares: the numeric helpers, the tier
// chosen at creation, pixel-ratio limits, the camera's field of view and the critically damped spring.
import * as THREE from '../vendor/three.module.js';
import { detectTier, forcedTierFrom, isWeakRenderer } from '../perf-tier.js';

export const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
export const mix = (a, b, t) => a + (b - a) * t;
export function smooth(a, b, v) {
  const u = clamp((v - a) / (b - a), 0, 1);
  return u * u * (3 - 2 * u);
}
export const ease = (dt, k) => 1 - Math.exp(-dt * k);

// One implicit step of a critically damped spring; writes [x, v] into out (allocation-free when
// the caller passes its own pair).
export function damp(x, v, target, freq, dt, out = [0, 0]) {
  const h = dt;
  const w2 = freq * freq;
  const f = 1 + 2 * h * freq;
  const d = f + h * h * w2;
  out[0] = (f * x + h * v + h * h * w2 * target) / d;
  out[1] = (v + h * w2 * (target - x)) / d;
  return out;
}

// The pet's answers to the AI session: a celebration (its cue `ai.celebrateAt` changes) is a hop
// now and a second one secondHopMs later, unless the pet is held (or, for the second, asleep); while
// the AI waits the pet waves for waveMs every waveEvery ms, the first wave at once. update() tells
// the time of a hop starting in this frame (or null), whether the pet celebrates and whether it waves.
export function createAiCues({ celebrateMs = 1450, secondHopMs = 640, waveEvery = 1350, waveMs = 960 } = {}) {
  let lastCue = 0;
  let until = -1e9;
  let secondAt = null;
  let waveAt = -1e9;
  let nextWave = 0;
  return {
    update(ai, now, { grabbed, asleep, waiting }) {
      let hopAt = null;
      if (ai.celebrateAt && ai.celebrateAt !== lastCue) {
        lastCue = ai.celebrateAt;
        if (!grabbed) {
          until = now + celebrateMs;
          hopAt = now;
          secondAt = now + secondHopMs;
        }
      }
      if (secondAt !== null && now >= secondAt) {
        if (!grabbed && !asleep) hopAt = secondAt;
        secondAt = null;
      }
      if (waiting) {
        if (now >= nextWave) {
          waveAt = now;
          nextWave = now + waveEvery;
        }
      } else nextWave = 0;
      return { hopAt, celebrating: now < until && !grabbed && !asleep, waving: waiting && now - waveAt < waveMs };
    },
  };
}

// Tier before the GPU probe (decides antialiasing and power preference) and whether it is forced.
export function initialTier({ search, cores, memory } = {}) {
  const forced = forcedTierFrom(search);
  return { tier: forced || detectTier({ cores, memory }), forced: !!forced };
}

// The GPU probe: a "high" machine whose WebGL renderer is a software or weak GPU drops to "low".
export function probeTier(tier, forced, gl) {
  if (forced || tier !== 'high' || !gl) return tier;
  try {
    const ext = gl.getExtension('WEBGL_debug_renderer_info');
    if (!ext) return tier;
    return isWeakRenderer(gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)) ? 'low' : tier;
  } catch {
    return tier;
  }
}

export function browserHints() {
  const nav = globalThis.navigator || {};
  return {
    search: globalThis.location ? globalThis.location.search : '',
    cores: nav.hardwareConcurrency,
    memory: nav.deviceMemory,
  };
}

// The tier an engine is built for, known before its renderer exists (antialiasing and the
// power preference cannot change later): forced by the page address, else the machine's hints,
// and an unforced "high" asks a scratch WebGL context for its renderer, then frees it.
export function chooseTier(hints = browserHints(), scratchCanvas = () => document.createElement('canvas')) {
  const { tier, forced } = initialTier(hints);
  if (forced || tier !== 'high') return { tier, forced };
  let gl = null;
  try {
    const canvas = scratchCanvas();
    gl = canvas.getContext('webgl2') || canvas.getContext('webgl');
  } catch {
    gl = null;
  }
  const probed = probeTier(tier, forced, gl);
  try {
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
  } catch {
    /* the scratch context is dropped with its canvas anyway */
  }
  return { tier: probed, forced };
}

// The renderer of an engine's canvas with a transparent clear colour: antialiasing only on the
// high tier, and a drawing buffer that is not kept between frames (software rasterisers pay for the
// copy; whoever reads the canvas draws and reads it in one task). Null, with one warning, when WebGL
// cannot be had.
export function createEngineRenderer(canvas, { low, stencil = true, name = 'live3d' }) {
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({
      canvas,
      alpha: true,
      antialias: !low,
      stencil,
      preserveDrawingBuffer: false,
      powerPreference: low ? 'low-power' : 'default',
    });
  } catch (err) {
    console.warn(`${name} unavailable`, err);
    return null;
  }
  renderer.setClearColor(0x000000, 0);
  return renderer;
}

// An indexed geometry from plain arrays {positions, normals, indices}; `extra` names further
// attributes as [array, size].
export function geometryFrom({ positions, normals, indices }, extra = {}) {
  const g = new THREE.BufferGeometry();
  g.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  g.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
  for (const [name, [array, size]] of Object.entries(extra)) g.setAttribute(name, new THREE.BufferAttribute(array, size));
  g.setIndex(new THREE.BufferAttribute(indices, 1));
  // no bounding box: raycasts would test deformed geometries against a stale one
  g.computeBoundingSphere();
  return g;
}

// One indexed geometry (positions and normals) from several; the parts are disposed.
export function mergeGeometries(parts) {
  let vertices = 0;
  let count = 0;
  for (const g of parts) {
    vertices += g.attributes.position.count;
    count += g.index ? g.index.count : g.attributes.position.count;
  }
  const positions = new Float32Array(vertices * 3);
  const normals = new Float32Array(vertices * 3);
  const indices = new Uint32Array(count);
  let v = 0;
  let i = 0;
  for (const g of parts) {
    positions.set(g.attributes.position.array, v * 3);
    normals.set(g.attributes.normal.array, v * 3);
    const n = g.attributes.position.count;
    if (g.index) for (let k = 0; k < g.index.count; k += 1) indices[i++] = g.index.getX(k) + v;
    else for (let k = 0; k < n; k += 1) indices[i++] = k + v;
    v += n;
    g.dispose();
  }
  return geometryFrom({ positions, normals, indices });
}

// Pixel-ratio limit of an engine: its own limit, raised to 2 for canvases at most 380 page pixels
// wide (small canvases stay sharp). A limit of 1 (the low tier: software rendering pays for every
// pixel) is never raised.
export function ratioLimitForWidth(maxRatio, width) {
  return maxRatio > 1 && width <= 380 ? Math.max(maxRatio, 2) : maxRatio;
}

// 2 high, lowLimit (1.25, or 1.5 for some) low.
export function pixelRatioLimit(tier, width, lowLimit = 1.25) {
  return ratioLimitForWidth(tier === 'low' ? lowLimit : 2, width);
}

export function fovForAspect(aspect) {
  return aspect < 1 ? 38 : 31;
}

// Whether an object and every group above it are visible.
export function isShown(o) {
  for (let p = o; p; p = p.parent) if (!p.visible) return false;
  return true;
}

// Rays from page points of the canvas through the engine's camera. aim(x, y) brings the scene's
// matrices up to date first; hits(list) gives what the ray crosses of the objects in list (only
// the shown ones unless shownOnly is false), nearest first.
export function createPicker(scene, camera, cssSize) {
  const raycaster = new THREE.Raycaster();
  const ptr = new THREE.Vector2();
  return {
    aim(x, y) {
      const { w, h } = cssSize();
      ptr.set((x / (w || 1)) * 2 - 1, -(y / (h || 1)) * 2 + 1);
      scene.updateMatrixWorld(true);
      raycaster.setFromCamera(ptr, camera);
    },
    hits(list, { recursive = false, shownOnly = true } = {}) {
      const objs = shownOnly ? list.filter(isShown) : list;
      return objs.length ? raycaster.intersectObjects(objs, recursive) : [];
    },
  };
}

// WebGL floors cssSize x ratio for its drawing buffer; comparing with anything else would resize
// on every frame.
export function needsResize(gl, cssW, cssH, ratio) {
  return gl.drawingBufferWidth !== Math.floor(cssW * ratio) || gl.drawingBufferHeight !== Math.floor(cssH * ratio);
}
