import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clampScale,
  windowSizeForScale,
  computeStageLayout,
  computePetSafeTopY,
  computeHudVerticalLayout,
  computeBubbleHorizontalLayout,
  formatRateNum,
  computeAiPillLayoutMode,
  computeAiBarHorizontalLayout,
  aiPillsFitAboveHead,
  computeAiPillSlots,
  computeAiSideColumn,
} from '../../../web/hud-layout.js';

test('window size follows the clamped scale plus the fixed HUD strip', () => {
  const rows = [
    [1, { width: 560, height: 636 }],
    [0.35, { width: 196, height: 298 }],
    [5, { width: 1120, height: 1156 }],
    [0.1, { width: 196, height: 298 }],
    [NaN, { width: 560, height: 636 }],
    ['abc', { width: 560, height: 636 }],
    [Infinity, { width: 560, height: 636 }],
    [0.65, { width: 364, height: 454 }],
  ];
  for (const [scale, want] of rows) assert.deepEqual(windowSizeForScale(scale), want, `scale ${scale}`);
  assert.equal(clampScale(-Infinity), 1);
});

test('the stage is bottom-anchored and centred', () => {
  const rows = [
    [[560, 636], { scale: 1, offX: 0, offY: 116, stageW: 560, stageH: 520 }],
    [[560, 520], { scale: 1, offX: 0, offY: 0, stageW: 560, stageH: 520 }],
    [[280, 376], { scale: 0.5, offX: 0, offY: 116, stageW: 280, stageH: 260 }],
    [[800, 520], { scale: 1, offX: 120, offY: 0, stageW: 560, stageH: 520 }],
    [[undefined, 'x'], { scale: 1, offX: 0, offY: 0, stageW: 560, stageH: 520 }],
    [[10, 10], { scale: 0.2, offX: -51, offY: 0, stageW: 112, stageH: 104 }],
  ];
  for (const [[w, h], want] of rows) {
    const got = computeStageLayout(w, h);
    for (const k of Object.keys(want)) assert.ok(Math.abs(got[k] - want[k]) < 1e-9, `${w}x${h} ${k}: ${got[k]}`);
  }
});

test('the HUD keeps clear of the pet, whose top depends on skin, accessory and head point', () => {
  const base = { stageOffY: 116, stageH: 520, stageScale: 1 };
  const rows = [
    [{ skinId: 'capybara' }, 116 + 520 * 0.242],
    [{ skinId: 'CAT' }, 116 + 520 * 0.055],
    [{ skinId: 'nobody' }, 116 + 520 * 0.242],
    [{ skinId: 'capybara', accessory: 'crown' }, 116 + 520 * 0.242 - 34],
    [{ skinId: 'custom', customHeadwear: 'hat', accessory: 'visor' }, 116 + 520 * 0.17 - 34],
    [{ skinId: 'capybara', headPointY: 200 }, 200 - 14],
    [{ skinId: 'capybara', headPointY: 400 }, 116 + 520 * 0.242],
    [{ skinId: 'doll', stageOffY: -300 }, 30],
  ];
  for (const [args, want] of rows) {
    const got = computePetSafeTopY({ ...base, ...args });
    assert.ok(Math.abs(got - want) < 1e-9, `${JSON.stringify(args)} -> ${got}, want ${want}`);
  }
});

