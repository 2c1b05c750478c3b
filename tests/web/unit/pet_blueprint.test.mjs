import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  normalizePetBlueprint,
  encodePetShareCode,
  decodePetInput,
  buildWorkshopShareUrl,
  petToThemeExtract,
  DEFAULT_BLUEPRINT,
  WORKSHOP_PUBLIC_URL,
  WORKSHOP_ACCESSORIES,
  MAX_PET_INPUT_BYTES,
  ARCHETYPES,
  EAR_STYLES,
  EYE_STYLES,
  MOUTH_STYLES,
  TAIL_STYLES,
  FACEWEAR_STYLES,
  OUTFIT_STYLES,
  PATTERN_STYLES,
  FINISH_STYLES,
  BLOCK_SHAPES,
} from '../../../web/pet/pet-blueprint.js';

const PET_ID = /^pet-[0-9a-z]+$/;
const b64url = (obj) => 'zq1.' + Buffer.from(JSON.stringify(obj)).toString('base64url');
const withoutIds = (bp) => ({ ...bp, id: '*', blocks: bp.blocks.map((b) => ({ ...b, id: '*' })) });

test('vocabularies keep their sizes and the theme accessories first', () => {
  const sizes = [
    [ARCHETYPES, 6],
    [EAR_STYLES, 14],
    [EYE_STYLES, 11],
    [MOUTH_STYLES, 10],
    [TAIL_STYLES, 12],
    [WORKSHOP_ACCESSORIES, 17],
    [FACEWEAR_STYLES, 8],
    [OUTFIT_STYLES, 9],
    [PATTERN_STYLES, 8],
    [FINISH_STYLES, 4],
    [BLOCK_SHAPES, 8],
  ];
  for (const [list, n] of sizes) assert.equal(list.length, n, list.join(','));
  assert.deepEqual(WORKSHOP_ACCESSORIES.slice(0, 5), ['none', 'headphones', 'visor', 'halo', 'crown']);
});

test('normalisation of single fields', () => {
  // [label, input, path into the result, expected]
  const rows = [
    ['null headScale counts as 0', { body: { headScale: null } }, 'body.headScale', 0.72],
    ['missing headScale', { body: {} }, 'body.headScale', 1.0],
    ['numeric text', { body: { headScale: '1.2' } }, 'body.headScale', 1.2],
    ['above the range', { body: { headScale: 1.4 } }, 'body.headScale', 1.32],
    ['half rounds up', { body: { headScale: 0.715 } }, 'body.headScale', 0.72],
    ['half rounds up (1.005)', { parts: { earSize: 1.005 } }, 'parts.earSize', 1.01],
    ['true counts as 1', { body: { chubbiness: true } }, 'body.chubbiness', 1.0],
    ['NaN text gives the default', { body: { bodyScale: 'big' } }, 'body.bodyScale', 1.0],
    ['Infinity gives the default', { body: { bodyScale: Infinity } }, 'body.bodyScale', 1.0],
    ['short colour expands', { colors: { primary: '#ABC' } }, 'colors.primary', '#aabbcc'],
    ['four digits give the default', { colors: { primary: '#abcd' } }, 'colors.primary', '#f7c873'],
    ['a colour word gives the default', { colors: { primary: 'red' } }, 'colors.primary', '#f7c873'],
    ['padded upper-case colour', { parts: { outfitColor: ' #00FF00 ' } }, 'parts.outfitColor', '#00ff00'],
    ['choices are case-sensitive', { body: { archetype: 'Cat' } }, 'body.archetype', 'chubby'],
    ['a known choice', { parts: { tail: 'bat-wings' } }, 'parts.tail', 'bat-wings'],
    ['blush false only for false', { parts: { blush: 0 } }, 'parts.blush', true],
    ['blush false', { parts: { blush: false } }, 'parts.blush', false],
    ['id filtered', { id: 'my pet!' }, 'id', 'mypet'],
    ['id cut to 32', { id: 'a'.repeat(40) }, 'id', 'a'.repeat(32)],
    ['name trimmed', { name: '  小橘  ' }, 'name', '小橘'],
    ['blank name', { name: '   ' }, 'name', '原创小萌宠'],
    ['non-text author', { author: 42 }, 'author', 'Nimbalo Creator'],
    ['workshop accessory', { parts: { accessory: 'witch-hat' } }, 'parts.accessory', 'witch-hat'],
    ['body not an object', { body: 'x' }, 'body.archetype', 'chubby'],
  ];
  for (const [label, input, path, want] of rows) {
    const got = path.split('.').reduce((o, k) => o[k], normalizePetBlueprint(input));
    assert.equal(got, want, label);
  }
});

