// The pet blueprint: a small parametric description of a user-made pet, its normalisation,
// the "zq1." share code and the workshop link. No function throws; the only state is the clock
// of fresh pet ids.
import { cutCodePoints, cutCodeUnits } from '../text.js';
import { ACCESSORY_TYPES } from './theme-kit.js';
import { WORKSHOP_PUBLIC_URL } from '../build-config.js';

export { WORKSHOP_PUBLIC_URL };

export const PET_FORMAT = 'nimbalo-pet';
export const PET_VERSION = 2;
export const SHARE_PREFIX = 'zq1.';
// Texts longer than this are refused before any search or decoding (a real blueprint is 1–3 KB).
export const MAX_PET_INPUT_BYTES = 256 * 1024;

export const ARCHETYPES = Object.freeze(['chubby', 'cat', 'tall', 'cube', 'pear', 'plush']);
export const EAR_STYLES = Object.freeze([
  'cat', 'bunny', 'lop', 'bear', 'fox', 'puppy', 'panda', 'mouse', 'capy', 'horns', 'dragon', 'antenna', 'sprout', 'none',
]);
export const EYE_STYLES = Object.freeze([
  'round', 'sparkle', 'star', 'heart', 'happy', 'wink', 'cat', 'dot', 'angry', 'visor', 'sleepy',
]);
export const MOUTH_STYLES = Object.freeze([
  'cat', 'smile', 'open', 'fang', 'tongue', 'beak', 'mustache', 'kiss', 'wavy', 'flat',
]);
export const TAIL_STYLES = Object.freeze([
  'cat', 'fox', 'shiba', 'bunny', 'devil', 'dragon', 'mermaid', 'wings', 'bat-wings', 'backpack', 'ribbon-back', 'none',
]);
export const WORKSHOP_ACCESSORIES = Object.freeze([
  ...ACCESSORY_TYPES,
  'bow', 'ribbon-side', 'beret', 'orange', 'sprout-leaf', 'flower', 'cap', 'witch-hat', 'tophat', 'chef-hat', 'santa-hat', 'cat-phones',
]);
export const FACEWEAR_STYLES = Object.freeze([
  'none', 'round-glasses', 'square-glasses', 'sunglasses', 'star-glasses', 'monocle', 'bandaid', 'mask',
]);
export const OUTFIT_STYLES = Object.freeze([
  'none', 'scarf', 'bowtie', 'bell-collar', 'tie', 'bib', 'cape', 'overalls', 'hoodie',
]);
export const PATTERN_STYLES = Object.freeze([
  'none', 'panda', 'calico', 'tabby', 'tuxedo', 'spots', 'heart-belly', 'star-belly',
]);
export const FINISH_STYLES = Object.freeze(['vinyl', 'matte', 'glossy', 'flat']);
export const BLOCK_SHAPES = Object.freeze(['sphere', 'box', 'capsule', 'cone', 'torus', 'star', 'heart', 'cylinder']);
export const MAX_BLOCKS = 24;

const NAME_MAX = 28;
const ID_MAX = 32;
const BLOCK_ID_MAX = 24;
const DEFAULT_NAME = '原创小萌宠';
const DEFAULT_AUTHOR = 'Nimbalo Creator';
const DEFAULT_ACCESSORY_COLOR = '#38bdf8';
const KEYBOARD_COLOURS = ['board', 'deck', 'key', 'mod', 'accent', 'hit'];

const deepFreeze = (v) => {
  if (v && typeof v === 'object') {
    for (const k of Object.keys(v)) deepFreeze(v[k]);
    Object.freeze(v);
  }
  return v;
};

export const DEFAULT_BLUEPRINT = deepFreeze({
  format: PET_FORMAT,
  version: PET_VERSION,
  id: 'custom-pet',
  name: DEFAULT_NAME,
  author: DEFAULT_AUTHOR,
  body: { archetype: 'chubby', headScale: 1.0, bodyScale: 1.0, chubbiness: 1.0 },
  colors: {
    primary: '#f7c873',
    secondary: '#fff9ec',
    accent: '#e8883c',
    outline: '#2b211a',
    eye: '#221812',
    cheek: '#ff8c82',
  },
  parts: {
    ears: 'cat',
    earSize: 1.0,
    earSpread: 1.0,
    eyes: 'round',
    mouth: 'cat',
    blush: true,
    tail: 'cat',
    accessory: 'none',
    accessoryColor: DEFAULT_ACCESSORY_COLOR,
    facewear: 'none',
    facewearColor: '#1e293b',
    outfit: 'none',
    outfitColor: '#f43f5e',
    pattern: 'none',
    finish: 'vinyl',
  },
  blocks: [],
  keyboard: null,
});

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const copyDefault = () => JSON.parse(JSON.stringify(DEFAULT_BLUEPRINT));

