import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  recommendedScale,
  parseStoredScale,
  stepScale,
  canStepScale,
  anchoredPosition,
  homePosition,
  dropTuckSide,
  tuckPosition,
  untuckPosition,
  peekToggleSide,
  inPeekHoverZone,
  buildHitShape,
  settledPosition,
  hiddenEdges,
} from '../../../web/pet-geometry.js';

test('recommended scale from the work area', () => {
  const rows = [
    [[1440, 900], 0.5],
    [[1920, 1080], 0.65],
    [[2560, 1415], 0.8],
    [[3840, 2100], 1],
    [[300, 200], 0.4],
    [[1440, 875], 0.5],
    [[undefined, 900], 0.65],
    [[0, 0], 0.65],
    // raw 0.9 lies halfway between 0.8 and 1: the tie keeps the earlier entry
    [[4000, 1560], 0.8],
  ];
  for (const [[w, h], want] of rows) assert.equal(recommendedScale(w, h), want, `${w}x${h}`);
});

test('stored scale text', () => {
  const rows = [['0.8', 0.8], ['3', 2], ['0.1', 0.35], ['abc', null], ['', null], [null, null], ['Infinity', null]];
  for (const [text, want] of rows) assert.equal(parseStoredScale(text), want, String(text));
});

test('scale steps with their tolerance and the ends of the list', () => {
  const rows = [
    [1.9, 1, 2],
    [2, 1, null],
    [1.996, 1, null],
    [0.36, -1, 0.35],
    [0.35, -1, null],
    [1, 1, 1.25],
    [1.004, 1, 1.25],
    [1.004, -1, 0.8],
    [0.5, -1, 0.4],
    [0.6, 1, 0.65],
  ];
  for (const [from, dir, want] of rows) assert.equal(stepScale(from, dir), want, `${from} ${dir}`);
  assert.equal(canStepScale(2, 1), false);
  assert.equal(canStepScale(1.996, 1), false);
  assert.equal(canStepScale(1.99, 1), true);
  assert.equal(canStepScale(0.354, -1), false);
  assert.equal(canStepScale(0.4, -1), true);
});

test('a rescale keeps the bottom centre of the stage in place', () => {
  assert.deepEqual(anchoredPosition({ x: 1000, y: 400 }, 1, 0.5), { x: 1140, y: 660 });
  assert.deepEqual(anchoredPosition({ x: 1140, y: 660 }, 0.5, 1), { x: 1000, y: 400 });
});

