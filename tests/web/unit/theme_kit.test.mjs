import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizeTheme,
  cleanColor,
  resolveHeadwearState,
  resolveAccessoryAnchor,
  ACCESSORY_TYPES,
} from '../../../web/pet/theme-kit.js';

const base = { format: 'nimbalo-theme', version: 1, id: 'custom', name: '自定义主题' };
const noKeys = null;

test('theme normalisation', () => {
  const rows = [
    [
      'a keyboard with one short upper-case colour',
      { keyboard: { board: '#ABC' } },
      { ...base, keyboard: { board: '#aabbcc', deck: null, key: null, mod: null, accent: null, hit: null }, accessory: 'none', accessoryColor: '#38bdf8' },
    ],
    ['only the default id', { id: 'default' }, null],
    ['default id, accessory none', { id: 'default', accessory: 'none' }, null],
    ['default id with a halo', { id: 'default', accessory: 'halo' }, { ...base, id: 'default', keyboard: noKeys, accessory: 'halo', accessoryColor: '#38bdf8' }],
    ['an unknown accessory only', { accessory: 'wings' }, null],
    ['crown with a colour name', { accessory: 'crown', accessoryColor: 'red' }, { ...base, keyboard: noKeys, accessory: 'crown', accessoryColor: '#38bdf8' }],
    ['skin custom is dropped', { skin: 'custom', accessory: 'visor' }, { ...base, keyboard: noKeys, accessory: 'visor', accessoryColor: '#38bdf8' }],
    ['a built-in skin is kept', { skin: 'dimo', accessory: 'visor', accessoryColor: ' #00FF00 ' }, { ...base, skin: 'dimo', keyboard: noKeys, accessory: 'visor', accessoryColor: '#00ff00' }],
    ['keyboard without one valid colour', { keyboard: { board: 'blue', key: 'rgb(1,2,3)', hit: 123 } }, null],
    ['a name of spaces', { name: '   ', accessory: 'halo' }, { ...base, keyboard: noKeys, accessory: 'halo', accessoryColor: '#38bdf8' }],
    ['not an object', 123, null],
    ['an array', [{ accessory: 'halo' }], null],
    ['null', null, null],
    ['a string', '{"accessory":"halo"}', null],
    ['id that is not a string', { id: 7, accessory: 'halo' }, { ...base, keyboard: noKeys, accessory: 'halo', accessoryColor: '#38bdf8' }],
  ];
  for (const [name, raw, want] of rows) assert.deepEqual(normalizeTheme(raw), want, name);
});

test('names and ids are cut to 32 characters without splitting a character', () => {
  const long = 'x'.repeat(40);
  assert.equal(normalizeTheme({ name: `  ${long}  `, accessory: 'halo' }).name, 'x'.repeat(32));
  const emoji = '😀'.repeat(40);
  const t = normalizeTheme({ id: emoji, name: emoji, accessory: 'halo' });
  assert.equal(t.name, '😀'.repeat(32));
  assert.equal(t.id, '😀'.repeat(32));
  const mixed = `${'a'.repeat(31)}😀b`;
  assert.equal(normalizeTheme({ name: mixed, accessory: 'halo' }).name, `${'a'.repeat(31)}😀`);
  assert.ok(!/[\uD800-\uDBFF]$/.test(normalizeTheme({ id: `${'a'.repeat(31)}😀`, accessory: 'halo' }).id));
});

test('colour cleaning', () => {
  const rows = [
    ['#A1B2C3', '#a1b2c3'],
    [' #abc ', '#aabbcc'],
    ['abc', null],
    ['#abcd', null],
    ['#gggggg', null],
    [0xffffff, null],
    ['red', null],
  ];
  for (const [raw, want] of rows) assert.equal(cleanColor(raw), want, String(raw));
});

test('head-top accessories hide the skin\'s own headwear', () => {
  const rows = [
    [['capybara', 'crown'], { hasNative: true, nativeId: 'tangerine', hideNative: true }],
    [['capybara', 'visor'], { hasNative: true, nativeId: 'tangerine', hideNative: false }],
    [['hellokitty', 'halo'], { hasNative: true, nativeId: 'bow', hideNative: false }],
    [['hellokitty', 'headphones'], { hasNative: true, nativeId: 'bow', hideNative: true }],
    [['cat', 'crown'], { hasNative: false, nativeId: null, hideNative: false }],
    [['capybara', 'bogus'], { hasNative: true, nativeId: 'tangerine', hideNative: false }],
    [[undefined, 'crown'], { hasNative: false, nativeId: null, hideNative: false }],
  ];
  for (const [[skin, acc], want] of rows) {
    const got = resolveHeadwearState(skin, acc);
    for (const k of Object.keys(want)) assert.equal(got[k], want[k], `${skin}/${acc} ${k}`);
  }
  assert.equal(resolveHeadwearState(undefined).skinId, '');
  assert.equal(resolveHeadwearState('capybara').nativeLabelZh, '原版小橘子');
});

test('accessory anchor defaults and per-type overrides', () => {
  assert.deepEqual(resolveAccessoryAnchor(), { scale: 1, rx: 0.72, topY: 0.65, eyeY: 0.04, frontZ: 0.66 });
  const anchor = { scale: 1.2, topY: 0.8, byType: { crown: { topY: 0.9, crownOffsetY: 0.1 } } };
  assert.deepEqual(resolveAccessoryAnchor(anchor, 'crown'), { scale: 1.2, rx: 0.72, topY: 0.9, eyeY: 0.04, frontZ: 0.66, crownOffsetY: 0.1 });
  assert.equal(resolveAccessoryAnchor(anchor, 'halo').topY, 0.8);
  assert.deepEqual(ACCESSORY_TYPES, ['none', 'headphones', 'visor', 'halo', 'crown']);
});
