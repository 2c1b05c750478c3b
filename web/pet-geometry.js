// Where the pet window goes: scale choices, anchored rescales, the bottom-right home position,
// tucking at a screen edge and the click-through shape. Pure functions on logical points.
import { BASE_H, BASE_W, HUD_HEADROOM, MIN_SCALE, MAX_SCALE, TUCK_STRIPS, windowSizeForScale } from './hud-layout.js';

export const RECOMMEND_SCALES = Object.freeze([0.4, 0.5, 0.65, 0.8, 1]);
export const SCALE_STEPS = Object.freeze([0.35, 0.4, 0.5, 0.65, 0.8, 1, 1.25, 1.5, 1.75, 2]);
export const SCALE_EPSILON = 0.005;
export const EDGE_SNAP = 18;

const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// Nearest recommended entry; a tie keeps 0.65, then the list order.
export function recommendedScale(w, h) {
  if (!isNum(w) || !isNum(h) || w <= 0 || h <= 0) return 0.65;
  const raw = clamp(Math.min((h * 0.3) / 520, (w * 0.22) / 560), 0.4, 1);
  let best = 0.65;
  for (const s of [0.65, ...RECOMMEND_SCALES]) if (Math.abs(s - raw) < Math.abs(best - raw)) best = s;
  return best;
}