function cleanHex(value, fallback) {
  if (typeof value !== 'string') return fallback;
  const s = value.trim();
  if (/^#[0-9a-f]{6}$/i.test(s)) return s.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(s)) {
    const [r, g, b] = s.slice(1).toLowerCase();
    return `#${r}${r}${g}${g}${b}${b}`;
  }
  return fallback;
}

function toNumber(value) {
  try {
    return typeof value === 'symbol' ? NaN : Number(value);
  } catch {
    return NaN;
  }
}

// Two decimals, halves up. The product is read back at 15 significant digits first so that a
// value like 0.715 (0.71499999… in binary) rounds as written.
function roundTwo(n) {
  const scaled = Number((n * 100).toPrecision(15));
  return Math.round(scaled) / 100;
}

function clampNum(value, min, max, fallback) {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return fallback;
  const r = roundTwo(n);
  return Math.min(max, Math.max(min, r)) + 0; // + 0 turns -0 into 0
}

function cleanChoice(value, list, fallback) {
  return typeof value === 'string' && list.includes(value) ? value : fallback;
}

// Trimmed, cut by `cut`, trimmed again so that a stored value normalises to itself.
function cleanText(value, cut, fallback) {
  if (typeof value !== 'string') return fallback;
  const s = cut(value.trim()).trim();
  return s || fallback;
}

// Block ids by code points; names to UTF-16 code units (a pair the limit would split goes whole).
const blockIdCut = (s) => cutCodePoints(s, BLOCK_ID_MAX);
const nameCut = (s) => cutCodeUnits(s, NAME_MAX);

// "pet-" + epoch milliseconds in base 36. Two ids made within one millisecond still differ: the
// second takes the next millisecond, so two pets imported at once never share an id.
let lastIdMs = 0;
export function freshPetId() {
  lastIdMs = Math.max(Date.now(), lastIdMs + 1);
  return `pet-${lastIdMs.toString(36)}`;
}

function cleanId(value) {
  const s = typeof value === 'string' ? value.trim().replace(/[^A-Za-z0-9_-]/g, '').slice(0, ID_MAX) : '';
  return s || freshPetId();
}

function normalizeKeyboard(raw) {
  if (!isRecord(raw)) return null;
  const keyboard = {};
  let valid = 0;
  for (const name of KEYBOARD_COLOURS) {
    keyboard[name] = cleanHex(raw[name], null);
    if (keyboard[name]) valid++;
  }
  return valid ? keyboard : null;
}

function normalizeBlock(raw, i) {
  if (!isRecord(raw)) return null;
  return {
    id: cleanText(raw.id, blockIdCut, `blk-${i + 1}`),
    attach: raw.attach === 'body' ? 'body' : 'head',
    shape: cleanChoice(raw.shape, BLOCK_SHAPES, 'sphere'),
    x: clampNum(raw.x, -1.6, 1.6, 0),
    y: clampNum(raw.y, -1.4, 1.6, 0.35),
    z: clampNum(raw.z, -1.4, 1.4, 0.45),
    sx: clampNum(raw.sx, 0.04, 0.8, 0.16),
    sy: clampNum(raw.sy, 0.04, 0.8, 0.16),
    sz: clampNum(raw.sz, 0.04, 0.8, 0.16),
    rx: clampNum(raw.rx, -3.15, 3.15, 0),
    ry: clampNum(raw.ry, -3.15, 3.15, 0),
    rz: clampNum(raw.rz, -3.15, 3.15, 0),
    color: cleanHex(raw.color, DEFAULT_ACCESSORY_COLOR),
  };
}

