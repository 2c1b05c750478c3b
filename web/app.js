// The pet window page: one state record, the start sequence, the engine mount, the viewport fit,
// window behaviour (scale, home position, drag, tuck at a screen edge, lock, click-through shape)
// and the frame loop. Further features (input reactions, AI pills, encouragement, menus, overlay
// stream) plug in through `page` (see FEATURES at the end).
import * as shell from './shell.js';
import {
  BASE_W,
  MIN_SCALE,
  MAX_SCALE,
  SKIN_TOP_RATIO,
  computeStageLayout,
} from './hud-layout.js';
import {
  SCALE_EPSILON,
  anchoredPosition,
  buildHitShape,
  dropTuckSide,
  homePosition,
  inPeekHoverZone,
  parseStoredScale,
  peekToggleSide,
  recommendedScale,
  settledPosition,
  stepScale,
  tuckPosition,
  untuckPosition,
} from './pet-geometry.js';
import {
  createAnimationStepper,
  createTierGovernor,
  detectTier,
  forcedTierFrom,
  frameDt,
  frameInterval,
  overlayDprCap,
  shouldRender,
} from './perf-tier.js';
import {
  createMotion,
  particlesAlive,
  spawnPuffs,
  stepMotion,
} from './pet-motion.js';
import {
  AI_WAIT_REACH_X,
  AI_WAIT_REACH_Y,
  aiWaitCentreX,
  aiWaitCentreY,
  angerAmount,
  drawAiWait,
  drawAnger,
  drawEdgeShadow,
  drawHeart,
  drawPuff,
  drawShield,
  drawStar,
} from './pet-marks.js';
import { SKINS, DEFAULT_SKIN_ID, skinIndexOf } from './pet/skins.js';
import { createLiveCat } from './pet/live3d.js';
import { installInput } from './pet-input.js';
import { installAi } from './pet-ai.js';
import { installSync } from './pet-sync.js';
import { installChannels } from './pet-channels.js';
import { installImport } from './pet-import.js';
import { installToast } from './toast.js';
import { installOverlay } from './pet-overlay.js';
import { installEncourage } from './pet-encourage.js';
import { installStats } from './pet-stats.js';
import { normalizeTheme } from './pet/theme-kit.js';

// ---- storage ----------------------------------------------------------------------------------

const LEGACY_PREFIXES = ['nimbalo.', 'tappix.'];

function safeStorage() {
  try {
    const s = globalThis.localStorage;
    s.getItem('nimbalo.skin');
    return s;
  } catch {
    const mem = new Map();
    return {
      get length() {
        return mem.size;
      },
      key: (i) => [...mem.keys()][i] ?? null,
      getItem: (k) => (mem.has(k) ? mem.get(k) : null),
      setItem: (k, v) => mem.set(k, String(v)),
      removeItem: (k) => mem.delete(k),
    };
  }
}
const storage = safeStorage();

// Taken before any module of this page writes its own keys.
const priorInstall = (() => {
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i) || '';
    if (LEGACY_PREFIXES.some((p) => k.startsWith(p))) return true;
  }
  return false;
})();