test('vertical HUD layout: bubble, bar, both, and the bubble winning when space is short', () => {
  const rows = [
    [{}, { bubbleTop: 6, bubbleMaxHeight: null, aiBarTop: 6, aiBarSuppressed: false }],
    [{ bubbleVisible: true, bubbleH: 40 }, { bubbleTop: 128, bubbleMaxHeight: 162, aiBarTop: 6, aiBarSuppressed: false }],
    [{ bubbleVisible: true }, { bubbleTop: 132, bubbleMaxHeight: 162, aiBarTop: 6, aiBarSuppressed: false }],
    [{ aiBarVisible: true, aiBarH: 30 }, { bubbleTop: 6, bubbleMaxHeight: null, aiBarTop: 138, aiBarSuppressed: false }],
    [{ aiBarVisible: true, aiBarH: -5 }, { bubbleTop: 6, bubbleMaxHeight: null, aiBarTop: 142, aiBarSuppressed: false }],
    [
      { bubbleVisible: true, bubbleH: 40, aiBarVisible: true, aiBarH: 30 },
      { bubbleTop: 128, bubbleMaxHeight: 125, aiBarTop: 91, aiBarSuppressed: false },
    ],
    [
      { safePetTopY: 110, bubbleVisible: true, bubbleH: 60, aiBarVisible: true, aiBarH: 30 },
      { bubbleTop: 43, bubbleMaxHeight: 55, aiBarTop: 6, aiBarSuppressed: false },
    ],
    // under the bar the bubble may not be squeezed below its two-line height: the bar yields
    [
      { safePetTopY: 110, bubbleVisible: true, bubbleH: 60, aiBarVisible: true, aiBarH: 30, bubbleMinH: 50 },
      { bubbleTop: 43, bubbleMaxHeight: 55, aiBarTop: 6, aiBarSuppressed: false },
    ],
    [
      { safePetTopY: 110, bubbleVisible: true, bubbleH: 60, aiBarVisible: true, aiBarH: 30, bubbleMinH: 58 },
      { bubbleTop: 38, bubbleMaxHeight: 92, aiBarTop: 6, aiBarSuppressed: true },
    ],
    [
      { safePetTopY: 80, bubbleVisible: true, bubbleH: 60, aiBarVisible: true, aiBarH: 30 },
      { bubbleTop: 8, bubbleMaxHeight: 62, aiBarTop: 6, aiBarSuppressed: true },
    ],
    [
      { safePetTopY: 30, bubbleVisible: true, bubbleH: 80 },
      { bubbleTop: 6, bubbleMaxHeight: 28, aiBarTop: 6, aiBarSuppressed: false },
    ],
    // with less room above the head than the bubble's two-line height, the limit is that height
    [
      { safePetTopY: 30, bubbleVisible: true, bubbleH: 80, bubbleMinH: 64 },
      { bubbleTop: 6, bubbleMaxHeight: 64, aiBarTop: 6, aiBarSuppressed: false },
    ],
    [
      { safePetTopY: 50, bubbleVisible: true, bubbleH: 60, aiBarVisible: true, aiBarH: 30, bubbleMinH: 58 },
      { bubbleTop: 6, bubbleMaxHeight: 58, aiBarTop: 6, aiBarSuppressed: true },
    ],
  ];
  for (const [args, want] of rows) assert.deepEqual(computeHudVerticalLayout(args), want, JSON.stringify(args));
});

test('a window reaching past the screen\'s top keeps its HUD in the part that shows', () => {
  const rows = [
    // past the top by 100 of a 1156-high window whose pet starts at 368: as if the window began there
    [{ viewportH: 1156, safePetTopY: 368, aiBarVisible: true, aiBarH: 150, hiddenTop: 100 }, { bubbleTop: 106, bubbleMaxHeight: null, aiBarTop: 206, aiBarSuppressed: false }],
    [{ viewportH: 1156, safePetTopY: 368, aiBarVisible: true, aiBarH: 400, hiddenTop: 100 }, { bubbleTop: 106, bubbleMaxHeight: null, aiBarTop: 106, aiBarSuppressed: false }],
    [
      { viewportH: 1156, safePetTopY: 368, bubbleVisible: true, bubbleH: 40, aiBarVisible: true, aiBarH: 100, hiddenTop: 200 },
      { bubbleTop: 316, bubbleMaxHeight: 43, aiBarTop: 209, aiBarSuppressed: false },
    ],
    // the head itself past the top: the HUD stands at the screen's edge, over the pet
    [{ viewportH: 1156, safePetTopY: 368, bubbleVisible: true, bubbleH: 40, hiddenTop: 400 }, { bubbleTop: 406, bubbleMaxHeight: 28, aiBarTop: 406, aiBarSuppressed: false }],
    [{ aiBarVisible: true, aiBarH: 30, hiddenTop: -20 }, { bubbleTop: 6, bubbleMaxHeight: null, aiBarTop: 138, aiBarSuppressed: false }], // none hidden
  ];
  for (const [args, want] of rows) assert.deepEqual(computeHudVerticalLayout(args), want, JSON.stringify(args));
});

test('bubble horizontal placement clamps the bubble and its tail', () => {
  const rows = [
    [{}, { left: 280, tailX: 80 }],
    [{ viewportW: 200, bubbleW: 300, headX: 100 }, { left: 100, tailX: 94 }],
    [{ viewportW: 560, bubbleW: 200, headX: 20 }, { left: 108, tailX: 18 }],
    [{ viewportW: 560, bubbleW: 200, headX: 555 }, { left: 452, tailX: 182 }],
    [{ viewportW: 50, bubbleW: 10, headX: 0 }, { left: 26, tailX: 10 }],
  ];
  for (const [args, want] of rows) assert.deepEqual(computeBubbleHorizontalLayout(args), want, JSON.stringify(args));
});