export function normalizePetBlueprint(raw) {
  if (!isRecord(raw)) return copyDefault();
  const d = DEFAULT_BLUEPRINT;
  const body = isRecord(raw.body) ? raw.body : {};
  const colors = isRecord(raw.colors) ? raw.colors : {};
  const parts = isRecord(raw.parts) ? raw.parts : {};
  const blocks = Array.isArray(raw.blocks)
    ? raw.blocks.slice(0, MAX_BLOCKS).map(normalizeBlock).filter(Boolean)
    : [];
  const colour = (key) => cleanHex(colors[key], d.colors[key]);
  return {
    format: PET_FORMAT,
    version: PET_VERSION,
    id: cleanId(raw.id),
    name: cleanText(raw.name, nameCut, DEFAULT_NAME),
    author: cleanText(raw.author, nameCut, DEFAULT_AUTHOR),
    body: {
      archetype: cleanChoice(body.archetype, ARCHETYPES, d.body.archetype),
      headScale: clampNum(body.headScale, 0.72, 1.32, 1.0),
      bodyScale: clampNum(body.bodyScale, 0.72, 1.32, 1.0),
      chubbiness: clampNum(body.chubbiness, 0.78, 1.35, 1.0),
    },
    colors: {
      primary: colour('primary'),
      secondary: colour('secondary'),
      accent: colour('accent'),
      outline: colour('outline'),
      eye: colour('eye'),
      cheek: colour('cheek'),
    },
    parts: {
      ears: cleanChoice(parts.ears, EAR_STYLES, d.parts.ears),
      earSize: clampNum(parts.earSize, 0.55, 1.55, 1.0),
      earSpread: clampNum(parts.earSpread, 0.65, 1.45, 1.0),
      eyes: cleanChoice(parts.eyes, EYE_STYLES, d.parts.eyes),
      mouth: cleanChoice(parts.mouth, MOUTH_STYLES, d.parts.mouth),
      blush: parts.blush !== false,
      tail: cleanChoice(parts.tail, TAIL_STYLES, d.parts.tail),
      accessory: cleanChoice(parts.accessory, WORKSHOP_ACCESSORIES, d.parts.accessory),
      accessoryColor: cleanHex(parts.accessoryColor, d.parts.accessoryColor),
      facewear: cleanChoice(parts.facewear, FACEWEAR_STYLES, d.parts.facewear),
      facewearColor: cleanHex(parts.facewearColor, d.parts.facewearColor),
      outfit: cleanChoice(parts.outfit, OUTFIT_STYLES, d.parts.outfit),
      outfitColor: cleanHex(parts.outfitColor, d.parts.outfitColor),
      pattern: cleanChoice(parts.pattern, PATTERN_STYLES, d.parts.pattern),
      finish: cleanChoice(parts.finish, FINISH_STYLES, d.parts.finish),
    },
    blocks,
    keyboard: normalizeKeyboard(raw.keyboard),
  };
}