function readKey(name) {
  for (const p of LEGACY_PREFIXES) {
    const v = storage.getItem(p + name);
    if (v !== null) return v;
  }
  return null;
}
function store(key, value) {
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
  } catch {
    /* storage full or unavailable: the setting lives until the page closes */
  }
}
function readJson(key) {
  const text = storage.getItem(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// ---- page state -------------------------------------------------------------------------------

const withShell = shell.hasShell();
const overlay =
  location.pathname === '/obs' ||
  location.pathname === '/obs/' ||
  new URLSearchParams(location.search).get('obs') === '1';
const forcedTier = forcedTierFrom(location.search);
// The address forces the low tier where a software rasteriser draws the page (the desktop app
// does so then). There an agent's lasting state (waiting, the pills' animations) shows without
// raising the pet's frame rate, and the style sheet's animations advance with the pet's frames.
const softwareDrawn = forcedTier === 'low';

const state = {
  skinIndex: skinIndexOf(DEFAULT_SKIN_ID),
  theme: null,
  customPets: [],
  activeCustomPetId: null,
  activeCustomPet: null,
  showKeyboard: true,
  privacy: false,
  sfx: false,
  locked: false,
  aiMonitor: true,
  silentStart: false,
  uiScale: 1,
  uiScaleTarget: null,
  offX: 0,
  offY: 0,
  stageW: BASE_W,
  stageH: 520,
  stageRoom: 0, // rows of the 3D canvas above the stage
  winPos: null,
  winScale: 1,
  mon: null,
  peekSide: null,
  peekPopped: false,
  peekHover: false,
  peekListening: false,
  peekToggleAt: -1e9,
  prePeekPos: null,
  peekDeadline: 0,
  menuOpen: false,
  ai: { workingCount: 0, waitingCount: 0, attentionCount: 0, waiting: false, celebrating: false, celebrateAt: 0 },
  pressedKeys: new Set(),
  mouseLeft: false,
  mouseRight: false,
  lastInputAt: performance.now(), // the pet starts awake
  lastKeyAt: -1e9,
  lastPointerMoveAt: -1e9,
  pointer: null,
  pointerAt: -1e9,
  pointerMoveAt: -1e9,
  screenPtr: null,
  screenPtrAt: -1e9,
  press: null,
  dragging: false,
  grabbed: false,
  pettingUntil: 0,
  petSide: -1,
  shield: false,
  grumpyUntil: 0, // an agent's grumpy reaction runs until then
  motion: createMotion(),
  striking: false,
  lastPuffAt: -1e9,
  appVersion: '1.6.11',
};

const target = () => state.uiScaleTarget ?? 1;
const now = () => performance.now();
const random = () => Math.random();

// ---- elements ---------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);
const stage = $('stage');
const ctx2d = stage.getContext('2d');
const waitMark = $('wait-mark');
const waitCtx = waitMark.getContext('2d');
const petHit = $('pet-hit');
let stage3d = $('stage3d');

// ---- hooks for the features of the page -------------------------------------------------------

const hooks = {
  activity: [], // () => boolean: keeps the frame loop at the active rate
  keepAwake: [], // () => boolean: keeps the pet from falling asleep
  frame: [], // (t, nowMs) after the engine rendered
  hud: [], // () lay out the HUD
  hudBoxes: [], // (out) push DOMRects of visible HUD elements
  beforeMount: [], // async () before the first pet is mounted: what to show may come from there
  start: [], // async () at the end of the start sequence
  releaseAll: [], // () every held key released (skin switch, tuck, shield)
  petCombo: [], // (combo) after a head stroke
  traySync: [], // () push the settings to the tray (debounced)
};
// Functions that one feature offers the others (filled in by the features when they install).
const fx = {};
const commands = new Map(); // pet-command string (or prefix ending in ":") -> handler(arg, text)
const actions = new Map(); // menu act -> handler(record)

// ---- viewport fit -----------------------------------------------------------------------------

let tier = forcedTier || 'high';
let fitW = -1;
let fitH = -1;
let fitDpr = -1;

function viewportSize() {
  const w = window.innerWidth || document.documentElement.clientWidth || BASE_W;
  const h = window.innerHeight || document.documentElement.clientHeight || 520;
  return [w, h];
}

// The 3D canvas: the stage and the room above it that the pet's tallest pose rises into (the
// engine draws the stage where it always is and learns the rows above from data-stage-top).
function applyStage3dRect() {
  const s = stage3d.style;
  s.left = `${state.offX}px`;
  s.top = `${state.offY - state.stageRoom}px`;
  s.width = `${state.stageW}px`;
  s.height = `${state.stageH + state.stageRoom}px`;
  stage3d.dataset.stageTop = String(state.stageRoom);
}

function fit() {
  const [w, h] = viewportSize();
  const dpr = Math.min(window.devicePixelRatio || 1, overlayDprCap(tier));
  const bw = Math.round(w * dpr);
  const bh = Math.round(h * dpr);
  if (stage.width !== bw) stage.width = bw;
  if (stage.height !== bh) stage.height = bh;
  stage.style.width = `${w}px`;
  stage.style.height = `${h}px`;
  const L = computeStageLayout(w, h, engine?.topReach);
  state.uiScale = L.scale;
  state.offX = Math.round(L.offX);
  state.offY = Math.round(L.offY);
  state.stageW = Math.round(L.stageW);
  state.stageH = Math.round(L.stageH);
  state.stageRoom = Math.min(state.offY, Math.ceil(L.room));
  document.body.classList.toggle('compact-hud', w <= 300);
  document.body.classList.toggle('mini-hud', w <= 236);
  applyStage3dRect();
  const k = dpr * state.uiScale;
  ctx2d.setTransform(k, 0, 0, k, dpr * state.offX, dpr * state.offY);
  fitW = w;
  fitH = h;
  fitDpr = dpr;
  callEngine('resize');
  layoutHud();
}

function layoutHud() {
  for (let i = 0; i < hooks.hud.length; i++) hooks.hud[i]();
}

// ---- engine -----------------------------------------------------------------------------------

let engine = null;
let mountGen = 0;
let lastHitVersion = undefined;

function callEngine(name, ...args) {
  if (!engine || typeof engine[name] !== 'function') return undefined;
  return engine[name](...args);
}

function setDesign(id) {
  for (const el of [stage3d, $('ai-bar')]) el.dataset.design = id;
}

async function mountLive(id, blueprint = null) {
  const gen = ++mountGen;
  if (engine) {
    try {
      engine.dispose();
    } catch (err) {
      console.warn('live3d dispose failed', err);
    }
  }
  engine = null;
  const fresh = stage3d.cloneNode(false);
  stage3d.replaceWith(fresh);
  stage3d = fresh;
  applyStage3dRect();
  setDesign(id);
  let created = null;
  if (id) {
    try {
      created = await createLiveCat(stage3d, id, blueprint);
    } catch (err) {
      console.warn('live3d create failed', id, err);
    }
    if (gen !== mountGen) {
      try {
        created?.dispose();
      } catch (err) {
        console.warn('live3d dispose failed', err);
      }
      return;
    }
    engine = created || null;
    if (engine && id !== 'custom') {
      try {
        engine.setTheme(state.theme);
      } catch (err) {
        console.warn('live3d theme failed', err);
      }
    }
  }
  if (gen !== mountGen) return;
  stage3d.hidden = !engine;
  document.body.classList.toggle('fallback-2d', !engine);
  lastHitVersion = engine ? engine.hitVersion : undefined;
  const base = forcedTier || (engine && (engine.tier === 'low' || engine.tier === 'high') ? engine.tier : null) || detectedTier();
  governor.restart(base, now(), forcedTier);
  applyTier(base, true);
  layoutHud();
  syncHitShape();
  wakeFrame(true);
}

function detectedTier() {
  return detectTier({ cores: navigator.hardwareConcurrency, memory: navigator.deviceMemory });
}

// ---- performance tier -------------------------------------------------------------------------

const governor = createTierGovernor();

function applyTier(next, mounted = false) {
  const changed = next !== tier;
  tier = next;
  document.documentElement.dataset.perf = tier;
  if (engine && (changed || mounted || engine.tier !== tier)) callEngine('setQuality', tier);
  if (changed || mounted) {
    fit();
    if (!document.hidden && engine) renderEngine(now());
  }
}

// ---- window geometry --------------------------------------------------------------------------

const win = shell.currentWindow();

function numberOf(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

// The current (else primary) monitor's work area in logical points, or null.
async function monitorArea() {
  if (!withShell) return null;
  try {
    let mon = await win.currentMonitor();
    if (!mon) mon = await shell.invoke('plugin:window|primary_monitor', { label: win.label });
    if (!mon) return null;
    const scale = numberOf(mon.scaleFactor ?? mon.scale_factor) || 1;
    const wa = mon.workArea || mon.work_area;
    const pos = (wa && wa.position) || mon.work_position || mon.position || { x: 0, y: 0 };
    const size = (wa && wa.size) || mon.work_size || mon.size;
    if (!size || !(size.width > 0) || !(size.height > 0)) return null;
    return { x: pos.x / scale, y: pos.y / scale, w: size.width / scale, h: size.height / scale };
  } catch {
    return null;
  }
}

async function readWindowPosition() {
  if (!withShell) return;
  try {
    const [pos, scale] = await Promise.all([win.outerPosition(), win.scaleFactor()]);
    const s = numberOf(scale) || 1;
    state.winScale = s;
    if (pos && numberOf(pos.x) !== null && numberOf(pos.y) !== null) state.winPos = { x: pos.x / s, y: pos.y / s };
  } catch {
    /* keep the last known position */
  }
}

function command(name, args) {
  if (!withShell) return Promise.resolve(null);
  return shell.invoke(name, args).catch((err) => {
    console.warn(`${name} failed`, err);
    return null;
  });
}

async function moveWindow(p) {
  state.winPos = { x: p.x, y: p.y };
  await command('move_window', { x: p.x, y: p.y });
}

async function cachedArea() {
  const area = await monitorArea();
  if (area) state.mon = area;
  return area || state.mon;
}

// `p` moved inside the work area (when known) for the window at `scale`.
function settled(p, area, scale) {
  if (!area) return p;
  const id = state.activeCustomPet ? 'custom' : currentSkin().id;
  return settledPosition(p, area, scale, SKIN_TOP_RATIO[id] ?? SKIN_TOP_RATIO.capybara);
}

// ---- scale ------------------------------------------------------------------------------------

async function applyScale(value, persist = true) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return;
  const next = Math.min(MAX_SCALE, Math.max(MIN_SCALE, value));
  const prev = target();
  if (Math.abs(next - prev) < SCALE_EPSILON) {
    if (persist) store('nimbalo.scale', String(next));
    return;
  }
  state.uiScaleTarget = next;
  await command('resize_window', { scale: next });
  // the stage's bottom centre stays, unless that leaves the window's pet or cards off screen
  if (state.winPos) await moveWindow(settled(anchoredPosition(state.winPos, prev, next), await cachedArea(), next));
  if (persist) store('nimbalo.scale', String(next));
  fit();
  await readWindowPosition();
  refreshMenu();
}

async function stepScaleBy(dir) {
  const next = stepScale(target(), dir);
  if (next !== null) await applyScale(next);
}

async function sizeReset() {
  for (const p of LEGACY_PREFIXES) store(`${p}scale`, null);
  const area = (await monitorArea()) || state.mon;
  await applyScale(area ? recommendedScale(area.w, area.h) : 0.65, false);
  await recenter();
  refreshMenu();
}

async function recenter() {
  state.peekSide = null;
  state.prePeekPos = null;
  setPopped(false, true);
  updatePeekClasses();
  if (!withShell) return;
  const area = await cachedArea();
  if (!area) return;
  const p = settled(homePosition(area, target()), area, target());
  try {
    await win.setPosition(p.x, p.y);
  } catch {
    /* the window stays where it is */
  }
  state.winPos = p;
  await readWindowPosition();
  await command('sync_geometry');
}

// ---- peek (tucked at a screen edge) -----------------------------------------------------------

let retractTimer = 0;

function peekStateKey() {
  return `${state.peekSide}|${state.peekPopped}|${state.menuOpen}`;
}
let lastPeekKey = peekStateKey();

function updatePeekClasses() {
  const b = document.body.classList;
  const tucked = state.peekSide !== null;
  b.toggle('peeking', tucked);
  b.toggle('peeking-left', state.peekSide === 'left');
  b.toggle('peeking-right', state.peekSide === 'right');
  b.toggle('peek-popped', tucked && (state.peekPopped || state.menuOpen));
  b.toggle('peek-listening', tucked && !state.peekPopped && !state.menuOpen && state.peekListening);
  const key = peekStateKey();
  if (key !== lastPeekKey) {
    lastPeekKey = key;
    state.peekToggleAt = now();
  }
  if (!(tucked && !state.peekPopped && !state.menuOpen)) state.peekListening = false;
}

function releaseAllKeys() {
  for (const label of state.pressedKeys) callEngine('release', label);
  state.pressedKeys.clear();
  for (let i = 0; i < hooks.releaseAll.length; i++) hooks.releaseAll[i]();
}

let traySyncTimer = 0;
// A pending sync is replaced by the newer one.
function scheduleTraySync(ms = 60) {
  clearTimeout(traySyncTimer);
  traySyncTimer = setTimeout(() => {
    for (const fn of hooks.traySync) fn();
  }, ms);
}

function setPopped(popped, quiet = false) {
  if (state.peekPopped === popped) return;
  state.peekPopped = popped;
  state.peekToggleAt = now();
  if (!popped) releaseAllKeys();
  updatePeekClasses();
  if (!quiet) syncHitShape();
  wakeFrame();
}

async function setPeekMode(side) {
  clearTimeout(retractTimer);
  state.peekDeadline = 0;
  state.peekToggleAt = now();
  if (side === state.peekSide) {
    if (side && state.peekPopped) setPopped(false);
    return;
  }
  const area = withShell ? await cachedArea() : null;
  if (side) {
    if (!state.peekSide && state.winPos) state.prePeekPos = { ...state.winPos };
    state.peekSide = side;
    state.peekPopped = false;
    state.peekListening = false;
    releaseAllKeys();
    if (withShell && area) {
      await moveWindow(tuckPosition(side, area, state.winPos, target()));
      await readWindowPosition();
    }
  } else {
    state.peekSide = null;
    state.peekPopped = false;
    if (withShell && area) {
      const pre = state.prePeekPos;
      state.prePeekPos = null;
      await moveWindow(untuckPosition(area, pre, target()));
      await readWindowPosition();
    }
  }
  updatePeekClasses();
  await command('sync_geometry');
  syncHitShape();
  refreshMenu();
  wakeFrame();
}

function togglePeek() {
  if (state.peekSide) return setPeekMode(null);
  return setPeekMode(peekToggleSide(state.winPos, target(), state.mon));
}

function popPeekTemporarily(ms = 2200) {
  if (!state.peekSide) return;
  state.peekDeadline = Math.max(state.peekDeadline, now() + ms);
  setPopped(true);
  scheduleRetract();
}

function scheduleRetract() {
  clearTimeout(retractTimer);
  retractTimer = setTimeout(retractCheck, Math.max(220, state.peekDeadline - now()));
}

function retractCheck() {
  if (!state.peekSide || !state.peekPopped) return;
  const t = now();
  if (state.peekDeadline - t > 40) return scheduleRetract();
  if (state.menuOpen || state.press || state.dragging) {
    state.peekDeadline = t + 900;
    return scheduleRetract();
  }
  setPopped(false);
}

// ---- lock -------------------------------------------------------------------------------------

function toggleLock() {
  state.locked = !state.locked;
  command('set_lock', { locked: state.locked });
  refreshMenu();
}

// ---- click-through shape ----------------------------------------------------------------------

let hudHitTimer = 0;
const hudBoxes = [];

function visibleHudBoxes() {
  hudBoxes.length = 0;
  for (const fn of hooks.hudBoxes) fn(hudBoxes);
  return hudBoxes;
}

function syncHitShape() {
  clearTimeout(hudHitTimer);
  hudHitTimer = 0;
  if (!withShell) return;
  const tucked = state.peekSide && !state.peekPopped ? state.peekSide : null;
  const shape = buildHitShape({
    engineLive: !!engine,
    engineHit: engine ? engine.hit : null,
    tuckedSide: tucked,
    hudBoxes: visibleHudBoxes(),
    layout: state,
  });
  shell.invoke('set_hit_shape', shape).catch((err) => console.warn('set_hit_shape failed', err));
}

function scheduleHudHitSync(ms = 250) {
  clearTimeout(hudHitTimer);
  hudHitTimer = setTimeout(syncHitShape, ms);
}

// ---- skins ------------------------------------------------------------------------------------

function currentSkin() {
  return SKINS[state.skinIndex] || SKINS[skinIndexOf(DEFAULT_SKIN_ID)];
}

async function switchSkin(id) {
  const index = skinIndexOf(id);
  if (index < 0) return;
  state.activeCustomPetId = null;
  state.activeCustomPet = null;
  store('nimbalo.activeCustomPetId', null);
  state.skinIndex = index;
  const mount = !engine || engine.id !== SKINS[index].live3d ? mountLive(SKINS[index].live3d) : null;
  releaseAllKeys();
  const m = state.motion;
  m.hearts.length = 0;
  m.stars.length = 0;
  m.puffs.length = 0;
  state.striking = false;
  if (!overlay) store('nimbalo.skin', SKINS[index].id);
  syncHitShape();
  refreshMenu();
  wakeFrame();
  await mount;
}

function refreshMenu() {
  for (const fn of menuRefreshers) fn();
}
const menuRefreshers = [];

// ---- dragging by the pet ----------------------------------------------------------------------

const LONG_PRESS = 300;
let holdTimer = 0;
let drag = null; // {pointerOrigin, winOrigin, pending, raf}

function onStagePointerDown(e) {
  if (e.button !== 0) return;
  state.press = { x: e.clientX, y: e.clientY, at: now() };
  state.mouseLeft = true;
  state.lastInputAt = now();
  clearTimeout(holdTimer);
  holdTimer = setTimeout(() => {
    if (state.press && !state.dragging) beginDrag();
  }, LONG_PRESS);
  wakeFrame();
}

function onWindowPointerMove(e) {
  const t = now();
  state.pointer = { x: e.clientX, y: e.clientY };
  state.pointerAt = t;
  state.pointerMoveAt = t;
  if (state.press && !(e.buttons & 1)) return endPress(false);
  if (state.press && !state.dragging && Math.hypot(e.clientX - state.press.x, e.clientY - state.press.y) > 5) beginDrag();
  wakeFrame();
}

function beginDrag() {
  clearTimeout(holdTimer);
  state.dragging = true;
  state.grabbed = true;
  state.pettingUntil = 0;
  if (withShell && state.winPos) {
    const last = state.pointer || state.press;
    drag = {
      pointerOrigin: { x: state.winPos.x + last.x, y: state.winPos.y + last.y },
      winOrigin: { ...state.winPos },
      pending: null,
      raf: 0,
    };
  } else if (withShell) {
    drag = null;
    shell.invoke('start_drag').catch(() => {
      state.dragging = false;
      state.grabbed = false;
    });
  }
  wakeFrame(true);
}

// Moves the window with a drag that knows its origin; false when there is none.
function dragTo(screenX, screenY) {
  if (!drag) return false;
  drag.pending = { x: drag.winOrigin.x + (screenX - drag.pointerOrigin.x), y: drag.winOrigin.y + (screenY - drag.pointerOrigin.y) };
  if (!drag.raf) {
    drag.raf = requestAnimationFrame(() => {
      if (!drag) return;
      drag.raf = 0;
      if (drag.pending) moveWindow(drag.pending);
      drag.pending = null;
    });
  }
  return true;
}

async function endPress(inside) {
  clearTimeout(holdTimer);
  const press = state.press;
  state.press = null;
  state.mouseLeft = false;
  if (!press) return;
  if (state.dragging) {
    state.dragging = false;
    state.grabbed = false;
    if (drag) {
      cancelAnimationFrame(drag.raf);
      if (drag.pending) await moveWindow(drag.pending);
      drag = null;
    }
    wakeFrame(true);
    await afterDrag();
    return;
  }
  if (inside && now() - press.at < LONG_PRESS && state.peekSide) await setPeekMode(null);
  wakeFrame();
}

async function afterDrag() {
  if (!withShell) return;
  await readWindowPosition();
  await command('sync_geometry');
  const area = await cachedArea();
  if (!area || !state.winPos) return;
  const side = dropTuckSide(state.winPos, area, target());
  if (side) return setPeekMode(side);
  if (state.peekSide) await setPeekMode(null);
  const p = settled(state.winPos, area, target());
  if (p.x === state.winPos.x && p.y === state.winPos.y) return;
  await moveWindow(p);
  await command('sync_geometry');
}

// ---- frame loop -------------------------------------------------------------------------------

let rafId = 0;
let sleepTimer = 0;
// Times live in object fields: a module-level variable holding a fractional number would box a
// new number on every frame.
const pacing = { lastFrameAt: now(), timeFrom: -1 };
let forceNext = false;
let drewMarks = false;
const pageAnimations = softwareDrawn ? createAnimationStepper(document) : null;

const frameState = {
  t: 0,
  now: 0,
  sleep: 0,
  close: 0,
  squint: 0,
  showKeyboard: true,
  peekSide: null,
  peekHover: false,
  rhythmBeat: 0,
  rhythmSide: 1,
  rhythmActive: false,
  mouseDown: false,
  lastMouse: -1e9,
  hop: 0,
  sway: 0,
  earKick: 0,
  pointer: null,
  screenPtr: null,
  screenPtrX: null,
  screenPtrY: null,
  petting: false,
  petSide: -1,
  grabbed: false,
  shield: false,
  moodDebug: null,
  keyBadge: null,
  ai: state.ai,
};
const pointerInCanvas = { x: 0, y: 0 };
const calmMood = Object.freeze({ annoy: 0, grumpy: 0, strike: 0, dir: 1 });

function anyHook(list) {
  for (let i = 0; i < list.length; i++) if (list[i]()) return true;
  return false;
}

function isActive(t) {
  if (t - state.lastInputAt < 3000) return true;
  if (t - state.lastPointerMoveAt < 3000) return true;
  if (t - state.pointerMoveAt < 1500) return true;
  if (t - state.peekToggleAt < 950) return true;
  if (state.peekHover || state.press || state.dragging || state.menuOpen) return true;
  if (particlesAlive(state.motion)) return true;
  if (engine) {
    const mood = typeof engine.moodState === 'function' ? engine.moodState() : null;
    if (mood && mood.strike > 0.08) return true;
    // the pet's wave while an agent waits plays at the resting rate on a software rasteriser
    if (engine.isAnimating() && !(softwareDrawn && state.ai.waiting)) return true;
  }
  if (t < state.pettingUntil || state.shield) return true;
  if (state.ai.celebrating || (state.ai.waiting && !softwareDrawn)) return true;
  return anyHook(hooks.activity);
}

function wakeFrame(force = false) {
  if (force) forceNext = true;
  if (document.hidden) return;
  if (sleepTimer) {
    clearTimeout(sleepTimer);
    sleepTimer = 0;
  }
  if (!rafId) rafId = requestAnimationFrame(loop);
}

// While active the loop follows the display's animation frames; otherwise it sleeps on a timer
// until the next frame is due and renders from there, so an idle or sleeping pet does not wake
// the page on every display frame. One next frame is asked for at a time: where this frame woke
// the loop (a key badge ending in a frame hook), that frame is the next one.
function scheduleNext(interval, active) {
  if (rafId) return;
  if (active || forceNext) {
    rafId = requestAnimationFrame(loop);
    return;
  }
  sleepTimer = setTimeout(() => {
    sleepTimer = 0;
    loop();
  }, Math.max(0, pacing.lastFrameAt + interval - now()));
}

function loop(rafTime) {
  rafId = 0;
  if (document.hidden) return;
  const t = now();
  // A whole frame: from the start of the last frame drawn while active to this animation frame,
  // which the browser grants only once it has painted and composited that one.
  if (pacing.timeFrom >= 0 && rafTime !== undefined) {
    const change = governor.sample(t - pacing.timeFrom, t, true, false);
    if (change) applyTier(change);
  }
  pacing.timeFrom = -1;
  const active = isActive(t);
  const interval = frameInterval(tier, active);
  if (!shouldRender(t, pacing.lastFrameAt, interval, forceNext)) {
    scheduleNext(interval, active);
    return;
  }
  forceNext = false;
  const dt = frameDt(t, pacing.lastFrameAt);
  pacing.lastFrameAt = t;
  // before the HUD is laid out: an eased move it restarts goes on from where this one got to
  if (pageAnimations) pageAnimations.step(t);
  step(t, dt);
  renderEngine(t);
  // the same time again holds what this frame started (the HUD's restarted moves) where it is
  if (pageAnimations) pageAnimations.step(t);
  const end = now();
  const stillActive = isActive(end);
  if (active && stillActive) pacing.timeFrom = t;
  else governor.sample(end - t, end, false); // a resting frame ends any slow or fast streak
  scheduleNext(frameInterval(tier, stillActive), stillActive);
}

const motionInput = {
  now: 0,
  dt: 0,
  keyboardVisible: true,
  lastKeyAt: 0,
  lastInputAt: 0,
  lastPointerMoveAt: 0,
  sleepIdleSec: undefined,
  keepAwake: false,
  random,
};

function step(t, dt) {
  const w = window.innerWidth || document.documentElement.clientWidth || BASE_W;
  const h = window.innerHeight || document.documentElement.clientHeight || 520;
  if (w !== fitW || h !== fitH) fit();
  const kbVisible = state.showKeyboard && (!state.peekSide || state.peekPopped);
  const mi = motionInput;
  mi.now = t;
  mi.dt = dt;
  mi.keyboardVisible = kbVisible;
  mi.lastKeyAt = state.lastKeyAt;
  mi.lastInputAt = state.lastInputAt;
  mi.lastPointerMoveAt = state.lastPointerMoveAt;
  mi.sleepIdleSec = engine ? engine.sleepIdleSec : undefined;
  mi.keepAwake = state.ai.waiting || state.ai.celebrating || state.shield || anyHook(hooks.keepAwake);
  stepMotion(state.motion, mi);
  // listening and hover while tucked
  const hidden = state.peekSide && !state.peekPopped && !state.menuOpen;
  const listening = !!hidden && t - state.lastKeyAt < 1150;
  if (listening !== state.peekListening) {
    state.peekListening = listening;
    updatePeekClasses();
  }
  let hover = false;
  if (hidden && state.pointer && t - state.pointerAt < 1200) {
    const sx = (state.pointer.x - state.offX) / state.uiScale;
    const sy = (state.pointer.y - state.offY) / state.uiScale;
    hover = inPeekHoverZone(sx, sy, state.peekSide);
  }
  state.peekHover = hover;
  fillFrameState(t, kbVisible);
}

function fillFrameState(t, kbVisible) {
  const m = state.motion;
  const fs = frameState;
  fs.t = m.t;
  fs.now = t;
  fs.sleep = m.sleep;
  fs.close = m.close;
  fs.showKeyboard = kbVisible;
  const tuckedHidden = state.peekSide && !state.peekPopped && !state.menuOpen;
  fs.peekSide = tuckedHidden ? state.peekSide : null;
  fs.peekHover = tuckedHidden ? state.peekHover : false;
  fs.keyBadge = !tuckedHidden && fx.keyBadgeLook ? fx.keyBadgeLook(t, tier === 'high') : null;
  fs.rhythmBeat = m.rhythmBeat;
  fs.rhythmSide = m.rhythmSide;
  fs.rhythmActive = !kbVisible && t - state.lastKeyAt < 1200;
  fs.mouseDown = kbVisible && (state.mouseLeft || state.mouseRight);
  fs.lastMouse = kbVisible ? state.lastPointerMoveAt : -1e9;
  fs.hop = m.hop;
  fs.sway = m.sway;
  fs.earKick = m.earKick;
  if (state.pointer && t - state.pointerAt < 5000) {
    pointerInCanvas.x = state.pointer.x - state.offX;
    pointerInCanvas.y = state.pointer.y - state.offY;
    fs.pointer = pointerInCanvas;
  } else fs.pointer = null;
  const sp = state.screenPtr && t - state.screenPtrAt < 5000 ? state.screenPtr : null;
  fs.screenPtr = sp;
  fs.screenPtrX = sp ? sp.x : null;
  fs.screenPtrY = sp ? sp.y : null;
  fs.petting = t < state.pettingUntil;
  fs.petSide = state.petSide;
  fs.grabbed = state.grabbed;
  fs.shield = state.shield;
  fs.moodDebug = t < state.grumpyUntil ? 'grumpy' : null;
}

// One frame drawn at once, without the key badge (the report card copies the pet's canvas right
// after).
function renderNow() {
  const t = now();
  step(t, frameDt(t, pacing.lastFrameAt));
  pacing.lastFrameAt = t;
  frameState.keyBadge = null;
  renderEngine(t);
}

// The canvas that shows the pet: the 3D one while it is shown, else the 2D stage.
const petCanvas = () => (stage3d.hidden ? stage : stage3d);

function headAnchor() {
  return engine ? engine.headPoint() || null : null;
}

function renderEngine(t) {
  document.body.classList.toggle('fallback-2d', !engine);
  if (!engine) {
    stage3d.hidden = true;
    if (drewMarks) clear2d();
    drawWaitMark(false);
    return;
  }
  stage3d.hidden = false;
  frameState.now = t;
  engine.frame(frameState);
  if (engine.hitVersion !== lastHitVersion) {
    lastHitVersion = engine.hitVersion;
    syncHitShape();
  }
  for (let i = 0; i < hooks.frame.length; i++) hooks.frame[i](t);
  layoutHud();
  const mood = typeof engine.moodState === 'function' ? engine.moodState() || calmMood : calmMood;
  const m = state.motion;
  if (!state.striking && mood.strike > 0.35) {
    state.striking = true;
    state.lastPuffAt = t;
    fx.recordStrike();
    const hp = headAnchor();
    spawnPuffs(m, 3, hp ? hp.x / state.uiScale : 250, hp ? hp.y / state.uiScale + 4 : 92, random);
  } else if (state.striking && mood.strike < 0.15) state.striking = false;
  drawMarks(mood);
}

function clear2d() {
  ctx2d.save();
  ctx2d.setTransform(1, 0, 0, 1, 0, 0);
  ctx2d.clearRect(0, 0, stage.width, stage.height);
  ctx2d.restore();
  drewMarks = false;
  stage.hidden = true;
}

function drawMarks(mood) {
  const m = state.motion;
  const anger = angerAmount(mood) > 0 || mood.grumpy > 0.55;
  const edge = state.peekSide && !state.peekPopped && !state.menuOpen;
  const aiWait = state.ai.waiting && !anger && !state.shield;
  const any = particlesAlive(m) || anger || state.shield || edge;
  if (!any && drewMarks) clear2d();
  if (!aiWait) drawWaitMark(false);
  if (!any && !aiWait) return;
  const hp = headAnchor();
  const hx = hp ? hp.x / state.uiScale : null;
  const hy = hp ? hp.y / state.uiScale : null;
  const design = engine ? engine.id : currentSkin().live3d;
  if (aiWait) drawWaitMark(true, design, hx, hy, m.t);
  if (!any) return;
  ctx2d.save();
  ctx2d.setTransform(1, 0, 0, 1, 0, 0);
  ctx2d.clearRect(0, 0, stage.width, stage.height);
  ctx2d.restore();
  drewMarks = true;
  stage.hidden = false;
  if (edge) drawEdgeShadow(ctx2d, state.peekSide, state.peekHover, m.rhythmBeat);
  for (const p of m.hearts) drawHeart(ctx2d, p);
  for (const p of m.stars) drawStar(ctx2d, p);
  for (const p of m.puffs) drawPuff(ctx2d, p);
  if (anger) drawAnger(ctx2d, design, hx, hy, mood, m.t);
  if (state.shield) drawShield(ctx2d, design, hx, hy, m.t);
}

// The AI-wait mark has a small canvas of its own over the marks canvas: while an agent waits it is
// redrawn with every frame, and a window-sized canvas would be cleared, painted and blended whole
// for it. The small one is placed on whole device pixels around the mark's centre.
const waitBox = { x: NaN, y: NaN, w: 0, h: 0, dpr: 0 };

function drawWaitMark(show, design, hx, hy, t) {
  if (!show) {
    if (!waitMark.hidden) waitMark.hidden = true;
    return;
  }
  const s = state.uiScale;
  const dpr = fitDpr > 0 ? fitDpr : 1;
  const k = dpr * s;
  const w = Math.ceil(2 * AI_WAIT_REACH_X * k);
  const h = Math.ceil(2 * AI_WAIT_REACH_Y * k);
  if (w !== waitBox.w || h !== waitBox.h || dpr !== waitBox.dpr) {
    waitMark.width = waitBox.w = w;
    waitMark.height = waitBox.h = h;
    waitBox.dpr = dpr;
    waitMark.style.width = `${w / dpr}px`;
    waitMark.style.height = `${h / dpr}px`;
  }
  const x = Math.round(dpr * state.offX + k * (aiWaitCentreX(design, hx) - AI_WAIT_REACH_X));
  const y = Math.round(dpr * state.offY + k * (aiWaitCentreY(design, hy) - AI_WAIT_REACH_Y));
  if (x !== waitBox.x || y !== waitBox.y) {
    waitBox.x = x;
    waitBox.y = y;
    waitMark.style.transform = `translate(${x / dpr}px, ${y / dpr}px)`;
  }
  waitCtx.setTransform(1, 0, 0, 1, 0, 0);
  waitCtx.clearRect(0, 0, w, h);
  waitCtx.setTransform(k, 0, 0, k, dpr * state.offX - x, dpr * state.offY - y);
  drawAiWait(waitCtx, design, hx, hy, t);
  if (waitMark.hidden) waitMark.hidden = false;
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    cancelAnimationFrame(rafId);
    rafId = 0;
    clearTimeout(sleepTimer);
    sleepTimer = 0;
  } else {
    pacing.lastFrameAt = now();
    wakeFrame(true);
  }
});