test('names are cut to 28 UTF-16 units and never keep half an emoji', () => {
  const rows = [
    ['26 letters then emoji: one emoji fills the 28 units', 'a'.repeat(26) + '🐱🐱', 'a'.repeat(26) + '🐱'],
    ['27 letters then an emoji: the pair the limit splits goes whole', 'a'.repeat(27) + '🐱🐱', 'a'.repeat(27)],
    ['all emoji: 14 of them', '🐶'.repeat(40), '🐶'.repeat(14)],
    ['Chinese characters are one unit each', '橘'.repeat(40), '橘'.repeat(28)],
    ['28 units are kept whole', 'a'.repeat(20) + '🐶'.repeat(4), 'a'.repeat(20) + '🐶'.repeat(4)],
    ['a space at the cut is trimmed', 'a'.repeat(27) + ' bcd', 'a'.repeat(27)],
  ];
  for (const [label, name, want] of rows) {
    const bp = normalizePetBlueprint({ name, author: name });
    assert.equal(bp.name, want, label);
    assert.equal(bp.author, want, label);
    assert.ok(bp.name.length <= 28 && !/[\ud800-\udbff]$/.test(bp.name), label);
    assert.deepEqual(normalizePetBlueprint(bp), bp, `${label}: normalises to itself`);
  }
});

test('whole records: defaults, ids, blocks and keyboard', () => {
  const d = normalizePetBlueprint(null);
  assert.deepEqual(d, DEFAULT_BLUEPRINT);
  assert.equal(d.id, 'custom-pet');
  d.body.headScale = 9;
  assert.equal(DEFAULT_BLUEPRINT.body.headScale, 1.0, 'a copy, not the shared default');

  for (const input of [{}, { id: '!!!' }, { id: 7 }]) {
    const bp = normalizePetBlueprint(input);
    assert.match(bp.id, PET_ID);
    assert.deepEqual({ ...bp, id: 'custom-pet' }, DEFAULT_BLUEPRINT);
  }
  assert.deepEqual(Object.keys(normalizePetBlueprint({ extra: 1 })), [
    'format', 'version', 'id', 'name', 'author', 'body', 'colors', 'parts', 'blocks', 'keyboard',
  ]);

  const thirty = Array.from({ length: 30 }, (_, i) => ({ x: i / 10 }));
  assert.equal(normalizePetBlueprint({ blocks: thirty }).blocks.length, 24);

  const blocks = normalizePetBlueprint({
    blocks: [{ attach: 'Body' }, 'not a block', { attach: 'body', id: '  wing  ', shape: 'heart', sx: 5, rx: -4 }, { id: '😀'.repeat(30) }],
  }).blocks;
  assert.deepEqual(
    blocks.map((b) => [b.id, b.attach, b.shape, b.sx, b.rx]),
    [
      ['blk-1', 'head', 'sphere', 0.16, 0],
      ['wing', 'body', 'heart', 0.8, -3.15],
      ['😀'.repeat(24), 'head', 'sphere', 0.16, 0],
    ],
  );

  const keyboards = [
    ['only invalid colours', { board: 'blue', key: 12 }, null],
    ['not an object', 'x', null],
    ['one valid colour', { hit: '#FFF' }, { board: null, deck: null, key: null, mod: null, accent: null, hit: '#ffffff' }],
  ];
  for (const [label, keyboard, want] of keyboards) {
    assert.deepEqual(normalizePetBlueprint({ keyboard }).keyboard, want, label);
  }
});