test('a dropped or resized window settles inside the work area; one taller than it keeps the pet whole', () => {
  const panelBelow = { x: 0, y: 0, w: 1366, h: 738 }; // 1366 x 768 with a 30-point panel at the bottom
  const hd = { x: 0, y: 0, w: 1920, h: 1050 };
  const small = { x: 0, y: 0, w: 1024, h: 738 };
  const right = { x: 1920, y: 0, w: 1280, h: 1024 }; // a second monitor right of the first
  const panelAbove = { x: 0, y: 25, w: 1440, h: 875 };
  const capybara = 0.242;
  const rows = [
    // [position, area, scale, pet top ratio] -> settled position
    [{ x: 588, y: -194 }, panelBelow, 0.4, capybara, { x: 588, y: 0 }], // dragged to the top edge: 224 x 324
    [{ x: 588, y: 600 }, panelBelow, 0.4, capybara, { x: 588, y: 414 }], // under the panel
    [{ x: 1300, y: 100 }, panelBelow, 0.4, capybara, { x: 1142, y: 100 }],
    [{ x: -50, y: 100 }, panelBelow, 0.4, capybara, { x: 0, y: 100 }],
    [{ x: 588, y: 0 }, panelAbove, 0.4, capybara, { x: 588, y: 25 }], // a panel at the top
    [{ x: 1800, y: 300 }, right, 1, capybara, { x: 1920, y: 300 }], // on the second monitor's area
    [{ x: 3000, y: 900 }, right, 1, capybara, { x: 3200 - 560, y: 1024 - 636 }],
    [{ x: 300, y: 200 }, hd, 1, capybara, { x: 300, y: 200 }], // inside: stays
    [{ x: 0, y: 414 }, panelBelow, 0.4, capybara, { x: 0, y: 414 }], // exactly at the corner
    // 200% (1120 x 1156) on a 1050-high area: the bottom on the area's bottom, the strip's top past
    // the screen's; across, inside as usual
    [{ x: 1010, y: -114 }, hd, 2, capybara, { x: 800, y: -106 }],
    [{ x: 100, y: 300 }, hd, 2, capybara, { x: 100, y: -106 }],
    // 200% on 1024 x 738: wider too, so centred; the pet's top (116 + 1040 x 0.242) stays on screen
    // and its keyboard's lower part goes under the bottom edge instead
    [{ x: 0, y: 0 }, small, 2, capybara, { x: -48, y: -(116 + 1040 * capybara) }],
    [{ x: 0, y: 0 }, small, 2, 0, { x: -48, y: -116 }], // no pet height given: the strip alone
    [{ x: 0, y: 0 }, small, 1.25, capybara, { x: 0, y: 738 - 766 }], // 766 high: 28 past the top
    [{ x: 0, y: 0 }, small, 'junk', capybara, { x: 0, y: 0 }], // a scale that is no number: 100%
  ];
  for (const [pos, area, scale, ratio, want] of rows) {
    const got = settledPosition(pos, area, scale, ratio);
    const at = JSON.stringify([pos, area, scale, ratio]);
    assert.ok(Math.abs(got.x - want.x) < 1e-9 && Math.abs(got.y - want.y) < 1e-9, `${at}: ${JSON.stringify(got)}`);
  }
  // shrinking from 200% near the bottom: the bottom centre kept would put the 40% window under the
  // panel; it comes back inside
  const shrunk = anchoredPosition({ x: 700, y: 100 }, 2, 0.4);
  assert.deepEqual(shrunk, { x: 1148, y: 932 });
  assert.deepEqual(settledPosition(shrunk, hd, 0.4, capybara), { x: 1148, y: 1050 - 324 });
});

test('the parts of the window past the work area\'s edges', () => {
  const area = { x: 0, y: 25, w: 1440, h: 875 };
  const rows = [
    [{ x: 100, y: 100 }, area, 560, { top: 0, left: 0, right: 0 }],
    [{ x: -40, y: -106 }, area, 1120, { top: 131, left: 40, right: 0 }],
    [{ x: 1000, y: 25 }, area, 560, { top: 0, left: 0, right: 120 }],
    [null, area, 560, { top: 0, left: 0, right: 0 }], // position unknown
    [{ x: 0, y: -50 }, null, 560, { top: 0, left: 0, right: 0 }], // area unknown
  ];
  for (const [pos, a, w, want] of rows) assert.deepEqual(hiddenEdges(pos, a, w), want, JSON.stringify([pos, a, w]));
});

test('home position at the bottom-right of the work area', () => {
  const rows = [
    [[0, 25, 1440, 875], 0.5, { x: 1136, y: 516 }],
    [[0, 25, 1920, 1055], 0.65, { x: 1532, y: 618 }],
    [[1440, 0, 2560, 1415], 0.8, { x: 3528, y: 875 }],
    [[0, 0, 3840, 2100], 1, { x: 3256, y: 1456 }],
    [[0, 0, 300, 200], 0.4, { x: 52, y: 8 }],
  ];
  for (const [[x, y, w, h], s, want] of rows) assert.deepEqual(homePosition({ x, y, w, h }, s), want);
});

test('dropping the window near an edge tucks it', () => {
  const area = { x: 0, y: 25, w: 1440, h: 875 };
  const rows = [
    [18, 1, 'left'],
    [19, 1, null],
    [-40, 1, 'left'],
    [1440 - 560 + -18, 1, 'right'],
    [1440 - 560 - 19, 1, null],
    [1440 - 280 - 18, 0.5, 'right'],
  ];
  for (const [x, s, want] of rows) assert.equal(dropTuckSide({ x, y: 300 }, area, s), want, `x ${x} scale ${s}`);
});

