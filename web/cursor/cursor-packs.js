// The catalogue of cursor packs: sizes, the 17 cursor states, the four packs and their lookups.
import { INTEGRATED_HOTSPOTS } from './cursor-kit.js';

export const CURSOR_SIZE_RANGE = Object.freeze({ min: 32, max: 112, step: 4, defaultPx: 64 });

export const CURSOR_SIZES = Object.freeze([
  Object.freeze({ id: 'xs', label: '超小', px: 36, desc: '紧凑精致 · 36px' }),
  Object.freeze({ id: 'sm', label: '小号', px: 48, desc: '轻巧顺手 · 48px' }),
  Object.freeze({ id: 'md', label: '中号', px: 64, desc: '均衡推荐 · 64px' }),
  Object.freeze({ id: 'lg', label: '大号', px: 84, desc: '高辨识度 · 84px' }),
]);

const state = (id, num, zh, en, winKey, hotX, hotY, cssCursor) =>
  Object.freeze({ id, num, zh, en, winKey, hotX, hotY, cssCursor });

export const CURSOR_STATES = Object.freeze([
  state('normal', '01', '普通选择', 'Normal', 'Arrow', 8, 6, 'default'),
  state('help', '02', '帮助选择', 'Help', 'Help', 8, 6, 'help'),
  state('working', '03', '后台工作', 'Working', 'AppStarting', 8, 6, 'progress'),
  state('busy', '04', '忙碌', 'Busy', 'Wait', 24, 24, 'wait'),
  state('precision', '05', '精确选择', 'Precision', 'Crosshair', 24, 24, 'crosshair'),
  state('text', '06', '文本选择', 'Text', 'IBeam', 22, 24, 'text'),
  state('handwriting', '07', '手写', 'HandWriting', 'NWPen', 8, 6, 'default'),
  state('unavailable', '08', '不可用', 'Unavailable', 'No', 22, 22, 'not-allowed'),
  state('vertical', '09', '垂直调整', 'Vertical', 'SizeNS', 20, 24, 'ns-resize'),
  state('horizontal', '10', '水平调整', 'Horizontal', 'SizeWE', 24, 20, 'ew-resize'),
  state('diagonal1', '11', '对角调整 1', 'Diagonal1', 'SizeNWSE', 24, 24, 'nwse-resize'),
  state('diagonal2', '12', '对角调整 2', 'Diagonal2', 'SizeNESW', 24, 24, 'nesw-resize'),
  state('move', '13', '移动', 'Move', 'SizeAll', 24, 24, 'move'),
  state('alternate', '14', '候选选择', 'Alternate', 'UpArrow', 18, 6, 'n-resize'),
  state('link', '15', '链接选择', 'Link', 'Hand', 8, 6, 'pointer'),
  state('pin', '16', '位置选择', 'Pin', 'Pin', 8, 6, 'zoom-in'),
  state('person', '17', '人员选择', 'Person', 'Person', 8, 6, 'alias'),
]);

const hotspots = (overrides = {}) => {
  const out = {};
  for (const [id, p] of Object.entries({ ...INTEGRATED_HOTSPOTS, ...overrides })) out[id] = Object.freeze({ ...p });
  return Object.freeze(out);
};

