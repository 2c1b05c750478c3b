// Capybara desk layout, mouse-shell height, pointer follow curve, mouse pad and gesture targets,
// and the small numeric helpers the capybara engine steps every frame. Pure: no DOM, no three.js.
import { clamp, smooth } from './engine-kit.js';

// The capybara splits a frame step into equal sub-steps of at most 1/60 s. Writes [x', v'] into
// `out` (a fresh array when none is given) so per-frame callers can reuse one.
export function dampSubsteps(x, v, target, freq, dt, out = [0, 0]) {
  const n = Math.max(1, Math.ceil(dt * 60));
  const h = dt / n;
  const w2 = freq * freq;
  const f = 1 + 2 * h * freq;
  const det = f + h * h * w2;
  let px = x;
  let pv = v;
  for (let i = 0; i < n; i += 1) {
    const nx = (f * px + h * pv + h * h * w2 * target) / det;
    pv = (pv + h * w2 * (target - px)) / det;
    px = nx;
  }
  out[0] = px;
  out[1] = pv;
  return out;
}

const v3 = (x, y, z) => Object.freeze({ x, y, z });

const UNIT = 0.172;
const Z0 = 0.28;
const DESK_DX = 0.26;
const BOARD_W = 15.2 * UNIT + 0.24;
const BIND_ARM_SEG = 0.34;
const PALM_CENTER_OFFSET = 0.082;

const MOUSE_RX = 0.214;
const MOUSE_RZ = 0.34;
const MOUSE_SKIRT_Y = 0.038;

// Half-width profile of the mouse shell along its length (u = z / rz).
export function mouseShellWidth(u) {
  return 1 + 0.075 * smooth(0.15, -0.75, u) - 0.045 * Math.exp(-(((u - 0.1) / 0.34) ** 2)) - 0.11 * smooth(0.25, 0.96, u);
}
// Top height of the mouse shell along its length.
export function mouseShellArch(u) {
  return 0.228 * (1 - 0.34 * smooth(-0.22, 0.95, u));
}
// Height of a unit-sphere point mapped onto the shell.
export function mouseShellY(uy, uz) {
  if (uy >= 0) return MOUSE_SKIRT_Y + uy ** 0.86 * (mouseShellArch(uz) - MOUSE_SKIRT_Y);
  return MOUSE_SKIRT_Y * (1 - (-uy) ** 0.68);
}

// Height of the mouse shell's upper surface above the local point (x, z).
export function evalMouseShellUpperY(x, z) {
  const uz = clamp(z / MOUSE_RZ, -0.995, 0.995);
  const ux = x / (MOUSE_RX * mouseShellWidth(uz));
  const uy = Math.max(Math.sqrt(Math.max(0, 1 - ux * ux - uz * uz)), 0.0001);
  return mouseShellY(uy, uz);
}

const MOUSE_PAW_LOCAL_X = 0.012;
const MOUSE_PAW_LOCAL_Z = 0.015;

export const CAPY_DESK_LAYOUT = Object.freeze({
  unit: UNIT,
  z0: Z0,
  deskDx: DESK_DX,
  boardW: BOARD_W,
  boardDeckHalfW: (BOARD_W + 0.08) / 2,
  mouseAtX: DESK_DX - BOARD_W / 2 - 0.38,
  mouseAtZ: Z0 + 1.6 * UNIT,
  mouseScaleY: 1.0,
  mouseRxBase: MOUSE_RX,
  mouseRz: MOUSE_RZ,
  mouseRim: 0.016,
  mousePadMinX: -0.072,
  mousePadMaxX: 0.028,
  mousePadMaxZ: 0.085,
  mousePawLocalX: MOUSE_PAW_LOCAL_X,
  mousePawLocalZ: MOUSE_PAW_LOCAL_Z,
  mousePawSurfY: evalMouseShellUpperY(MOUSE_PAW_LOCAL_X, MOUSE_PAW_LOCAL_Z),
  palmCenterOffset: PALM_CENTER_OFFSET,
  restArmLength: BIND_ARM_SEG * 1.06 + PALM_CENTER_OFFSET,
  mouseArmMaxStretch: 1.12,
  mouseHoldMs: 820,
  petScale: 0.96,
  petZ: -0.22,
  deskIdleL: v3(-0.684, 0.47, 0.17),
  bindShoulderL: v3(-0.498, 0.25, 0.03),
  mouseShoulderL: v3(-0.498, 0.25, 0.03),
  bindArmSeg: BIND_ARM_SEG,
  handTipOffset: 0.132,
  torsoPos: v3(0, 0.76, 0.01),
  torsoTiltX: -0.04,
  waistPivotY: -0.06,
  waistPivotZ: 0.14,
  mousePelvisPitch: 0,
  mouseWaistBend: 0,
  mouseRootDrop: 0,
});

export const CAPY_FOLLOW_PARAMS = Object.freeze({
  kLeft: 0.5,
  kRight: 1.42,
  blendWidth: 0.28,
  obsK: 0.68,
  tanhWeight: 0.84,
  atanWeight: 0.16,
  atanScale: 0.6,
  headTurnMax: 0.37,
  upperYawMax: 0.055,
  pelvisYawMax: 0.025,
  waistYawMax: 0.045,
  headTiltMax: 0.085,
  gazeXMax: 0.22,
});

