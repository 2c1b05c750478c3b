import { test } from 'node:test';
import assert from 'node:assert/strict';
import { badgeLook, badgeText, codeLabel, keyBias, pokeEffects, screenPointer } from '../../../web/pet-input.js';
import { badgeFontPx, badgePlacement } from '../../../web/pet/key-badge-layer.js';

test('browser key codes map to the shell labels', () => {
  const rows = [
    ['KeyQ', 'q'],
    ['Digit7', '7'],
    ['F12', 'f12'],
    ['F1', 'f1'],
    ['Enter', 'ret'],
    ['MetaRight', 'cmd'],
    ['Backslash', '\\'],
    ['ArrowUp', '↑'],
    ['Numpad5', null],
    ['F123', null],
    ['constructor', null],
    [undefined, null],
  ];
  for (const [code, label] of rows) assert.equal(codeLabel(code), label, String(code));
});

test('badge text and size follow the label', () => {
  const rows = [
    ['ret', '⏎', 10],
    ['space', 'space', 8],
    ['a', 'A', 10],
    ['ß', 'SS', 9],
    ['f12', 'f12', 9],
    ['ctrl', 'ctrl', 8],
    ['toString', 'toString', 8],
  ];
  for (const [label, text, px] of rows) {
    assert.equal(badgeText(label), text, label);
    assert.equal(badgeFontPx(badgeText(label)), px, label);
  }
});

test('key sides: left-hand keys lean left, right-hand keys right, the rest alternate', () => {
  assert.deepEqual(['q', 'shift', 'cmd', 'p', "'", '/', 'space', '←', 'f1'].map(keyBias), [
    -0.55, -0.55, -0.55, 0.55, 0.55, 0.55, 0, 0, 0,
  ]);
});

test('badge stays inside the canvas and rises less near the top', () => {
  const rows = [
    // x, y, canvas w, h -> left, top, lift
    [200, 300, 560, 636, 190, 290, 34],
    [0, 0, 560, 636, 2, 2, 0],
    [600, 20, 560, 636, 538, 10, 8],
    [50, 700, 560, 636, 40, 614, 34],
  ];
  for (const [x, y, w, h, left, top, lift] of rows) assert.deepEqual(badgePlacement(x, y, w, h), { left, top, lift });
});

test('badge look: rises and grows in, shrinks out; without animation it shows risen and goes at once', () => {
  const shown = { text: 'A', x: 10, y: 20, showing: true, shownAt: 1000, leftAt: -1e9 };
  const gone = { ...shown, showing: false, leftAt: 2000 };
  const rows = [
    // badge, t, animated -> rise, opacity, scale (null: not drawn)
    [shown, 1000, true, [0, 0, 0.7]],
    [shown, 1190, true, [0.75, 0.66, 0.925]],
    [shown, 1380, true, [1, 0.88, 1]],
    [shown, 1000, false, [1, 0.88, 1]],
    [gone, 2000, true, [1, 0.88, 1]],
    [gone, 2230, true, [1, 0.66, 0.87]],
    [gone, 2460, true, null],
    [gone, 2000, false, null],
  ];
  for (const [i, [badge, t, animated, want]] of rows.entries()) {
    const look = badgeLook(badge, t, animated, {});
    if (want === null) assert.equal(look, null, `row ${i}`);
    else {
      assert.equal(look.text, 'A');
      assert.deepEqual([look.x, look.y], [10, 20]);
      assert.deepEqual([look.rise, look.opacity, look.scale].map((v) => Math.round(v * 1000) / 1000), want, `row ${i}`);
    }
  }
});

test('screen pointer is normalised over the work area and clamped', () => {
  const area = { x: 0, y: 25, w: 1440, h: 875 };
  assert.deepEqual(screenPointer(720, 462.5, area), { x: 0, y: 0 });
  assert.deepEqual(screenPointer(-50, 2000, area), { x: -1, y: 1 });
  assert.equal(screenPointer(1, 1, { x: 0, y: 0, w: 0, h: 10 }), null);
  assert.equal(screenPointer(1, 1, null), null);
});

test('pokes: combos grow the burst only for the body', () => {
  assert.deepEqual(pokeEffects('body', 1), { stars: 3, hearts: 0 });
  assert.deepEqual(pokeEffects('body', 2), { stars: 6, hearts: 4 });
  assert.deepEqual(pokeEffects('tail', 3), { stars: 5, hearts: 0 });
  assert.deepEqual(pokeEffects('mouse', 2), { stars: 2, hearts: 0 });
});
