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