// Monotonic follow curve: gentle to the left, steeper to the right (asymmetric), never reversing.
export function evalCapybaraFollowX(pdx, { asymmetric = true } = {}) {
  if (!Number.isFinite(pdx) || pdx === 0) return 0;
  const P = CAPY_FOLLOW_PARAMS;
  const k = asymmetric ? P.kLeft + (P.kRight - P.kLeft) / (1 + Math.exp(-pdx / P.blendWidth)) : P.obsK;
  const u = pdx * k;
  return P.tanhWeight * Math.tanh(u) + P.atanWeight * (2 / Math.PI) * Math.atan(P.atanScale * u);
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// Pointer offset from the pet: the local pointer first (relative to the window, or to the head while
// peeking at the screen edge), else the whole-screen position, else nothing to follow.
export function resolveCapybaraPointerCoords({
  pointer = null,
  screenPtr = null,
  screenPtrX = null,
  screenPtrY = null,
  viewW = 0,
  viewH = 0,
  headWorldX = 0,
  headWorldY = 0,
  epAmt = 0,
} = {}) {
  if (pointer && finite(pointer.x) && finite(pointer.y) && viewW > 2 && viewH > 2) {
    return {
      pdx: (pointer.x / viewW) * 2 - 1 - (finite(headWorldX) ? headWorldX : 0) * (finite(epAmt) ? epAmt : 0),
      pdy: (finite(headWorldY) ? headWorldY : 0) - (1 - (pointer.y / viewH) * 2),
      source: 'local',
    };
  }
  let sx = null;
  let sy = null;
  if (screenPtr && finite(screenPtr.x) && finite(screenPtr.y)) {
    sx = screenPtr.x;
    sy = screenPtr.y;
  } else if (finite(screenPtrX) && finite(screenPtrY)) {
    sx = screenPtrX;
    sy = screenPtrY;
  }
  if (sx !== null) return { pdx: 2.0 * clamp(sx, -1, 1), pdy: 1.3 * clamp(sy, -1, 1), source: 'screen_fallback' };
  return { pdx: 0, pdy: 0, source: 'none' };
}

export function computeCapybaraMousePadTargets({ mousing = false, dirX = 0, dirY = 0, mouseClickAmt = 0 } = {}) {
  const L = CAPY_DESK_LAYOUT;
  return {
    x: clamp(0.068 * dirX, L.mousePadMinX, L.mousePadMaxX),
    y: -0.016 * mouseClickAmt,
    z: clamp(0.085 * dirY, -L.mousePadMaxZ, L.mousePadMaxZ),
    yaw: mousing ? -0.12 * dirX : 0,
  };
}

export function computeCapybaraMousingBodyTargets({ dirX = 0, dirY = 0, mouseAmt = 0, followAmt = 0, sleepE = 0 } = {}) {
  const sway = Math.max(mouseAmt, 0.72 * followAmt);
  const awake = 1 - sleepE;
  return {
    shiftX: clamp(0.09 * dirX, -0.1, 0.1) * sway * awake,
    shiftZ: clamp(0.02 * dirY, -0.02, 0.025) * sway * awake,
    squat: 0,
    pelvisPitch: 0,
    waistBend: 0,
    rootDrop: 0,
  };
}

// Left paw goal while mousing: a short lift towards the mouse, pressing down on clicks.
export function computeCapybaraMouseGestureGoal({ dirX = 0, dirY = 0, mouseClickAmt = 0, breath = 0 } = {}) {
  const c = mouseClickAmt;
  return {
    x: -0.88 + 0.055 * dirX - 0.015 * c,
    y: 0.72 - 0.035 * dirY - 0.155 * c + 0.012 * breath,
    z: 0.36 + 0.05 * dirY + 0.045 * c,
    wristPitch: 0.12 - 0.34 * c,
  };
}

export function evalCapybaraMousing(state = {}, now = undefined) {
  if (!state || state.grabbed || state.petting || state.showKeyboard === false) return false;
  if (Number(state.sleep) >= 0.35) return false;
  if (state.mouseDown) return true;
  const t = finite(now) ? now : finite(state.now) ? state.now : globalThis.performance?.now?.() ?? 0;
  const last = finite(state.lastMouse) ? state.lastMouse : -1e9;
  return t - last < CAPY_DESK_LAYOUT.mouseHoldMs;
}

// Length of a cubic Bezier curve by a polyline of `steps` segments; points are {x, y, z}.
export function evalCubicArcLength(c0, c1, c2, c3, steps = 32) {
  let len = 0;
  let px = c0.x;
  let py = c0.y;
  let pz = c0.z;
  for (let i = 1; i <= steps; i += 1) {
    const u = i / steps;
    const a = (1 - u) ** 3;
    const b = 3 * (1 - u) ** 2 * u;
    const c = 3 * (1 - u) * u * u;
    const d = u ** 3;
    const x = a * c0.x + b * c1.x + c * c2.x + d * c3.x;
    const y = a * c0.y + b * c1.y + c * c2.y + d * c3.y;
    const z = a * c0.z + b * c1.z + c * c2.z + d * c3.z;
    len += Math.hypot(x - px, y - py, z - pz);
    px = x;
    py = y;
    pz = z;
  }
  return len;
}