// A small seeded generator, so that a failing case can be replayed.
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function randomBlueprint(r) {
  const pick = (list) => list[Math.floor(r() * list.length)];
  const num = (lo, hi) => lo + (hi - lo) * r() * 1.2 - 0.1 * (hi - lo);
  const hex = () => '#' + Math.floor(r() * 0xffffff).toString(16).padStart(6, '0');
  const text = () => Array.from({ length: Math.floor(r() * 40) }, () => pick(['a', 'Z', ' ', '猫', '🐾', '"', '\\', '<'])).join('');
  return {
    id: 'x',
    name: text(),
    author: text(),
    body: { archetype: pick(ARCHETYPES), headScale: num(0.72, 1.32), bodyScale: num(0.72, 1.32), chubbiness: num(0.78, 1.35) },
    colors: { primary: hex(), secondary: hex(), accent: hex(), outline: hex(), eye: hex(), cheek: hex() },
    parts: {
      ears: pick(EAR_STYLES), earSize: num(0.55, 1.55), earSpread: num(0.65, 1.45), eyes: pick(EYE_STYLES),
      mouth: pick(MOUTH_STYLES), blush: r() < 0.5, tail: pick(TAIL_STYLES), accessory: pick(WORKSHOP_ACCESSORIES),
      accessoryColor: hex(), facewear: pick(FACEWEAR_STYLES), facewearColor: hex(), outfit: pick(OUTFIT_STYLES),
      outfitColor: hex(), pattern: pick(PATTERN_STYLES), finish: pick(FINISH_STYLES),
    },
    blocks: Array.from({ length: Math.floor(r() * 28) }, () => ({
      attach: pick(['head', 'body']), shape: pick(BLOCK_SHAPES), x: num(-1.6, 1.6), y: num(-1.4, 1.6), z: num(-1.4, 1.4),
      sx: num(0.04, 0.8), sy: num(0.04, 0.8), sz: num(0.04, 0.8), rx: num(-3.15, 3.15), ry: num(-3.15, 3.15), rz: num(-3.15, 3.15), color: hex(),
    })),
    keyboard: r() < 0.5 ? null : { board: hex(), deck: 'bad', key: hex(), mod: null, accent: hex(), hit: hex() },
  };
}

test('share code round trip keeps everything but the ids', () => {
  const r = rng(7);
  for (let i = 0; i < 200; i++) {
    const bp = normalizePetBlueprint(randomBlueprint(r));
    const code = encodePetShareCode(bp);
    assert.match(code, /^zq1\.[A-Za-z0-9_-]+$/);
    const back = decodePetInput(code);
    assert.match(back.id, PET_ID);
    back.blocks.forEach((b, j) => assert.equal(b.id, `blk-${j + 1}`));
    assert.deepEqual(withoutIds(back), withoutIds(bp), `case ${i}`);
  }
});

test('the compact form writes its keys in order, without spaces or ids', () => {
  const code = encodePetShareCode({ name: 'A', blocks: [{ id: 'secret-id' }] });
  const json = Buffer.from(code.slice(4), 'base64url').toString();
  assert.equal(json, JSON.stringify(JSON.parse(json)), 'written without spaces');
  assert.deepEqual(Object.keys(JSON.parse(json)), ['n', 'a', 'b', 'c', 'p', 'e', 'k', 'x']);
  assert.ok(!json.includes('secret-id'));
});

