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

// A copy of triangle indices (of the same array type) with every triangle turned around, its
// first corner kept: a mesh drawn with them from its front faces shows exactly the triangles it
// showed from its back faces before, with no flipped shader variant.
export function reversedWinding(indices) {
  const out = indices.slice();
  for (let i = 0; i < out.length; i += 3) {
    out[i + 1] = indices[i + 2];
    out[i + 2] = indices[i + 1];
  }
  return out;
}

// Triangle indices (of the same array type) listing every triangle twice, once in each winding,
// each right after the other: drawn from front faces only, every triangle shows once whichever
// way it faces, in the original order, as a double-sided material would show it, with no
// double-sided shader variant. Normals must come from the one-sided list.
export function bothWindings(indices) {
  const out = new (indices.constructor)(indices.length * 2);
  for (let i = 0, o = 0; i < indices.length; i += 3, o += 6) {
    const a = indices[i];
    const b = indices[i + 1];
    const c = indices[i + 2];
    out[o] = a;
    out[o + 1] = b;
    out[o + 2] = c;
    out[o + 3] = a;
    out[o + 4] = c;
    out[o + 5] = b;
  }
  return out;
}

// Sets a geometry's triangles to both windings (see bothWindings), in place; the geometry.
export function showBothSides(geometry) {
  geometry.setIndex(new THREE.BufferAttribute(bothWindings(geometry.index.array), 1));
  return geometry;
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

// The pixel ratio a canvas `width` page pixels wide draws at: on a screen of twice the density or
// more the screen's, at most 2, in every tier (drawn coarser, the pet would stand blurred beside
// the sharp cards and bubble; measured in software, it stays well inside the desktop CPU
// targets); otherwise the engine's limit for that width, at most the screen's.
export function canvasPixelRatio(maxRatio, width, deviceRatio = globalThis.devicePixelRatio || 1) {
  if (deviceRatio >= 2) return 2;
  return Math.min(ratioLimitForWidth(maxRatio, width), deviceRatio);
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

// The 3D canvas may reach above the pet's stage, into room its tallest poses rise to: the page
// writes how many page pixels of it lie above the stage in its data-stage-top. The engines work
// in the stage's part of the canvas: its size, and points from the stage's top-left corner.
export function stageTopOf(canvas) {
  const top = Number(canvas?.dataset?.stageTop);
  return top > 0 ? top : 0;
}

// The whole canvas's size in page pixels (its buffer's, or the page's 560 x 520, before it is
// laid out).
const fullCssSize = (canvas) => ({ w: canvas.clientWidth || canvas.width || 560, h: canvas.clientHeight || canvas.height || 520 });

// The size of the stage's part of the canvas in page pixels.
export const canvasCssSize = (canvas) => () => {
  const { w, h } = fullCssSize(canvas);
  return { w, h: Math.max(1, h - stageTopOf(canvas)) };
};

// The page point of a world point seen through the camera.
export function createProjector(camera, cssSize) {
  const ndc = new THREE.Vector3();
  return (world) => {
    const { w, h } = cssSize();
    ndc.copy(world).project(camera);
    return { x: ((ndc.x + 1) / 2) * w, y: ((1 - ndc.y) / 2) * h };
  };
}

// The page's click-through shapes in its 560 x 520 view: rectOf(objects, scale) is the rectangle
// [x0, y0, x1, y1] that the objects' bounding box (scaled about its centre) covers through the
// camera, 3 pixels wider on every side and clamped to the view (null for an empty box);
// ellipseOf(rect) is the ellipse [cx, cy, rx, ry] inside a rectangle, rounded.
export function createHitShapes(camera) {
  const box = new THREE.Box3();
  const centre = new THREE.Vector3();
  const corner = new THREE.Vector3();
  return {
    rectOf(objects, scale = 1) {
      box.makeEmpty();
      for (const o of objects) box.expandByObject(o, true);
      if (box.isEmpty()) return null;
      if (scale !== 1) {
        box.getCenter(centre);
        box.min.sub(centre).multiplyScalar(scale).add(centre);
        box.max.sub(centre).multiplyScalar(scale).add(centre);
      }
      let x0 = Infinity;
      let y0 = Infinity;
      let x1 = -Infinity;
      let y1 = -Infinity;
      for (let i = 0; i < 8; i += 1) {
        corner.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(camera);
        const x = ((corner.x + 1) / 2) * 560;
        const y = ((1 - corner.y) / 2) * 520;
        x0 = Math.min(x0, x);
        y0 = Math.min(y0, y);
        x1 = Math.max(x1, x);
        y1 = Math.max(y1, y);
      }
      return [clamp(x0 - 3, 0, 560), clamp(y0 - 3, 0, 520), clamp(x1 + 3, 0, 560), clamp(y1 + 3, 0, 520)];
    },
    ellipseOf: (r) => [(r[0] + r[2]) / 2, (r[1] + r[3]) / 2, (r[2] - r[0]) / 2, (r[3] - r[1]) / 2].map((v) => Math.round(v)),
  };
}

// Steps for the members of an engine's state record S over the frame's dt() seconds: ease moves
// S[key] toward goal at rate `up` while rising and `down` while falling, landing on it when within
// 0.001; spring moves S[key] and its speed S[key + 'V'] as a critically damped spring.
export function stateSteps(S, dt) {
  const pair = [0, 0];
  return {
    ease(key, goal, up, down = up) {
      const v = S[key];
      S[key] = v + (goal - v) * (1 - Math.exp(-dt() * (goal > v ? up : down)));
      if (Math.abs(S[key] - goal) < 0.001) S[key] = goal;
      return S[key];
    },
    spring(key, goal, freq) {
      damp(S[key], S[`${key}V`], goal, freq, dt(), pair);
      S[key] = pair[0];
      S[`${key}V`] = pair[1];
    },
  };
}

// When the user last worked the mouse away from the pet: the frame state's lastMouse moving on (or
// known at the first frame) while the pointer is not over the canvas, or a button held outside it
// while the desk shows. track() gives whether the pointer is over the canvas.
export function createWorkMouse() {
  let prev = null;
  const work = {
    at: -1e9,
    track(state, now, { w, h }, shown) {
      const p = state.pointer;
      const over = !!p && p.x >= 0 && p.y >= 0 && p.x <= w && p.y <= h;
      const last = state.lastMouse;
      if (typeof last === 'number' && Number.isFinite(last)) {
        if (!over && (prev === null ? last > -1e8 : last > prev)) work.at = last;
        prev = last;
      }
      if (state.mouseDown && !over && shown) work.at = now;
      return over;
    },
  };
  return work;
}

// Resize the engine when the canvas's drawing buffer no longer matches its page size at the pixel
// ratio the engine allows (`canvasPixelRatio`).
export function keepCanvasFitted(renderer, maxRatio, resize) {
  const { w, h } = fullCssSize(renderer.domElement);
  if (w <= 2 || h <= 2) return;
  const ratio = canvasPixelRatio(maxRatio, w);
  if (needsResize(renderer.getContext(), w, h, ratio)) resize();
}

export const rendererStats = (renderer, tier) => ({
  calls: renderer.info.render.calls,
  triangles: renderer.info.render.triangles,
  geometries: renderer.info.memory.geometries,
  textures: renderer.info.memory.textures,
  dpr: renderer.getPixelRatio(),
  tier,
});

// Frees an engine: every geometry and material its scene reaches (with their maps), the further
// geometries and textures it names, its controllers, and the renderer with its context. The scene
// is walked before the controllers are disposed, as they take their groups out of it.
export function disposeEngine({ scene, renderer, controllers = [], geometries = [], textures = [] }) {
  const geos = new Set(geometries);
  const mats = new Set();
  scene.traverse((o) => {
    if (o.geometry) geos.add(o.geometry);
    for (const m of Array.isArray(o.material) ? o.material : o.material ? [o.material] : []) mats.add(m);
  });
  for (const c of controllers) c.dispose();
  for (const g of geos) g.dispose();
  for (const m of mats) {
    m.map?.dispose?.();
    m.dispose();
  }
  for (const t of textures) t.dispose();
  renderer.renderLists.dispose();
  renderer.dispose();
  renderer.forceContextLoss();
}

// What every engine reads from the page's frame state: whether the desk shows, whether the pet is
// held, the AI session's cues, the window edge it peeks from (1 left, -1 right, 0 none), the
// music's beat (0 to 1, heard only without the desk) and whether the rhythm plays.
export function readFrameState(state) {
  const shown = state.showKeyboard !== false;
  const beat = shown ? 0 : clamp(Number(state.rhythmBeat) || 0, 0, 1);
  return {
    shown,
    grabbed: !!state.grabbed,
    ai: state.ai || {},
    peekDir: state.peekSide === 'left' ? 1 : state.peekSide === 'right' ? -1 : 0,
    beat,
    rhythm: !shown && (!!state.rhythmActive || beat > 0.02),
  };
}

// Area-weighted face normals summed per vertex, not normalised.
export function faceNormalSums(positions, indices, normals = new Float32Array(positions.length)) {
  normals.fill(0);
  for (let i = 0; i < indices.length; i += 3) {
    const a = indices[i] * 3;
    const b = indices[i + 1] * 3;
    const c = indices[i + 2] * 3;
    const ux = positions[b] - positions[a];
    const uy = positions[b + 1] - positions[a + 1];
    const uz = positions[b + 2] - positions[a + 2];
    const vx = positions[c] - positions[a];
    const vy = positions[c + 1] - positions[a + 1];
    const vz = positions[c + 2] - positions[a + 2];
    const nx = uy * vz - uz * vy;
    const ny = uz * vx - ux * vz;
    const nz = ux * vy - uy * vx;
    for (const k of [a, b, c]) {
      normals[k] += nx;
      normals[k + 1] += ny;
      normals[k + 2] += nz;
    }
  }
  return normals;
}

// Area-weighted face normals summed per vertex and normalised; a vertex that no face gives a
// direction points up.
export function vertexNormals(positions, indices, normals = new Float32Array(positions.length)) {
  faceNormalSums(positions, indices, normals);
  for (let i = 0; i < normals.length; i += 3) {
    const l = Math.hypot(normals[i], normals[i + 1], normals[i + 2]);
    if (l > 1e-12) {
      normals[i] /= l;
      normals[i + 1] /= l;
      normals[i + 2] /= l;
    } else normals[i + 1] = 1;
  }
  return normals;
}

// Per-vertex vectors summed over every vertex at the same place and normalised (seams and poles
// stay smooth; a shell pushed out along them stays closed). Places are matched to 1e-4, the
// coordinates within +-6.5 (three 17-bit fields of one number key). A place whose vectors sum to
// nothing gets zeros, or points up with `upWhereZero`.
export function weldedAverages(positions, vectors, upWhereZero = false) {
  const count = positions.length / 3;
  const place = new Int32Array(count); // each vertex's place, numbered in order of first use
  const places = new Map();
  const sums = new Float64Array(positions.length);
  const field = (v) => Math.round(v * 1e4) + 65536;
  for (let v = 0; v < count; v += 1) {
    const i = v * 3;
    const key = (field(positions[i]) * 131072 + field(positions[i + 1])) * 131072 + field(positions[i + 2]);
    let at = places.get(key);
    if (at === undefined) {
      at = places.size;
      places.set(key, at);
    }
    place[v] = at;
    sums[at * 3] += vectors[i];
    sums[at * 3 + 1] += vectors[i + 1];
    sums[at * 3 + 2] += vectors[i + 2];
  }
  const out = new Float32Array(positions.length);
  for (let v = 0; v < count; v += 1) {
    const i = v * 3;
    const s = place[v] * 3;
    const l = Math.hypot(sums[s], sums[s + 1], sums[s + 2]);
    if (l > 0) {
      out[i] = sums[s] / l;
      out[i + 1] = sums[s + 1] / l;
      out[i + 2] = sums[s + 2] / l;
    } else if (upWhereZero) out[i + 1] = 1;
  }
  return out;
}