// A stored scale text as a target scale, or null when unusable.
export function parseStoredScale(text) {
  if (text === null || text === undefined || String(text).trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? clamp(n, MIN_SCALE, MAX_SCALE) : null;
}

export function stepScale(target, dir) {
  const t = isNum(target) ? target : 1;
  if (dir > 0) return SCALE_STEPS.find((s) => s > t + SCALE_EPSILON) ?? null;
  return SCALE_STEPS.findLast((s) => s < t - SCALE_EPSILON) ?? null;
}

export function canStepScale(target, dir) {
  const edge = dir > 0 ? SCALE_STEPS.at(-1) : SCALE_STEPS[0];
  return Math.abs((isNum(target) ? target : 1) - edge) > SCALE_EPSILON;
}

// Window position after a rescale that keeps the stage's bottom centre in place.
export function anchoredPosition(pos, prevScale, nextScale) {
  const a = windowSizeForScale(prevScale);
  const b = windowSizeForScale(nextScale);
  return { x: pos.x + (a.width - b.width) / 2, y: pos.y + (a.height - b.height) };
}

export function homePosition(area, scale) {
  const { width, height } = windowSizeForScale(scale);
  return { x: area.x + Math.max(8, area.w - width - 24), y: area.y + Math.max(8, area.h - height - 8) };
}

// Where the window settles after a drop or a resize: wholly inside the work area, so that the pet
// and the cards above its head (which may come at any time) show. A window taller than the area
// keeps the pet whole instead: its bottom on the area's bottom edge and the empty top of its strip
// past the area's top, never the pet's top (`petTopRatio`: the pet's highest point as a fraction
// of the stage's height); the cards then stand in the part that shows. A window wider than the
// area is centred on it (the pet stands in the stage's middle).
export function settledPosition(pos, area, scale, petTopRatio = 0) {
  const s = Math.min(MAX_SCALE, Math.max(MIN_SCALE, isNum(scale) ? scale : 1));
  const { width, height } = windowSizeForScale(s);
  const x = width <= area.w ? clamp(pos.x, area.x, area.x + area.w - width) : area.x + (area.w - width) / 2;
  const petTop = HUD_HEADROOM + BASE_H * s * (isNum(petTopRatio) ? clamp(petTopRatio, 0, 1) : 0);
  const y = height <= area.h ? clamp(pos.y, area.y, area.y + area.h - height) : Math.max(area.y + area.h - height, area.y - petTop);
  return { x, y };
}

// How far a window of `width` points at `pos` reaches past the work area's top, left and right
// edges, in window points (0 where it does not, or where either is unknown): the HUD keeps clear
// of those parts. Written into `out` (a caller that asks every frame keeps one record).
export function hiddenEdges(pos, area, width, out = {}) {
  const known = !!pos && !!area && isNum(width);
  out.top = known ? Math.max(0, area.y - pos.y) : 0;
  out.left = known ? Math.max(0, area.x - pos.x) : 0;
  out.right = known ? Math.max(0, pos.x + width - (area.x + area.w)) : 0;
  return out;
}

// The edge a dropped window tucks into, or null.
export function dropTuckSide(pos, area, scale) {
  const width = BASE_W * scale;
  if (pos.x <= area.x + EDGE_SNAP) return 'left';
  if (pos.x + width >= area.x + area.w - EDGE_SNAP) return 'right';
  return null;
}

export function tuckPosition(side, area, pos, scale) {
  const { width, height } = windowSizeForScale(scale);
  const x = side === 'left' ? area.x : area.x + area.w - width;
  const y = pos
    ? clamp(pos.y, area.y + 8, area.y + area.h - height - 8)
    : area.y + Math.max(8, area.h - height - 28);
  return { x, y };
}

export function untuckPosition(area, prePeekPos, scale) {
  if (!prePeekPos) return homePosition(area, scale);
  const { width } = windowSizeForScale(scale);
  const lo = area.x + 28;
  return { x: clamp(prePeekPos.x, lo, Math.max(lo, area.x + area.w - width - 24)), y: prePeekPos.y };
}

export function peekToggleSide(pos, scale, area) {
  if (!pos) return 'right';
  const centre = pos.x + (BASE_W * scale) / 2;
  const monitorCentre = area ? area.x + area.w / 2 : 800;
  return centre < monitorCentre ? 'left' : 'right';
}

// Whether a stage point is over the tucked pet.
export function inPeekHoverZone(sx, sy, side) {
  if (!(sy >= 45 && sy <= 465)) return false;
  return side === 'left' ? sx >= -12 && sx <= 205 : sx >= 355 && sx <= 572;
}

// Shapes that the native side also uses when the page reports none of its own.
export const FALLBACK_HIT_SHAPE = Object.freeze({
  ellipses: [[276, 214, 112, 194]],
  rects: [
    [340, 236, 478, 340],
    [40, 372, 536, 496],
  ],
});
export const DEFAULT_HIT_ELLIPSE = Object.freeze([250, 204, 176, 164]);
const copyList = (list) => (Array.isArray(list) ? list.filter(Array.isArray).map((e) => e.slice(0, 4)) : []);

// The click-through shape in stage units. The pet's own part always travels as explicit lists
// so that the HUD boxes added next to it stay clickable whatever engine (or none) is live:
// the native side ignores rectangles while nothing is live and ignores its own fallback as soon
// as any rectangle arrives.
export function buildHitShape({ engineLive, engineHit, tuckedSide, hudBoxes = [], layout }) {
  let ellipses;
  let rects;
  if (tuckedSide === 'left' || tuckedSide === 'right') {
    ellipses = [];
    rects = [TUCK_STRIPS[tuckedSide].slice()];
  } else if (!engineLive) {
    ellipses = [DEFAULT_HIT_ELLIPSE.slice()];
    rects = [];
  } else {
    ellipses = copyList(engineHit?.ellipses);
    rects = copyList(engineHit?.rects);
    if (!ellipses.length && !rects.length) {
      ellipses = copyList(FALLBACK_HIT_SHAPE.ellipses);
      rects = copyList(FALLBACK_HIT_SHAPE.rects);
    }
  }
  const s = layout.uiScale || 1;
  for (const b of hudBoxes) {
    if (!b || !(b.width > 1) || !(b.height > 1)) continue;
    rects.push([
      (b.left - layout.offX) / s - 4,
      (b.top - layout.offY) / s - 4,
      (b.left + b.width - layout.offX) / s + 4,
      (b.top + b.height - layout.offY) / s + 4,
    ]);
  }
  return { live: true, ellipses, rects };
}
