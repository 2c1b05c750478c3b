// Layout of the pet window: the scaled pet stage and the HUD strip above it. Pure functions,
// no DOM: the page script measures elements and hands the numbers in.

export const BASE_W = 560;
export const BASE_H = 520;
export const MIN_SCALE = 0.35;
export const MAX_SCALE = 2;
export const HUD_HEADROOM = 116;
export const TOP_EDGE_PAD = 6;
export const BUBBLE_TAIL_GAP = 12;
export const AI_BAR_PET_GAP = 12;
export const HUD_STACK_GAP = 7;
export const AI_PILL_GAP = 5.5;
// The strip of the stage the pet peeks from while it is tucked at a screen edge, [x0, y0, x1, y1]
// in stage units: its click-through shape then, and the middle is where the pet shows.
export const TUCK_STRIPS = Object.freeze({ left: Object.freeze([0, 64, 200, 450]), right: Object.freeze([360, 64, 560, 450]) });

export const SKIN_TOP_RATIO = Object.freeze({
  capybara: 0.242,
  usagi: 0.172,
  cat: 0.055,
  hellokitty: 0.272,
  rilakkuma: 0.278,
  dimo: 0.278,
  doll: 0.368,
  custom: 0.17,
});

export const SKIN_HEADPOINT_CLEARANCE = Object.freeze({
  capybara: 14,
  usagi: 54,
  cat: 62,
  hellokitty: 24,
  rilakkuma: 22,
  dimo: 30,
  doll: 26,
  custom: 42,
});

const ACCESSORY_HEADROOM = Object.freeze({ crown: 34, halo: 36, headphones: 22, visor: 4, none: 0 });

const round1 = (v) => Math.round(v * 10) / 10;
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const own = (table, key) => (Object.hasOwn(table, key) ? table[key] : undefined);

export function clampScale(scale) {
  const n = Number(scale);
  if (typeof scale !== 'number' || !Number.isFinite(n)) return 1;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, n));
}

export function windowSizeForScale(scale) {
  const s = clampScale(scale);
  return { width: Math.round(BASE_W * s), height: Math.round(BASE_H * s) + HUD_HEADROOM };
}

// `reach`: how far the pet's tallest pose rises above the stage's top edge, in stage units. The
// 3D canvas takes that much of the room above the stage (`room`, viewport points), so no pose is
// cut at its edge; where the viewport has less room above the stage than that (a viewport of the
// stage's own shape: the overlay), the stage is made just small enough for it to fit.
export function computeStageLayout(viewportW, viewportH, reach = 0) {
  const w = Math.max(1, isNum(viewportW) ? viewportW : BASE_W);
  const h = Math.max(1, isNum(viewportH) ? viewportH : BASE_H);
  const rise = isNum(reach) && reach > 0 ? reach : 0;
  let scale = Math.max(0.2, Math.min(w / BASE_W, h / BASE_H));
  if (h - BASE_H * scale < rise * scale) scale = Math.max(0.2, Math.min(w / BASE_W, h / (BASE_H + rise)));
  const stageW = BASE_W * scale;
  const stageH = BASE_H * scale;
  const offY = Math.max(0, h - stageH);
  return { scale, stageW, stageH, offX: (w - stageW) / 2, offY, room: Math.min(offY, rise * scale) };
}

export function computePetSafeTopY({
  skinId,
  accessory,
  customHeadwear,
  stageOffY = 0,
  stageH = BASE_H,
  stageScale = 1,
  headPointY,
} = {}) {
  const id = String(skinId || 'capybara').toLowerCase();
  const ratio = own(SKIN_TOP_RATIO, id) ?? SKIN_TOP_RATIO.capybara;
  const clearance = own(SKIN_HEADPOINT_CLEARANCE, id) ?? SKIN_HEADPOINT_CLEARANCE.capybara;
  let extraBase = own(ACCESSORY_HEADROOM, accessory) ?? 0;
  if (id === 'custom' && customHeadwear && customHeadwear !== 'none') extraBase = Math.max(extraBase, 34);
  const extraPx = extraBase * stageScale;
  const staticTop = stageOffY + stageH * ratio - extraPx;
  const dynamicTop = isNum(headPointY) ? headPointY - clearance * stageScale - extraPx : staticTop;
  return Math.max(TOP_EDGE_PAD + 24, Math.min(staticTop, dynamicTop));
}