test('tucking and leaving the edge', () => {
  const area = { x: 0, y: 25, w: 1440, h: 875 };
  assert.deepEqual(tuckPosition('left', area, { x: 300, y: 10 }, 1), { x: 0, y: 33 });
  assert.deepEqual(tuckPosition('right', area, { x: 300, y: 900 }, 1), { x: 880, y: 256 });
  assert.deepEqual(tuckPosition('right', area, null, 0.5), { x: 1160, y: 496 });
  // back where it was, but at least 28 inside the left edge and 24 inside the right one
  assert.deepEqual(untuckPosition(area, { x: 5, y: 200 }, 1), { x: 28, y: 200 });
  assert.deepEqual(untuckPosition(area, { x: 1400, y: 200 }, 1), { x: 856, y: 200 });
  assert.deepEqual(untuckPosition(area, { x: 500, y: 200 }, 1), { x: 500, y: 200 });
  assert.deepEqual(untuckPosition(area, null, 0.5), { x: 1136, y: 516 });
  assert.equal(peekToggleSide(null, 1, area), 'right');
  assert.equal(peekToggleSide({ x: 100, y: 0 }, 1, area), 'left');
  assert.equal(peekToggleSide({ x: 600, y: 0 }, 1, null), 'right');
  assert.equal(peekToggleSide({ x: 500, y: 0 }, 1, null), 'left');
});

test('hover zone of a tucked pet', () => {
  const rows = [
    [[-12, 45, 'left'], true],
    [[205, 465, 'left'], true],
    [[206, 200, 'left'], false],
    [[100, 44, 'left'], false],
    [[355, 200, 'right'], true],
    [[572, 200, 'right'], true],
    [[354, 200, 'right'], false],
  ];
  for (const [[x, y, side], want] of rows) assert.equal(inPeekHoverZone(x, y, side), want, `${x},${y} ${side}`);
});

test('the click-through shape always carries the pet, whatever engine is live', () => {
  const layout = { uiScale: 0.5, offX: 0, offY: 116 };
  const pill = { left: 100, top: 10, width: 80, height: 26 };
  const pillRect = [196, -216, 364, -156];
  const rows = [
    ['engine with a shape', { engineLive: true, engineHit: { ellipses: [[1, 2, 3, 4]], rects: [] } }, [[[1, 2, 3, 4]], []]],
    [
      'engine without a shape',
      { engineLive: true, engineHit: undefined },
      [[[276, 214, 112, 194]], [[340, 236, 478, 340], [40, 372, 536, 496]]],
    ],
    [
      'engine with empty lists',
      { engineLive: true, engineHit: { ellipses: [], rects: [] } },
      [[[276, 214, 112, 194]], [[340, 236, 478, 340], [40, 372, 536, 496]]],
    ],
    ['no engine', { engineLive: false }, [[[250, 204, 176, 164]], []]],
    ['tucked left', { engineLive: true, engineHit: { ellipses: [[1, 2, 3, 4]] }, tuckedSide: 'left' }, [[], [[0, 64, 200, 450]]]],
    ['tucked right, no engine', { engineLive: false, tuckedSide: 'right' }, [[], [[360, 64, 560, 450]]]],
  ];
  for (const [name, args, [ellipses, rects]] of rows) {
    const shape = buildHitShape({ ...args, hudBoxes: [pill, { left: 0, top: 0, width: 1, height: 40 }], layout });
    assert.equal(shape.live, true, name);
    assert.deepEqual(shape.ellipses, ellipses, name);
    assert.deepEqual(shape.rects, [...rects, pillRect], name);
  }
  const hit = { ellipses: [[1, 2, 3, 4]], rects: [[5, 6, 7, 8]] };
  buildHitShape({ engineLive: true, engineHit: hit, hudBoxes: [pill], layout });
  assert.deepEqual(hit, { ellipses: [[1, 2, 3, 4]], rects: [[5, 6, 7, 8]] }, 'the engine shape is copied, not changed');
});
