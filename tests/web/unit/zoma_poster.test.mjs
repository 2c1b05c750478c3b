import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CHARACTER_THEMES, grainPixels, opaqueBox, posterTheme, stripEmoji, withAlpha } from '../../../web/zoma-poster.js';

// The generator in exact integers, to hold the tile's 32-bit arithmetic against.
function lcgTops(seed, n) {
  let x = BigInt(seed);
  const out = [];
  for (let i = 0; i < n; i++) {
    x = (x * 1664525n + 1013904223n) % 4294967296n;
    out.push(Number(x >> 24n));
  }
  return out;
}

test('paper grain: seeded per palette, the same every time', () => {
  const rows = [
    [false, 7331, (v) => (v > 140 ? [255, 248, 236, 7] : [0, 0, 0, 0])],
    [true, 1337, (v) => (v < 128 ? [40, 32, 24, 6] : [255, 252, 246, 8])],
  ];
  for (const [light, seed, pixel] of rows) {
    const tile = grainPixels(light);
    assert.equal(tile.length, 96 * 96 * 4);
    const tops = lcgTops(seed, 96 * 96);
    for (const i of [0, 1, 2, 95, 96, 4000, 9215]) assert.deepEqual([...tile.slice(i * 4, i * 4 + 4)], pixel(tops[i]), `${light} ${i}`);
    assert.deepEqual(grainPixels(light), tile);
  }
});

test('colours at an alpha; emoji stripped from titles', () => {
  const rows = [
    ['#f7b948', 0.2, 'rgba(247, 185, 72, 0.2)'],
    ['0f766e', 1, 'rgba(15, 118, 110, 1)'],
    ['#fff', 0.5, 'rgba(56, 189, 248, 0.5)'],
    [null, 0.3, 'rgba(56, 189, 248, 0.3)'],
  ];
  for (const [c, a, want] of rows) assert.equal(withAlpha(c, a), want);
  assert.equal(stripEmoji('把宠敲罢工了 💢'), '把宠敲罢工了');
  // U+2328 lies outside the removed ranges; its variation selector goes
  assert.equal(stripEmoji('⌨️ 手敲  12 键 ☕ · ✨ end'), '⌨ 手敲 12 键 · end');
  assert.equal(stripEmoji('🐾'), '');
});

test('character themes: every skin its own sheet, a pet of the user\'s own its name, "LIGHT" is light', () => {
  const rows = [
    // [skin id, pet name, edition, plaque name]
    ['dimo', '', 'NO.01 · STARLIGHT', '迪莫'],
    ['cat', '', 'NO.02 · KURO NOIR', '小黑'],
    ['doll', '', 'NO.04 · COZY HOODIE', '帽兜娃娃'],
    ['usagi', '', 'NO.05 · YAHA! SERIES', '乌萨奇'],
    ['rilakkuma', '', 'NO.07 · HONEY CAFE', '轻松熊'],
    ['capybara', '', 'NO.08 · CITRUS ZEN', '水豚噜噜'],
    [null, '', 'NO.08 · CITRUS ZEN', '水豚噜噜'],
    ['dimo', '别的名字', 'NO.01 · STARLIGHT', '迪莫'], // a built-in skin keeps its own name
    ['custom', '  小团子 ', 'WORKSHOP · ORIGINAL', '小团子'],
    ['custom', '', 'WORKSHOP · ORIGINAL', '自创工坊宠'],
    ['__proto__', '原型', 'WORKSHOP · ORIGINAL', '原型'],
  ];
  for (const [id, name, edition, zh] of rows) {
    const t = posterTheme(id, 'dark', name);
    assert.deepEqual([t.edition, t.zh], [edition, zh], `${id} ${name}`);
  }
  const custom = posterTheme('custom', 'dark', '小团子');
  assert.notEqual(custom.en, posterTheme('dimo', 'dark').en);
  for (const light of ['dark', 'light'])
    assert.ok(
      !Object.values(CHARACTER_THEMES).some((t) => t[light][0] === posterTheme('custom', light).palette.mat),
      `the workshop sheet is none of the characters' (${light})`,
    );
  assert.equal(posterTheme('cat', 'LIGHT').palette.mat, '#e8e4dc');
  assert.equal(posterTheme('cat', 'other').palette.mat, '#0b0b0d');
});

test('the pet crop: the visible box with a margin, whole canvas when nothing sizeable shows', () => {
  const picture = (w, h, rects) => {
    const d = new Uint8ClampedArray(w * h * 4);
    for (const [x0, y0, x1, y1, a] of rects)
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) d[(y * w + x) * 4 + 3] = a;
    return d;
  };
  const rows = [
    [100, 80, [[20, 10, 60, 50, 255]], { x: 19, y: 9, w: 42, h: 42 }],
    [100, 80, [[0, 0, 100, 80, 255]], { x: 0, y: 0, w: 100, h: 80 }],
    [100, 80, [[20, 10, 60, 50, 18]], null], // alpha 18 does not count
    [100, 80, [[20, 10, 27, 50, 255]], null], // 7 px wide
    [100, 80, [], null],
  ];
  for (const [w, h, rects, want] of rows) assert.deepEqual(opaqueBox(picture(w, h, rects), w, h), want, JSON.stringify(rects));
  // a large canvas is sampled every 2nd pixel: the box still covers the shape
  const big = opaqueBox(picture(800, 600, [[101, 101, 301, 201, 255]]), 800, 600);
  assert.ok(big.x <= 101 && big.y <= 101 && big.x + big.w >= 301 && big.y + big.h >= 201, JSON.stringify(big));
});