export function computeHudVerticalLayout({
  viewportH = 636,
  safePetTopY = 180,
  bubbleVisible = false,
  bubbleH = 0,
  aiBarVisible = false,
  aiBarH = 0,
  bubbleMinH = 0, // the bubble's height at its shortest (two lines); a smaller limit would cut it
  hiddenTop = 0, // the window's rows past the screen's top edge: the HUD stands below them
} = {}) {
  const pos = (v) => (isNum(v) && v > 0 ? v : 0);
  const edge = pos(hiddenTop);
  const top = edge + TOP_EDGE_PAD;
  const bh = pos(bubbleH);
  const ah = pos(aiBarH);
  const minBubble = Math.max(34, pos(bubbleMinH));
  // no limit cuts the bubble's two lines: where the room above the head is shorter, it reaches lower
  const wholeBubble = (limit) => Math.max(limit, pos(bubbleMinH));
  const maxBubbleBottom = Math.max(edge + 30, Math.min(viewportH - 24, safePetTopY - BUBBLE_TAIL_GAP));
  const maxAiBottom = Math.max(edge + 30, Math.min(viewportH - 24, safePetTopY - AI_BAR_PET_GAP));
  let bubbleTop = top;
  let aiBarTop = top;
  let bubbleMaxHeight = null;
  let aiBarSuppressed = false;
  const avail = Math.max(28, maxBubbleBottom - top);
  if (bubbleVisible && !aiBarVisible) {
    bubbleMaxHeight = wholeBubble(avail);
    bubbleTop = Math.max(top, maxBubbleBottom - Math.min(bh || 36, avail));
  } else if (aiBarVisible && !bubbleVisible) {
    aiBarTop = Math.max(top, maxAiBottom - (ah || 26));
  } else if (aiBarVisible && bubbleVisible) {
    const a = ah || 26;
    const b = bh || 36;
    if (a + HUD_STACK_GAP + b <= avail) {
      bubbleTop = maxBubbleBottom - b;
      aiBarTop = Math.max(top, bubbleTop - HUD_STACK_GAP - a);
      bubbleMaxHeight = Math.max(36, maxBubbleBottom - (top + a + HUD_STACK_GAP));
    } else if (avail - a - HUD_STACK_GAP >= minBubble) {
      aiBarTop = top;
      bubbleTop = top + a + HUD_STACK_GAP;
      bubbleMaxHeight = Math.max(minBubble, maxBubbleBottom - bubbleTop);
    } else {
      aiBarSuppressed = true;
      aiBarTop = top;
      bubbleMaxHeight = wholeBubble(avail);
      bubbleTop = Math.max(top, maxBubbleBottom - Math.min(b, avail));
    }
  }
  return {
    bubbleTop: round1(bubbleTop),
    bubbleMaxHeight: bubbleMaxHeight === null ? null : Math.floor(bubbleMaxHeight),
    aiBarTop: round1(aiBarTop),
    aiBarSuppressed,
  };
}

export function computeBubbleHorizontalLayout({ viewportW = 560, bubbleW = 160, headX = 280 } = {}) {
  const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
  const vw = Math.max(120, viewportW);
  const bw = Math.min(vw - 12, Math.max(40, bubbleW));
  const pad = vw <= 300 ? 6 : 8;
  const minCenter = bw / 2 + pad;
  const maxCenter = Math.max(minCenter, vw - bw / 2 - pad);
  const left = clamp(headX, minCenter, maxCenter);
  const tailMargin = Math.min(18, bw / 4);
  const tailX = clamp(headX - (left - bw / 2), tailMargin, Math.max(tailMargin, bw - tailMargin));
  return { left: round1(left), tailX: round1(tailX) };
}

// The AI bar's centre: the window's middle, or over the pet while it is tucked at an edge (not
// popped out), kept `pad` points inside the window.
// `hiddenLeft`, `hiddenRight`: the window's columns past the screen's edges, which it keeps clear of.
export function computeAiBarHorizontalLayout({ viewportW = 560, barW = 0, tuckedSide = null, stageOffX = 0, stageScale = 1, hiddenLeft = 0, hiddenRight = 0 } = {}) {
  const vw = Math.max(1, viewportW);
  const pad = vw <= 300 ? 6 : 8;
  const lo = isNum(hiddenLeft) && hiddenLeft > 0 ? hiddenLeft : 0;
  const hi = vw - (isNum(hiddenRight) && hiddenRight > 0 ? hiddenRight : 0);
  const shown = Math.max(1, hi - lo);
  const half = Math.min(shown / 2, Math.max(0, isNum(barW) ? barW : 0) / 2 + pad);
  const strip = own(TUCK_STRIPS, tuckedSide);
  const anchor = strip === undefined ? vw / 2 : stageOffX + ((strip[0] + strip[2]) / 2) * stageScale;
  return { left: round1(Math.min(Math.max(hi, lo + 1) - half, Math.max(lo + half, anchor))) };
}

