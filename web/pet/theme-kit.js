// The theme format: keyboard colours and a head accessory for the built-in characters.
import { cutCodePoints } from '../text.js';

export const THEME_FORMAT = 'nimbalo-theme';
export const THEME_VERSION = 1;
export const DEFAULT_THEME_NAME = '自定义主题';
export const DEFAULT_ACCESSORY_COLOR = '#38bdf8';

export const ACCESSORY_TYPES = Object.freeze(['none', 'headphones', 'visor', 'halo', 'crown']);

const THEME_SKINS = new Set(['dimo', 'cat', 'doll', 'usagi', 'hellokitty', 'rilakkuma', 'capybara']);
const KEYBOARD_COLOURS = ['board', 'deck', 'key', 'mod', 'accent', 'hit'];

export const NATIVE_HEADWEAR_RULES = Object.freeze({
  capybara: Object.freeze({
    nativeId: 'tangerine',
    labelZh: '原版小橘子',
    labelEn: 'Tangerine',
    replacedBy: Object.freeze(['crown', 'headphones', 'halo']),
  }),
  hellokitty: Object.freeze({
    nativeId: 'bow',
    labelZh: '红蝴蝶结',
    labelEn: 'Red Bow',
    replacedBy: Object.freeze(['headphones', 'crown']),
  }),
});

const ANCHOR_DEFAULTS = Object.freeze({ scale: 1, rx: 0.72, topY: 0.65, eyeY: 0.04, frontZ: 0.66 });

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// "#rrggbb" in lower case, or null. Accepts the three-digit short form.
export function cleanColor(value) {
  if (typeof value !== 'string') return null;
  const s = value.trim();
  if (/^#[0-9a-f]{6}$/i.test(s)) return s.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(s)) {
    const [r, g, b] = s.slice(1).toLowerCase();
    return `#${r}${r}${g}${g}${b}${b}`;
  }
  return null;
}

export function normalizeAccessory(value) {
  return ACCESSORY_TYPES.includes(value) ? value : 'none';
}

function cleanKeyboard(raw) {
  if (!isRecord(raw)) return null;
  const keyboard = {};
  let valid = 0;
  for (const name of KEYBOARD_COLOURS) {
    keyboard[name] = cleanColor(raw[name]);
    if (keyboard[name]) valid++;
  }
  return valid ? keyboard : null;
}

export function normalizeTheme(raw) {
  if (!isRecord(raw)) return null;
  if (raw.id === 'default' && raw.keyboard == null && (raw.accessory == null || raw.accessory === 'none')) return null;
  const accessory = normalizeAccessory(raw.accessory);
  const keyboard = cleanKeyboard(raw.keyboard);
  if (!keyboard && accessory === 'none') return null;
  const name = typeof raw.name === 'string' ? raw.name.trim() : '';
  const theme = {
    format: THEME_FORMAT,
    version: THEME_VERSION,
    id: typeof raw.id === 'string' ? cutCodePoints(raw.id, 32) : 'custom',
    name: name ? cutCodePoints(name, 32) : DEFAULT_THEME_NAME,
  };
  if (typeof raw.skin === 'string' && THEME_SKINS.has(raw.skin)) theme.skin = raw.skin;
  theme.keyboard = keyboard;
  theme.accessory = accessory;
  theme.accessoryColor = cleanColor(raw.accessoryColor) || DEFAULT_ACCESSORY_COLOR;
  return theme;
}

export function resolveHeadwearState(skinId, accessory = 'none') {
  const id = typeof skinId === 'string' ? skinId : '';
  const acc = normalizeAccessory(accessory);
  const rule = Object.hasOwn(NATIVE_HEADWEAR_RULES, id) ? NATIVE_HEADWEAR_RULES[id] : null;
  return {
    skinId: id,
    accessory: acc,
    hasNative: !!rule,
    nativeId: rule ? rule.nativeId : null,
    nativeLabelZh: rule ? rule.labelZh : null,
    nativeLabelEn: rule ? rule.labelEn : null,
    hideNative: !!rule && acc !== 'none' && rule.replacedBy.includes(acc),
  };
}

export function resolveAccessoryAnchor(anchor = {}, accessory = 'none') {
  const { byType, ...base } = isRecord(anchor) ? anchor : {};
  const acc = normalizeAccessory(accessory);
  const extra = isRecord(byType) && isRecord(byType[acc]) ? byType[acc] : {};
  return { ...ANCHOR_DEFAULTS, ...base, ...extra };
}