test('recognising pasted and dropped input', () => {
  const pet = normalizePetBlueprint({ name: '橘子猫', author: 'Mia', parts: { facewear: 'monocle', finish: 'matte' }, blocks: [{ shape: 'star' }] });
  const code = encodePetShareCode(pet);
  const compact = JSON.parse(Buffer.from(code.slice(4), 'base64url').toString());
  const { e, ...oldCompact } = compact;
  const oldCode = b64url(oldCompact);
  const mid = Math.floor(code.length / 2);
  const file = JSON.stringify({ ...pet, id: 'file-pet', createdWith: 'workshop 3', extra: [1, 2] }, null, 2);
  const theme = JSON.stringify({ format: 'nimbalo-theme', version: 1, id: 't', name: 'T', keyboard: { board: '#112233' }, accessory: 'halo' });
  const thirty = { ...compact, x: Array.from({ length: 30 }, () => ['body', 'box', 0, 0, 0, 0.2, 0.2, 0.2, 0, 0, 0, '#ffffff']) };

  // [label, input, check of the result: null, 'pet' (same as pet except ids), or a function]
  const rows = [
    ['a bare code', code, 'pet'],
    ['a workshop link with #pet=', `https://workshop.nimbalo.dev/?lang=zh#pet=${code}`, 'pet'],
    ['a workshop link with ?pet=', `https://workshop.nimbalo.dev/?pet=${code}&x=1`, 'pet'],
    ['an application link', `nimbalo://pet/${code}`, 'pet'],
    ['a share text around a link', `来看看我的桌宠！\nhttps://workshop.nimbalo.dev/#pet=${code}\n快来玩`, 'pet'],
    ['a link broken over two lines', `看这个：https://workshop.nimbalo.dev/#pet=${code.slice(0, mid)}\r\n${code.slice(mid)} 好玩`, 'pet'],
    ['a link broken by a tab', `${code.slice(0, mid)}\t${code.slice(mid)}`, 'pet'],
    ['the same link broken by spaces', `看这个：https://workshop.nimbalo.dev/#pet=${code.slice(0, mid)} ${code.slice(mid)}`, null],
    ['an earlier code without e', oldCode, (bp) => {
      assert.equal(bp.name, '橘子猫');
      assert.equal(bp.parts.facewear, 'none');
      assert.equal(bp.parts.finish, 'vinyl');
    }],
    ['a blueprint file with extra keys', file, (bp) => {
      assert.equal(bp.id, 'file-pet');
      assert.deepEqual(withoutIds(bp), withoutIds(pet));
    }],
    ['a blueprint object', { ...pet }, (bp) => assert.equal(bp.id, pet.id)],
    ['a theme file', theme, null],
    ['a code whose payload is not base64 JSON', 'zq1.bm90IGpzb24', null],
    ['a code of impossible length', 'zq1.a', null],
    ['a code whose JSON is not a pet', b64url({ hello: 1 }), null],
    ['a code of a JSON array', b64url([1, 2]), null],
    ['a compact object with 30 blocks', b64url(thirty), (bp) => {
      assert.equal(bp.blocks.length, 24);
      assert.equal(bp.blocks[23].id, 'blk-24');
    }],
    ['a compact object without b, c, p arrays', { n: 'x', b: 'chubby', c: [], p: [] }, null],
    ['a format marker alone', { format: 'nimbalo-pet' }, (bp) => assert.equal(bp.name, '原创小萌宠')],
    ['invalid UTF-8 in the name is replaced', 'zq1.' + Buffer.concat([Buffer.from('{"n":"'), Buffer.from([0xff]), Buffer.from('","b":[],"c":[],"p":[]}')]).toString('base64url'),
      (bp) => assert.equal(bp.name, '\ufffd')],
    ['blush 0 in compact form', b64url({ b: [], c: [], p: [0, 0, 0, 0, 0, 0] }), (bp) => assert.equal(bp.parts.blush, false)],
    ['blush false in compact form counts as shown', b64url({ b: [], c: [], p: [0, 0, 0, 0, 0, false] }), (bp) => assert.equal(bp.parts.blush, true)],
    ['empty text', '   ', null],
    ['null', null, null],
    ['a number', 5, null],
    ['an array', [1], null],
    ['text over the cap', code + ' '.repeat(MAX_PET_INPUT_BYTES), null],
    ['multi-byte text over the cap', code + '猫'.repeat(MAX_PET_INPUT_BYTES / 3 + 1), null],
    ['text just under the cap', code + ' '.repeat(MAX_PET_INPUT_BYTES - code.length), 'pet'],
  ];
  for (const [label, input, check] of rows) {
    const got = decodePetInput(input);
    if (check === null) assert.equal(got, null, label);
    else if (check === 'pet') assert.deepEqual(withoutIds(got), withoutIds(pet), label);
    else {
      assert.ok(got, label);
      check(got);
    }
  }
});