// ---- start ------------------------------------------------------------------------------------

function paintStartFailure(err) {
  try {
    stage.hidden = false;
    ctx2d.setTransform(1, 0, 0, 1, 0, 0);
    ctx2d.fillStyle = '#ffffff';
    ctx2d.fillRect(0, 0, stage.width, stage.height);
    const dpr = fitDpr > 0 ? fitDpr : 1;
    ctx2d.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx2d.fillStyle = '#c0392b';
    ctx2d.font = '14px monospace';
    const lines = [`ERROR: ${err && err.message ? err.message : String(err)}`];
    const stack = String((err && err.stack) || '').split('\n').slice(0, 6);
    lines.push(...stack);
    lines.forEach((line, i) => ctx2d.fillText(line, 16, 30 + i * 18));
  } catch {
    /* nothing left to show it with */
  }
}

function readSettings() {
  const savedSkin = readKey('skin');
  const savedScale = readKey('scale');
  const monitor = storage.getItem('nimbalo.aiMonitor') ?? storage.getItem('tappix.aiMonitor');
  state.aiMonitor = monitor !== '0';
  state.sfx = storage.getItem('nimbalo.sfx') === '1';
  state.theme = normalizeTheme(readJson('nimbalo.theme'));
  return { savedSkin, savedScale };
}