const pillSize = (h) => (isNum(h) && h > 0 ? h : 46);
const pillStack = (hs) => hs.reduce((sum, h) => sum + h, 0) + Math.max(0, hs.length - 1) * AI_PILL_GAP;
// The height a column of pills may fill between the window's top edge (or the screen's, for a
// window reaching past it by `hiddenTop`) and the pet's head: down to a third of the gap above the
// head, so that three pills of the smallest window's 52 + 45 + 45 points still show whole.
// `barFloor`: the least room below the top edge a placed bar keeps.
function roomAboveHead(viewportH, safePetTopY, barFloor, hiddenTop) {
  const edge = isNum(hiddenTop) && hiddenTop > 0 ? hiddenTop : 0;
  const maxAiBottom = Math.max(edge + barFloor, Math.min(viewportH - 24, safePetTopY - AI_BAR_PET_GAP));
  return maxAiBottom - edge - TOP_EDGE_PAD + AI_BAR_PET_GAP / 3;
}

// Whether pills of these heights stand whole between the window's top edge and the pet's head
// (placed, a bar keeps at least 30 points; it is not taken for room here).
export function aiPillsFitAboveHead({ viewportH = 636, safePetTopY = 180, pillHeights = [], hiddenTop = 0 } = {}) {
  return pillStack((Array.isArray(pillHeights) ? pillHeights : []).map(pillSize)) <= roomAboveHead(viewportH, safePetTopY, -Infinity, hiddenTop);
}

// How many pills fit between the window's top edge and the pet's head. `pillHeights`: each
// pill's measured height, in the order they are kept (unmeasured: 46); `moreH`: the "+N" pill's.
// All of them when they fit, else as many as fit with the "+N" pill standing for the rest (at
// least the first pill shows, as a lone pill does). Where the first pill does not stand with the
// "+N" pill below it, it shows with the rest folded into a tag on it (`tagged`). `room`, when
// given, is the height the column may fill instead (the column beside the head).
export function computeAiPillSlots({ viewportH = 636, safePetTopY = 180, pillHeights = [], moreH = 46, room: givenRoom, hiddenTop = 0 } = {}) {
  const heights = (Array.isArray(pillHeights) ? pillHeights : []).map(pillSize);
  const room = isNum(givenRoom) ? givenRoom : roomAboveHead(viewportH, safePetTopY, 30, hiddenTop);
  const n = heights.length;
  if (n <= 1 || pillStack(heights) <= room) return { shown: n, more: 0, tagged: false };
  let shown = n - 1;
  while (shown > 0 && pillStack([...heights.slice(0, shown), pillSize(moreH)]) > room) shown--;
  if (shown === 0) return { shown: 1, more: n - 1, tagged: true };
  return { shown, more: n - shown, tagged: false };
}

// Half the width of the pet's head and shoulders around the stage's middle, and the stage height
// above which the pet's left side is free of the desk and the mouse, in stage units.
export const PET_HALF_WIDTH = 112;
export const DESK_TOP = 360;
export const AI_SIDE_MIN_W = 140;
// The column beside the pet's head, at the window's left edge: in windows wide enough for one (the
// overlay, a large pet), pills that do not fit above the head stand there, clear of the pet.
// {left, width, bottom} in viewport points, or null when the column would be narrower than
// AI_SIDE_MIN_W.
// `hiddenLeft`: the window's columns past the screen's left edge, which the column keeps clear of.
export function computeAiSideColumn({ viewportW = 560, stageOffX = 0, stageOffY = 0, stageScale = 1, hiddenLeft = 0 } = {}) {
  const pad = viewportW <= 300 ? 6 : 8;
  const lo = isNum(hiddenLeft) && hiddenLeft > 0 ? hiddenLeft : 0;
  const width = Math.floor(stageOffX + (BASE_W / 2 - PET_HALF_WIDTH) * stageScale - 2 * pad - lo);
  if (!(width >= AI_SIDE_MIN_W)) return null;
  return { left: lo + pad, width, bottom: round1(stageOffY + DESK_TOP * stageScale) };
}

export function formatRateNum(tps) {
  const n = Math.max(0, isNum(tps) ? tps : 0);
  return n >= 1000 ? `${(n / 1000).toFixed(1)}K` : n.toFixed(1);
}

export function computeAiPillLayoutMode({ viewportW = 560, hasRate = false, detailText = '', multiCount = 1 } = {}) {
  const detailLen = [...String(detailText ?? '').trim()].length;
  const several = multiCount > 1;
  return {
    stacked: !!hasRate || viewportW <= 340 || several || detailLen > 14,
    maxDetailLines: several ? 1 : 2,
  };
}