test('decoding never throws on random, binary and huge input', () => {
  const r = rng(11);
  const code = encodePetShareCode({ name: 'x' });
  const inputs = [
    'zq1.'.repeat(50_000),
    '{'.repeat(100_000),
    'x'.repeat(5 * 1024 * 1024) + code,
    Symbol('s'),
    { b: [], c: [], p: [], x: 'no' },
    { body: { headScale: { valueOf() { throw new Error('boom'); } } } },
    Object.create(null),
  ];
  for (let i = 0; i < 300; i++) {
    const len = Math.floor(r() * 200);
    const chars = Array.from({ length: len }, () => String.fromCharCode(Math.floor(r() * 0xffff)));
    inputs.push(chars.join(''));
    inputs.push(code.slice(0, 4 + Math.floor(r() * (code.length - 4))) + chars.join('').slice(0, 5));
  }
  for (const input of inputs) {
    const got = decodePetInput(input);
    if (got !== null) assert.equal(got.format, 'nimbalo-pet');
  }
});

test('workshop links', () => {
  const code = encodePetShareCode({ name: 'A' });
  const rows = [
    ['the default base', undefined, `${WORKSHOP_PUBLIC_URL}#pet=${code}`],
    ['an empty base', '', `${WORKSHOP_PUBLIC_URL}#pet=${code}`],
    ['query and fragment dropped', 'https://w.nimbalo.dev/ws?x=1#old', `https://w.nimbalo.dev/ws#pet=${code}`],
    ['a fragment holding a question mark', 'https://w.nimbalo.dev/ws#a?b', `https://w.nimbalo.dev/ws#pet=${code}`],
  ];
  for (const [label, base, want] of rows) assert.equal(buildWorkshopShareUrl({ name: 'A' }, base), want, label);
  // the form the external-link allow-list admits: the product site + "/workshop", no trailing slash
  assert.match(WORKSHOP_PUBLIC_URL, /^https:\/\/[a-z0-9.-]*nimbalo\.dev\/workshop$/);
});

test('theme extract', () => {
  const rows = [
    ['no keyboard, no accessory', {}, null],
    ['a workshop-only accessory and no keyboard', { parts: { accessory: 'beret' } }, { keyboard: null, accessory: 'none', accessoryColor: '#38bdf8' }],
    ['a crown with its colour', { parts: { accessory: 'crown', accessoryColor: '#123456' } }, { keyboard: null, accessory: 'crown', accessoryColor: '#123456' }],
    ['keyboard colours', { keyboard: { board: '#111111' } }, {
      keyboard: { board: '#111111', deck: null, key: null, mod: null, accent: null, hit: null }, accessory: 'none', accessoryColor: '#38bdf8',
    }],
  ];
  for (const [label, input, want] of rows) {
    const bp = normalizePetBlueprint({ id: 'p1', name: 'N', ...input });
    const got = petToThemeExtract(bp);
    assert.deepEqual(got, want && { format: 'nimbalo-theme', version: 1, id: 'p1', name: 'N', ...want }, label);
  }
  assert.equal(petToThemeExtract(null), null);
});

test('pets decoded at the same moment get different ids', () => {
  const code = encodePetShareCode({});
  const ids = new Set(Array.from({ length: 50 }, () => decodePetInput(code).id));
  assert.equal(ids.size, 50);
});