function chooseSkin(savedSkin) {
  if (savedSkin !== null) {
    const i = skinIndexOf(savedSkin);
    if (i >= 0) state.skinIndex = i;
    else if (!overlay) store('nimbalo.skin', DEFAULT_SKIN_ID);
    return;
  }
  const id = priorInstall ? 'dimo' : DEFAULT_SKIN_ID;
  state.skinIndex = skinIndexOf(id);
  if (!overlay) store('nimbalo.skin', id);
}

async function start() {
  if (overlay) document.body.classList.add('obs-mode');
  document.documentElement.dataset.perf = tier;
  fit();
  const { savedSkin, savedScale } = readSettings();
  chooseSkin(savedSkin);
  for (const fn of hooks.beforeMount) await fn();
  // unless a hook showed the pet already, the stored one (or the default) is loaded, and only it
  if (!mountGen) {
    const custom = state.activeCustomPet;
    await mountLive(custom ? 'custom' : currentSkin().live3d, custom);
  }
  const area = await monitorArea();
  if (area) state.mon = area;
  const recommended = area ? recommendedScale(area.w, area.h) : withShell ? 0.65 : 1;
  state.uiScaleTarget = parseStoredScale(savedScale) ?? recommended;
  if (withShell) {
    await command('resize_window', { scale: state.uiScaleTarget });
    await recenter();
    setTimeout(() => command('sync_geometry'), 260);
  }
  syncHitShape();
  await readWindowPosition();
  if (withShell) {
    win.onMoved((e) => {
      const p = e.payload && (e.payload.position || e.payload);
      const s = state.winScale || 1;
      if (p && numberOf(p.x) !== null && numberOf(p.y) !== null) state.winPos = { x: p.x / s, y: p.y / s };
    });
    shell
      .invoke('get_app_version')
      .then((v) => {
        if (typeof v === 'string' && v) state.appVersion = v;
        refreshMenu();
      })
      .catch(() => {});
  }
  for (const fn of hooks.start) await fn();
  refreshMenu();
  wakeFrame(true);
}