test('the AI bar stands over the pet: mid-window, or over the edge strip it is tucked at', () => {
  const rows = [
    [{ viewportW: 560, barW: 160 }, 280],
    [{ viewportW: 560, barW: 200, tuckedSide: 'left' }, 100 + 8], // kept inside the window
    [{ viewportW: 560, barW: 100, tuckedSide: 'left' }, 100],
    [{ viewportW: 560, barW: 160, tuckedSide: 'right' }, 460],
    [{ viewportW: 448, barW: 100, tuckedSide: 'right', stageScale: 0.8 }, 368],
    [{ viewportW: 448, barW: 300, tuckedSide: 'right', stageScale: 0.8 }, 448 - 158],
    [{ viewportW: 600, barW: 100, tuckedSide: 'right', stageOffX: 20 }, 480],
    [{ viewportW: 560, barW: 160, tuckedSide: 'top' }, 280], // no such edge: mid-window
    [{ viewportW: 200, barW: 400 }, 100], // wider than the window: its middle
    // part of the window past a screen edge: the bar stays in the part that shows
    [{ viewportW: 1120, barW: 300, hiddenLeft: 48, hiddenRight: 48 }, 560],
    [{ viewportW: 1120, barW: 300, hiddenRight: 500 }, 620 - 158],
    [{ viewportW: 1120, barW: 300, hiddenLeft: 700 }, 700 + 158],
    [{ viewportW: 560, barW: 200, tuckedSide: 'left', hiddenLeft: 40 }, 40 + 108],
  ];
  for (const [args, left] of rows) assert.deepEqual(computeAiBarHorizontalLayout(args), { left }, JSON.stringify(args));
});

test('as many pills as fit above the head, else as many as fit with a "+N" pill for the rest', () => {
  // the bar may reach down to 8 points above the head's safe top, from 6 below the top: 166 points
  // at a safe top of 180; pills 5.5 points apart
  const four = (h) => [h, h, h, h];
  const rows = [
    [{ safePetTopY: 180, pillHeights: [46, 46, 46] }, { shown: 3, more: 0 }], // 149
    [{ safePetTopY: 180, pillHeights: [52, 44, 44] }, { shown: 3, more: 0 }], // a taller one: 151
    [{ safePetTopY: 170, pillHeights: [52, 45, 45] }, { shown: 3, more: 0 }], // the smallest window: 153 <= 156
    [{ safePetTopY: 180, pillHeights: [56, 56, 56] }, { shown: 1, more: 2 }], // 179; two and "+1": 169
    [{ safePetTopY: 180, pillHeights: four(46) }, { shown: 2, more: 2 }],
    [{ safePetTopY: 180, pillHeights: [...four(46), ...four(46)] }, { shown: 2, more: 6 }],
    [{ safePetTopY: 180, pillHeights: [80, 40, 40, 40] }, { shown: 1, more: 3 }], // the kept one is tall
    // no room for the first pill with the "+N" pill below it: the first shows (as a lone pill
    // would), the rest a tag on it
    [{ safePetTopY: 60, pillHeights: [46, 46, 46, 46, 46] }, { shown: 1, more: 4, tagged: true }],
    [{ safePetTopY: 30, pillHeights: [47, 46, 46] }, { shown: 1, more: 2, tagged: true }], // not even the one
    [{ safePetTopY: 60, pillHeights: [46, 20, 20] }, { shown: 1, more: 2, tagged: true }],
    [{ safePetTopY: 180, pillHeights: [56, 56, 56], moreH: 120 }, { shown: 1, more: 2, tagged: true }],
    // a window reaching past the screen's top: the room counts from the screen's edge
    [{ safePetTopY: 180, pillHeights: [46, 46, 46], hiddenTop: 100 }, { shown: 1, more: 2, tagged: true }], // 66 left
    [{ safePetTopY: 180, pillHeights: [46, 46], hiddenTop: 60 }, { shown: 2, more: 0 }], // 106 left
    [{ safePetTopY: 180, pillHeights: [46, 46], hiddenTop: 400 }, { shown: 1, more: 1, tagged: true }], // past the head
    [{ safePetTopY: 60, pillHeights: [46] }, { shown: 1, more: 0 }], // a lone pill always shows
    [{ safePetTopY: 400, viewportH: 200, pillHeights: four(46) }, { shown: 2, more: 2 }], // window bottom
    [{ safePetTopY: 180, pillHeights: [0, 0, 0] }, { shown: 3, more: 0 }], // unmeasured: 46
    [{ safePetTopY: 180, pillHeights: [46, 46, 46, 46], moreH: 100 }, { shown: 1, more: 3 }],
    [{}, { shown: 0, more: 0 }],
  ];
  for (const [args, want] of rows) assert.deepEqual(computeAiPillSlots(args), { tagged: false, ...want }, JSON.stringify(args));
});

