// The cursor pack catalogue: size clamping and resolution, pack lookup, and the pack data the
// builder and the studio rely on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CURSOR_PACKS, CURSOR_SIZES, CURSOR_STATES, clampCursorPx, getPackById, getSizeById, resolveCursorSize,
} from '../../../web/cursor/cursor-packs.js';

test('clampCursorPx gives an even pixel count inside 32..112', () => {
  const cases = [
    ['abc', 64], [10, 32], [200, 112], [65, 66], [33, 34], [35, 36], [63, 64], ['48', 48], [NaN, 64],
    [Infinity, 64], [null, 32], [111, 112], [32, 32],
  ];
  for (const [input, want] of cases) assert.equal(clampCursorPx(input), want, `clampCursorPx(${String(input)})`);
});

test('resolveCursorSize reads numbers, numeric texts and size ids', () => {
  const md = getSizeById('md');
  const cases = [
    [48, getSizeById('sm')],
    [50, { id: 'custom', label: '自定义', px: 50, desc: '自定义 · 50px' }],
    ['84', getSizeById('lg')],
    ['lg', getSizeById('lg')],
    ['', md],
    ['   ', md],
    ['huge', md],
    [null, md],
    [undefined, md],
    [{ px: 48 }, md],
    [500, { id: 'custom', label: '自定义', px: 112, desc: '自定义 · 112px' }],
    [' 36 ', getSizeById('xs')],
  ];
  for (const [input, want] of cases) assert.deepEqual(resolveCursorSize(input), want, `resolveCursorSize(${JSON.stringify(input)})`);
});

test('lookups fall back to the first pack and the md size', () => {
  assert.equal(getPackById('nope').id, 'capybara');
  assert.equal(getPackById(undefined).id, 'capybara');
  assert.equal(getPackById('usagi').name, '乌萨奇');
  assert.equal(getSizeById('xl').id, 'md');
  assert.deepEqual(CURSOR_SIZES.map((s) => s.px), [36, 48, 64, 84]);
});

test('every pack has a hot spot inside the design square for each of the 17 states', () => {
  assert.equal(CURSOR_STATES.length, 17);
  assert.deepEqual(CURSOR_PACKS.map((p) => p.id), ['capybara', 'rilakkuma', 'hellokitty', 'usagi']);
  const overrides = [
    ['capybara', 'horizontal', 64, 86], ['rilakkuma', 'alternate', 42, 14], ['hellokitty', 'horizontal', 64, 96],
    ['usagi', 'horizontal', 46, 62], ['usagi', 'normal', 10, 8], ['rilakkuma', 'busy', 64, 64],
  ];
  for (const [pack, state, x, y] of overrides) assert.deepEqual(getPackById(pack).hotspots[state], { x, y }, `${pack}/${state}`);
  for (const pack of CURSOR_PACKS) {
    for (const st of CURSOR_STATES) {
      const h = pack.hotspots[st.id];
      assert.ok(h && h.x >= 0 && h.x < 128 && h.y >= 0 && h.y < 128, `${pack.id}/${st.id}`);
    }
  }
});