// ---- wiring -----------------------------------------------------------------------------------

commands.set('toggle:peek', togglePeek);
commands.set('toggle:lock', toggleLock);
commands.set('action:recenter', recenter);
commands.set('scale:', (arg) => applyScale(arg.trim() === '' ? NaN : Number(arg)));
actions.set('size-up', () => stepScaleBy(1));
actions.set('size-down', () => stepScaleBy(-1));
actions.set('size-reset', sizeReset);
actions.set('recenter', recenter);
actions.set('peek', togglePeek);
actions.set('lock', toggleLock);

petHit.addEventListener('pointerdown', onStagePointerDown);
window.addEventListener('pointermove', onWindowPointerMove, { passive: true });
window.addEventListener('pointerup', () => endPress(true));
window.addEventListener('blur', () => {
  if (state.press) endPress(false);
});
window.addEventListener('resize', () => {
  fit();
  wakeFrame(true);
});

// What the page's features (input reactions, AI pills, encouragement, menus, overlay stream) are
// given to plug into the page.
export const page = Object.freeze({
  state,
  storage,
  store,
  withShell,
  overlay,
  hooks,
  commands,
  actions,
  menuRefreshers,
  engine: () => engine,
  currentSkin,
  wakeFrame,
  renderNow,
  petCanvas,
  fit,
  syncHitShape,
  scheduleHudHitSync,
  switchSkin,
  mountLive,
  applyScale,
  stepScaleBy,
  sizeReset,
  recenter,
  setPeekMode,
  togglePeek,
  popPeekTemporarily,
  toggleLock,
  releaseAllKeys,
  updatePeekClasses,
  endPress,
  dragTo,
  command,
  refreshMenu,
  scheduleTraySync,
  fx,
});

const FEATURES = [
  installStats,
  installToast,
  installInput,
  installAi,
  installSync,
  installImport,
  installOverlay,
  installEncourage,
  installChannels,
];

async function boot() {
  try {
    for (const install of FEATURES) install(page);
    await start();
  } catch (err) {
    console.error(err);
    paintStartFailure(err);
  }
}

boot();