test('the stage leaves room above it for the pet\'s tallest pose: in the room the window has, else by shrinking', () => {
  const close = (a, b) => Math.abs(a - b) < 1e-9;
  const rows = [
    // [w, h, reach] -> scale, room
    [[560, 636, 0], 1, 0],
    [[560, 636, 24], 1, 24], // the headroom above the stage holds it
    [[364, 454, 24], 0.65, 15.6],
    [[560, 636, 213], 636 / 733, 213 * (636 / 733)], // more than the headroom: the stage shrinks
    [[1120, 1156, 58], 2, 116], // exactly the headroom at scale 2
    [[1120, 1156, 213], 1156 / 733, 213 * (1156 / 733)],
    [[560, 520, 0], 1, 0], // the overlay's own shape: no room above
    [[560, 520, 24], 520 / 544, 24 * (520 / 544)],
    [[560, 520, -5], 1, 0],
    [[560, 520, NaN], 1, 0],
  ];
  for (const [[w, h, reach], scale, room] of rows) {
    const L = computeStageLayout(w, h, reach);
    const at = JSON.stringify([w, h, reach]);
    assert.ok(close(L.scale, scale), `${at}: scale ${L.scale}`);
    assert.ok(close(L.room, room), `${at}: room ${L.room}`);
    assert.ok(close(L.offY + L.stageH, h), `${at}: the stage stands on the window's bottom`);
    assert.ok(L.room <= L.offY + 1e-9, `${at}: the room lies inside the window`);
    assert.ok(close(L.offX, (w - L.stageW) / 2), `${at}: centred`);
  }
});

test('pills fit above the head when their stack ends 8 points above its safe top', () => {
  const rows = [
    [{ safePetTopY: 180, pillHeights: [46, 46, 46] }, true], // 149 of 166
    [{ safePetTopY: 180, pillHeights: [56, 56, 56] }, false],
    [{ safePetTopY: 30, pillHeights: [48] }, false], // the overlay's cat: no gap above the head
    [{ safePetTopY: 90, pillHeights: [48] }, true],
    [{ safePetTopY: 400, viewportH: 100, pillHeights: [46, 46] }, false], // the window's bottom
    [{ safePetTopY: 180, pillHeights: [] }, true],
  ];
  for (const [args, want] of rows) assert.equal(aiPillsFitAboveHead(args), want, JSON.stringify(args));
});

test('the column beside the head: in windows with room left of the pet, down to the desk', () => {
  const rows = [
    [{ viewportW: 560, stageOffX: 0, stageOffY: 0, stageScale: 1 }, { left: 8, width: 152, bottom: 360 }], // the overlay
    [{ viewportW: 560, stageOffX: 0, stageOffY: 116, stageScale: 1 }, { left: 8, width: 152, bottom: 476 }], // the pet window at 100%
    [{ viewportW: 1120, stageOffX: 0, stageOffY: 116, stageScale: 2 }, { left: 8, width: 320, bottom: 836 }],
    // 48 points past the screen's left edge (a 200% window on a 1024 screen): it starts after them
    [{ viewportW: 1120, stageOffX: 0, stageOffY: 116, stageScale: 2, hiddenLeft: 48 }, { left: 56, width: 272, bottom: 836 }],
    [{ viewportW: 1120, stageOffX: 0, stageOffY: 116, stageScale: 2, hiddenLeft: 200 }, null], // 120 left
    [{ viewportW: 800, stageOffX: 120, stageOffY: 0, stageScale: 1 }, { left: 8, width: 272, bottom: 360 }], // a wider source
    [{ viewportW: 448, stageOffX: 0, stageOffY: 116, stageScale: 0.8 }, null], // 118: too narrow, the pills stay over the head
    [{ viewportW: 364, stageOffX: 0, stageOffY: 116, stageScale: 0.65 }, null],
  ];
  for (const [args, want] of rows) assert.deepEqual(computeAiSideColumn(args), want, JSON.stringify(args));
});

test('throughput text', () => {
  const rows = [
    [38.46, '38.5'],
    [0, '0.0'],
    [-3, '0.0'],
    [undefined, '0.0'],
    [999.96, '1000.0'],
    [1000, '1.0K'],
    [1234, '1.2K'],
  ];
  for (const [tps, want] of rows) assert.equal(formatRateNum(tps), want, String(tps));
});

test('pill layout stacks for rates, narrow windows, several pills and long details', () => {
  const rows = [
    [{ detailText: '12345678901234' }, { stacked: false, maxDetailLines: 2 }],
    [{ detailText: '123456789012345' }, { stacked: true, maxDetailLines: 2 }],
    [{ detailText: '  1234567890123  ' }, { stacked: false, maxDetailLines: 2 }],
    [{ detailText: '😀😀😀😀😀😀😀😀😀😀😀😀😀😀' }, { stacked: false, maxDetailLines: 2 }],
    [{ hasRate: true }, { stacked: true, maxDetailLines: 2 }],
    [{ viewportW: 340 }, { stacked: true, maxDetailLines: 2 }],
    [{ multiCount: 2 }, { stacked: true, maxDetailLines: 1 }],
  ];
  for (const [args, want] of rows) assert.deepEqual(computeAiPillLayoutMode(args), want, JSON.stringify(args));
});