export const CURSOR_PACKS = Object.freeze([
  Object.freeze({
    id: 'capybara', name: '水豚噜噜', petSkin: 'capybara', petEmoji: '🍊',
    title: '水豚噜噜动态鼠标指针', subtitle: '柑橘薄荷果冻指针 × 温泉稳重风 · 17 种互动动态',
    tagline: '水豚噜噜 橘系改造交互动态鼠标指针', brandTitle: 'LULU', brandSub: 'CAPYBARA',
    testHint: '应用后把鼠标滑过下方元素，看淡定水豚噜噜与柑橘薄荷光标的疗愈互动！',
    textSample: '文本选择 (Text) · 划过看水豚噜噜敲着小电脑扫描文本',
    accent: '#FF8A1E', cream: '#FFF9E2', ink: '#4A2610', frameCount: 8, frameDurationMs: 135,
    hotspots: hotspots({ horizontal: { x: 64, y: 86 } }),
  }),
  Object.freeze({
    id: 'rilakkuma', name: '轻松熊', petSkin: 'rilakkuma', petEmoji: '🐻',
    title: '轻松熊动态鼠标指针', subtitle: '蜂蜜咖啡馆 × 熊掌松饼搭档风 · 17 种懒萌动态',
    tagline: '轻松熊 懒萌治愈动态鼠标指针', brandTitle: 'RILAKKUMA', brandSub: 'HONEY CAFE',
    testHint: '应用后把鼠标滑过下方元素，看轻松熊和小黄鸡伴着蜂蜜咖啡指针慵懒卖萌！',
    textSample: '文本选择 (Text) · 划过看小黄鸡与轻松熊陪伴蜂蜜搅拌棒光标',
    accent: '#C6831A', cream: '#FFF7E4', ink: '#4E2E18', frameCount: 8, frameDurationMs: 135,
    hotspots: hotspots({ horizontal: { x: 64, y: 86 }, alternate: { x: 42, y: 14 } }),
  }),
  Object.freeze({
    id: 'hellokitty', name: 'Hello Kitty', petSkin: 'hellokitty', petEmoji: '🎀',
    title: 'Hello Kitty 动态鼠标指针', subtitle: '樱花蝴蝶结 × 糖果魔杖优雅风 · 17 种灵动互动',
    tagline: 'Hello Kitty 可爱灵动动态鼠标指针', brandTitle: 'KITTY WHITE', brandSub: 'HELLO KITTY',
    testHint: '应用后把鼠标滑过下方元素，看 Hello Kitty 带着泰迪小熊玩转蝴蝶结魔法指针！',
    textSample: '文本选择 (Text) · 划过看 Kitty 从樱花珍珠魔杖后探头躲猫猫',
    accent: '#F23B5B', cream: '#FFF3F7', ink: '#2D1C22', frameCount: 8, frameDurationMs: 135,
    hotspots: hotspots({ horizontal: { x: 64, y: 96 }, alternate: { x: 34, y: 14 } }),
  }),
  Object.freeze({
    id: 'usagi', name: '乌萨奇', petSkin: 'usagi', petEmoji: '🐰',
    title: '乌萨奇动态鼠标指针', subtitle: 'YAHA! 魔法讨伐棒 × 魔性漫画涂鸦风 · 17 种搞怪互动',
    tagline: 'YAHA! 会动的乌萨奇动态鼠标指针', brandTitle: 'YAHA!', brandSub: 'USAGI',
    testHint: '应用后把鼠标滑过下方元素，看乌萨奇挥舞漫画讨伐棒 YAHA 疯狂暴走！',
    textSample: '文本选择 (Text) · 划过看乌萨奇抱着天蓝书在讨伐棒旁狂读',
    accent: '#f4a498', cream: '#fff2c6', ink: '#4a2c1d', frameCount: 8, frameDurationMs: 135,
    hotspots: hotspots({ horizontal: { x: 46, y: 62 }, alternate: { x: 34, y: 14 } }),
  }),
]);

// An even whole number of pixels in the size range; anything not a finite number gives 64.
export function clampCursorPx(px) {
  const n = Number(px);
  if (!Number.isFinite(n)) return CURSOR_SIZE_RANGE.defaultPx;
  const clamped = Math.min(CURSOR_SIZE_RANGE.max, Math.max(CURSOR_SIZE_RANGE.min, n));
  return Math.floor(clamped / 2 + 0.5) * 2;
}

export function getSizeById(sizeId) {
  return CURSOR_SIZES.find((s) => s.id === sizeId) || CURSOR_SIZES.find((s) => s.id === 'md') || CURSOR_SIZES[0];
}

function sizeForPx(n) {
  const px = clampCursorPx(n);
  return CURSOR_SIZES.find((s) => s.px === px) || { id: 'custom', label: '自定义', px, desc: `自定义 · ${px}px` };
}

export function resolveCursorSize(sizeIdOrPx) {
  if (typeof sizeIdOrPx === 'number' && Number.isFinite(sizeIdOrPx)) return sizeForPx(sizeIdOrPx);
  if (typeof sizeIdOrPx === 'string') {
    const n = Number(sizeIdOrPx);
    if (sizeIdOrPx.trim() !== '' && Number.isFinite(n)) return sizeForPx(n);
    return getSizeById(sizeIdOrPx);
  }
  return getSizeById('md');
}

export function getPackById(packId) {
  return CURSOR_PACKS.find((p) => p.id === packId) || CURSOR_PACKS[0];
}

export function getStateById(stateId) {
  return CURSOR_STATES.find((s) => s.id === stateId) || CURSOR_STATES[0];
}
