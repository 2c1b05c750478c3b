// The built-in skins. Their order is the skin order everywhere (menus, tray, control centre).

const skin = (id, name, tag, main, soft, line, text, glow) =>
  Object.freeze({ id, name, tag, live3d: id, accent: Object.freeze({ main, soft, line, text, glow }) });

export const SKINS = Object.freeze([
  skin('cat', '小黑', '小黑 · 一体', '#4E9BF0', '#BFE0FF', 'rgba(50,124,206,0.8)', '#17569C', '94,178,246'),
  skin('dimo', '迪莫', '迪莫 · 光系', '#5C9FF5', '#C9E4FF', 'rgba(44,108,192,0.8)', '#1F4F8E', '254,204,51'),
  skin('doll', '帽兜娃娃', '帽兜娃娃 · 冰系', '#5EA0EB', '#DCEBFF', 'rgba(58,76,114,0.82)', '#2F436E', '169,200,242'),
  skin('usagi', '乌萨奇', '乌萨奇 · 奶黄蜜桃', '#F2988F', '#FCF0CC', 'rgba(78,47,29,0.78)', '#4E2F1D', '254,213,100'),
  skin('hellokitty', 'Hello Kitty', 'Hello Kitty · 经典红蝴蝶结', '#F23B5B', '#FFE1EC', 'rgba(45,28,34,0.80)', '#8F142C', '255,154,186'),
  skin('rilakkuma', '轻松熊', '轻松熊 · 焦糖蜂蜜', '#C6831A', '#FFF3D1', 'rgba(86,52,28,0.82)', '#56341C', '255,216,41'),
  skin('capybara', '水豚噜噜', '水豚噜噜 · 头顶小橘子', '#FF8A1E', '#FFF5CE', 'rgba(107,61,24,0.82)', '#5C3415', '255,200,56'),
]);

export const DEFAULT_SKIN_ID = 'capybara';

export function skinIndexOf(id) {
  return SKINS.findIndex((s) => s.id === id);
}

export function skinById(id) {
  return SKINS.find((s) => s.id === id) || null;
}