function toBase64Url(text) {
  const bytes = new TextEncoder().encode(text);
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// Base64url to text (invalid UTF-8 is replaced, not refused). Throws on a malformed payload;
// the caller catches.
function fromBase64Url(code) {
  let b64 = code.replace(/-/g, '+').replace(/_/g, '/');
  while (b64.length % 4) b64 += '=';
  const bin = atob(b64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new TextDecoder('utf-8').decode(bytes);
}

function compactOf(bp) {
  const { body: b, colors: c, parts: p } = bp;
  return {
    n: bp.name,
    a: bp.author,
    b: [b.archetype, b.headScale, b.bodyScale, b.chubbiness],
    c: [c.primary, c.secondary, c.accent, c.outline, c.eye, c.cheek],
    p: [p.ears, p.earSize, p.earSpread, p.eyes, p.mouth, p.blush ? 1 : 0, p.tail, p.accessory, p.accessoryColor],
    e: [p.facewear, p.facewearColor, p.outfit, p.outfitColor, p.pattern, p.finish],
    k: bp.keyboard,
    x: bp.blocks.map((k) => [k.attach, k.shape, k.x, k.y, k.z, k.sx, k.sy, k.sz, k.rx, k.ry, k.rz, k.color]),
  };
}

export function encodePetShareCode(raw) {
  return SHARE_PREFIX + toBase64Url(JSON.stringify(compactOf(normalizePetBlueprint(raw))));
}

export function buildWorkshopShareUrl(blueprint, baseUrl) {
  let base = typeof baseUrl === 'string' && baseUrl ? baseUrl : WORKSHOP_PUBLIC_URL;
  base = base.split('#')[0].split('?')[0];
  return `${base}#pet=${encodePetShareCode(blueprint)}`;
}

function expandCompact(obj) {
  if (!isRecord(obj)) return null;
  const { b, c, p } = obj;
  if (Array.isArray(b) && Array.isArray(c) && Array.isArray(p)) {
    const e = Array.isArray(obj.e) ? obj.e : null;
    const parts = {
      ears: p[0],
      earSize: p[1],
      earSpread: p[2],
      eyes: p[3],
      mouth: p[4],
      blush: p[5] !== 0,
      tail: p[6],
      accessory: p[7],
      accessoryColor: p[8],
    };
    if (e) {
      Object.assign(parts, {
        facewear: e[0],
        facewearColor: e[1],
        outfit: e[2],
        outfitColor: e[3],
        pattern: e[4],
        finish: e[5],
      });
    }
    const blocks = (Array.isArray(obj.x) ? obj.x : []).map((k, i) =>
      Array.isArray(k)
        ? {
            id: `blk-${i + 1}`,
            attach: k[0],
            shape: k[1],
            x: k[2],
            y: k[3],
            z: k[4],
            sx: k[5],
            sy: k[6],
            sz: k[7],
            rx: k[8],
            ry: k[9],
            rz: k[10],
            color: k[11],
          }
        : null,
    );
    return normalizePetBlueprint({
      name: obj.n,
      author: obj.a,
      body: { archetype: b[0], headScale: b[1], bodyScale: b[2], chubbiness: b[3] },
      colors: { primary: c[0], secondary: c[1], accent: c[2], outline: c[3], eye: c[4], cheek: c[5] },
      parts,
      blocks,
      keyboard: obj.k || null,
    });
  }
  if (obj.format === PET_FORMAT || Object.hasOwn(obj, 'body') || Object.hasOwn(obj, 'colors') || Object.hasOwn(obj, 'parts')) {
    return normalizePetBlueprint(obj);
  }
  return null;
}

const CODE_RE = /zq1\.([A-Za-z0-9_-]+)/;

// { ok: true, value } when the payload decodes and parses, { ok: false } otherwise.
function decodeCode(payload) {
  try {
    return { ok: true, value: expandCompact(JSON.parse(fromBase64Url(payload))) };
  } catch {
    return { ok: false };
  }
}

function utf8Length(text) {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const u = text.charCodeAt(i);
    if (u < 0x80) n += 1;
    else if (u < 0x800) n += 2;
    else if (u >= 0xd800 && u <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        n += 4;
        i++;
      } else n += 3;
    } else n += 3;
  }
  return n;
}

// True when the text is small enough to look into (a blueprint, a share text or a theme file).
export function petInputWithinCap(text) {
  return text.length <= MAX_PET_INPUT_BYTES && utf8Length(text) <= MAX_PET_INPUT_BYTES;
}

export function decodePetInput(input) {
  if (input === undefined || input === null || input === '') return null;
  if (typeof input === 'object') {
    try {
      return expandCompact(input);
    } catch {
      return null;
    }
  }
  let raw;
  try {
    raw = String(input);
  } catch {
    return null;
  }
  if (!petInputWithinCap(raw)) return null;
  const text = raw.trim();
  if (!text) return null;

  const first = CODE_RE.exec(text);
  if (first) {
    const r = decodeCode(first[1]);
    if (r.ok) return r.value;
  }
  const joined = CODE_RE.exec(text.replace(/[\r\n\t]/g, ''));
  if (joined && (!first || joined[1] !== first[1])) {
    const r = decodeCode(joined[1]);
    if (r.ok) return r.value;
  }
  try {
    return expandCompact(JSON.parse(text));
  } catch {
    return null;
  }
}

export function petToThemeExtract(blueprint) {
  if (!isRecord(blueprint)) return null;
  const parts = isRecord(blueprint.parts) ? blueprint.parts : {};
  const keyboard = isRecord(blueprint.keyboard) ? blueprint.keyboard : null;
  const accessory = typeof parts.accessory === 'string' ? parts.accessory : 'none';
  if (!keyboard && accessory === 'none') return null;
  return {
    format: 'nimbalo-theme',
    version: 1,
    id: blueprint.id,
    name: blueprint.name,
    keyboard,
    accessory: ACCESSORY_TYPES.includes(accessory) ? accessory : 'none',
    accessoryColor: cleanHex(parts.accessoryColor, DEFAULT_ACCESSORY_COLOR),
  };
}
