// The report-card poster: a 960 x 600 collector's sheet of the day, drawn on a 2D canvas and
// returned as a PNG data URL. Left a portrait stage with a tight snapshot of the live pet, right the
// masthead, the two big figures, the active conversion angle, three headline figures and the
// shares of the AI tools. Every text is drawn with fillText: nothing here is ever markup.
import {
  computeZomaAchievements,
  achievementInputs,
  formatFocusMinutes,
  formatTokens,
  grouped,
  todayKey,
} from './zoma-card.js';
import { WEBSITE_PUBLIC_URL } from './build-config.js';

export const POSTER_W = 960;
export const POSTER_H = 600;

const MAKER = 'Kitty Studio';

export const CHARACTER_THEMES = Object.freeze({
  dimo: {
    edition: 'NO.01 · STARLIGHT',
    zh: '迪莫',
    en: 'Starlight Dimo',
    dark: ['#090c14', '#101521', '#1a243b', '#0c111d', '#e2b866', '#6ca6e8', '#f5f4f0', '#cfd4de', '#828b9c'],
    light: ['#e7ebf1', '#f8f9fb', '#ffffff', '#edf2f9', '#284b82', '#7ca8df', '#181c24', '#3d4656', '#737d8f'],
  },
  cat: {
    edition: 'NO.02 · KURO NOIR',
    zh: '小黑',
    en: 'Classic Kuro',
    dark: ['#0b0b0d', '#131317', '#242228', '#0f0f12', '#dfb058', '#e6ba65', '#f5f1e8', '#d0cbc2', '#87827b'],
    light: ['#e8e4dc', '#f8f6f1', '#ffffff', '#f0ece3', '#8c5c17', '#d6a954', '#1d1b18', '#47423a', '#7c756b'],
  },
  doll: {
    edition: 'NO.04 · COZY HOODIE',
    zh: '帽兜娃娃',
    en: 'Hoodie Doll',
    dark: ['#0c0f17', '#141925', '#222b40', '#10141f', '#e89282', '#7ca5e0', '#f6f2ed', '#d2cdd6', '#888796'],
    light: ['#ebe7e2', '#f9f7f4', '#ffffff', '#f1ece6', '#a84a3d', '#7ea1d4', '#1f1c1a', '#4b4540', '#7d766f'],
  },
  usagi: {
    edition: 'NO.05 · YAHA! SERIES',
    zh: '乌萨奇',
    en: 'YAHA! Usagi',
    dark: ['#100c09', '#191410', '#2f2319', '#14100c', '#efc563', '#f4cd74', '#faf4ea', '#dad0c3', '#94887a'],
    light: ['#eee6d8', '#fbf8f1', '#ffffff', '#f5ecd9', '#a46212', '#ecc25d', '#231c14', '#514537', '#867969'],
  },
  hellokitty: {
    edition: `NO.06 · ${MAKER.toUpperCase()} CLASSIC`,
    zh: 'Hello Kitty',
    en: `${MAKER} Classic`,
    dark: ['#120b0f', '#1b1117', '#341b27', '#160d12', '#f0859f', '#f294ab', '#fbf3f5', '#decad0', '#988189'],
    light: ['#f0e5e8', '#fcf8f9', '#ffffff', '#f7eaee', '#b52d52', '#ed8fa7', '#24171b', '#543f46', '#8a737b'],
  },
  rilakkuma: {
    edition: 'NO.07 · HONEY CAFE',
    zh: '轻松熊',
    en: 'Honey Cafe Rilakkuma',
    dark: ['#0f0b08', '#18120d', '#312113', '#130e09', '#e6b868', '#f0c878', '#f9f3e9', '#d8cec0', '#918475'],
    light: ['#ede4d5', '#fbf7ef', '#ffffff', '#f3e8d4', '#985a14', '#e6b65e', '#231910', '#524234', '#877666'],
  },
  capybara: {
    edition: 'NO.08 · CITRUS ZEN',
    zh: '水豚噜噜',
    en: 'Citrus Zen Lulu',
    dark: ['#110c07', '#1b140d', '#352312', '#140e08', '#f7b948', '#ffd55a', '#faf4e8', '#dbd0bf', '#948673'],
    light: ['#f1e9d8', '#fdfaf2', '#ffffff', '#f8eed6', '#b85a0c', '#f2aa36', '#24190e', '#544332', '#8a7865'],
  },
});

// A character of the user's own (a workshop pet): its own name on a neutral graphite and paper
// sheet, since no edition of the table belongs to it.
const WORKSHOP_THEME = Object.freeze({
  edition: 'WORKSHOP · ORIGINAL',
  zh: '自创工坊宠',
  en: 'Workshop Original',
  dark: ['#0d0e10', '#15171a', '#23262b', '#111316', '#c9cdd4', '#9aa3b0', '#f3f4f6', '#cfd3d9', '#868c96'],
  light: ['#e9e9e7', '#f8f8f6', '#ffffff', '#efefec', '#3f4652', '#98a0ab', '#1b1d21', '#454a52', '#7a8089'],
});

const TOOL_COLOURS = {
  antigravity: ['#d8b46c', '#9d6b26'],
  claude: ['#d4856a', '#b8563c'],
  codex: ['#7cb59a', '#36785d'],
  orca: ['#5eead4', '#0f766e'],
};

const SANS = "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'PingFang SC', 'Helvetica Neue', sans-serif";
const DISPLAY = "-apple-system, BlinkMacSystemFont, 'SF Pro Display', 'PingFang SC', sans-serif";
const MONO = "ui-monospace, SFMono-Regular, 'SF Mono', Menlo, monospace";
const font = (family, px, weight) => `${weight} ${px}px ${family}`;

// ---- pure helpers -----------------------------------------------------------------------------

// The character theme and palette for a skin id and poster theme ("light" in any case is light).
// A skin outside the table is a pet of the user's own: the workshop sheet with `petName` on it.
export function posterTheme(skinId, theme, petName = '') {
  const id = skinId == null ? 'capybara' : String(skinId);
  const builtIn = Object.hasOwn(CHARACTER_THEMES, id);
  const t = builtIn ? CHARACTER_THEMES[id] : WORKSHOP_THEME;
  const light = typeof theme === 'string' && theme.toLowerCase() === 'light';
  const [mat, sheet, stageA, stageB, accent, glow, ink1, ink2, ink3] = light ? t.light : t.dark;
  const name = builtIn ? '' : String(petName ?? '').trim();
  return {
    light,
    edition: t.edition,
    zh: name || t.zh,
    en: t.en,
    palette: { mat, sheet, stageA, stageB, accent, glow, ink1, ink2, ink3 },
  };
}

export function withAlpha(colour, a) {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(typeof colour === 'string' ? colour : '');
  if (!m) return `rgba(56, 189, 248, ${a})`;
  const v = parseInt(m[1], 16);
  return `rgba(${(v >> 16) & 255}, ${(v >> 8) & 255}, ${v & 255}, ${a})`;
}

// Emoji removed, then white space collapsed and trimmed (`collapse` false: only trimmed).
export function stripEmoji(text, { collapse = true } = {}) {
  const bare = String(text ?? '').replace(/[\u{1F300}-\u{1FAFF}\u{2600}-\u{27BF}\u{FE0F}]/gu, '');
  return (collapse ? bare.replace(/\s+/g, ' ') : bare).trim();
}

// The RGBA bytes of the 96 x 96 paper grain tile of a palette, from a fixed seed.
export function grainPixels(light) {
  const out = new Uint8ClampedArray(96 * 96 * 4);
  let x = light ? 1337 : 7331;
  for (let i = 0; i < 96 * 96; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    const v = x >>> 24;
    const o = i * 4;
    if (light) {
      if (v < 128) out.set([40, 32, 24, 6], o);
      else out.set([255, 252, 246, 8], o);
    } else if (v > 140) out.set([255, 248, 236, 7], o);
  }
  return out;
}

// The rectangle of a w x h RGBA picture that holds its visible pixels (alpha above 18, sampled
// every step-th row and column) with a 3.5 % margin, or null when nothing sizeable shows.
export function opaqueBox(data, w, h) {
  const step = Math.max(1, Math.floor(Math.min(w, h) / 280));
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -1;
  let maxY = -1;
  for (let y = 0; y < h; y += step) {
    const row = y * w;
    for (let x = 0; x < w; x += step) {
      if (data[(row + x) * 4 + 3] > 18) {
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
    }
  }
  if (maxX < 0) return null;
  const bw = maxX - minX + step;
  const bh = maxY - minY + step;
  if (bw <= 8 || bh <= 8) return null;
  const mx = Math.round(bw * 0.035);
  const my = Math.round(bh * 0.035);
  const x0 = Math.max(0, minX - mx);
  const y0 = Math.max(0, minY - my);
  const x1 = Math.min(w, minX + bw + mx);
  const y1 = Math.min(h, minY + bh + my);
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

// ---- drawing ----------------------------------------------------------------------------------

const grainTiles = new Map();

function grainTile(light) {
  let tile = grainTiles.get(light);
  if (!tile) {
    tile = document.createElement('canvas');
    tile.width = 96;
    tile.height = 96;
    const g = tile.getContext('2d');
    const img = g.createImageData(96, 96);
    img.data.set(grainPixels(light));
    g.putImageData(img, 0, 0);
    grainTiles.set(light, tile);
  }
  return tile;
}

function petSnapshot(source) {
  if (!source || !(source.width > 0) || !(source.height > 0)) return null;
  const w = source.width;
  const h = source.height;
  let copy;
  let data;
  try {
    copy = document.createElement('canvas');
    copy.width = w;
    copy.height = h;
    const g = copy.getContext('2d', { willReadFrequently: true });
    g.drawImage(source, 0, 0);
    data = g.getImageData(0, 0, w, h).data;
  } catch {
    return source; // a canvas that cannot be read is shown whole
  }
  const box = opaqueBox(data, w, h);
  if (!box) return copy;
  const crop = document.createElement('canvas');
  crop.width = box.w;
  crop.height = box.h;
  crop.getContext('2d').drawImage(copy, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
  return crop;
}

function roundRect(g, x, y, w, h, r) {
  g.beginPath();
  g.roundRect(x, y, w, h, r);
}

export function renderZomaCardDataUrl({
  stats = null,
  aiUsage = null,
  skin = null,
  petCanvas = null,
  themeName = '',
  appVersion = '1.6.11',
  posterTheme: themeChoice = 'dark',
  perspectiveIndex = 0,
} = {}) {
  const canvas = document.createElement('canvas');
  canvas.width = POSTER_W;
  canvas.height = POSTER_H;
  const g = canvas.getContext('2d');
  const th = posterTheme(skin ? skin.id : null, themeChoice, skin?.name);
  const P = th.palette;
  const light = th.light;
  const s = stats || {};
  const u = aiUsage || {};
  const num = (v) => (Number.isFinite(Number(v)) ? Math.max(0, Number(v)) : 0);
  const tokens = num(u.total_tokens);
  const output = num(u.output_tokens);
  const keys = num(s.keys);
  const clicks = Math.floor(num(s.clicks));
  const focus = Math.floor(num(s.focusMins));
  const peak = num(s.peakKpm);
  const pets = num(s.pets);
  const turns = Math.max(num(u.total_turns), num(s.aiTotal));
  const tools = Array.isArray(u.tools) ? u.tools.filter((t) => t && typeof t === 'object') : [];
  const mainTool = (tools[0] && String(tools[0].name ?? '')) || (typeof s.topAi === 'string' && s.topAi) || '待触发';
  const a = computeZomaAchievements(achievementInputs(s, aiUsage, perspectiveIndex));
  const streak = Math.max(1, a.streakDays);

  const hair = light ? 'rgba(28, 22, 16, 0.11)' : 'rgba(255, 248, 236, 0.11)';
  const hairStrong = light ? 'rgba(28, 22, 16, 0.19)' : 'rgba(255, 248, 236, 0.19)';
  const calloutFill = withAlpha(P.accent, light ? 0.065 : 0.09);
  const calloutStroke = withAlpha(P.accent, light ? 0.22 : 0.26);
  const trackBg = light ? 'rgba(28, 22, 16, 0.08)' : 'rgba(255, 248, 236, 0.09)';

  g.textBaseline = 'middle';
  const text = (str, x, y, f, colour, align = 'left', maxWidth) => {
    g.font = f;
    g.fillStyle = colour;
    g.textAlign = align;
    if (maxWidth > 0) g.fillText(String(str), x, y, maxWidth);
    else g.fillText(String(str), x, y);
  };
  const width = (str, f) => {
    g.font = f;
    return g.measureText(String(str)).width;
  };
  const line = (x1, y1, x2, y2, colour = hair, w = 0.75) => {
    g.beginPath();
    g.moveTo(x1, y1);
    g.lineTo(x2, y2);
    g.strokeStyle = colour;
    g.lineWidth = w;
    g.stroke();
  };

  // 1. mat and glow
  g.fillStyle = P.mat;
  g.fillRect(0, 0, POSTER_W, POSTER_H);
  const glow = g.createRadialGradient(210, 290, 20, 210, 290, 420);
  glow.addColorStop(0, withAlpha(P.glow, light ? 0.14 : 0.16));
  glow.addColorStop(1, withAlpha(P.glow, 0));
  g.fillStyle = glow;
  g.fillRect(0, 0, POSTER_W, POSTER_H);

  // 2. the sheet, then everything clipped to it
  g.save();
  g.shadowColor = light ? 'rgba(24, 18, 12, 0.10)' : 'rgba(0, 0, 0, 0.45)';
  g.shadowBlur = 24;
  g.shadowOffsetY = 8;
  roundRect(g, 18, 18, 924, 564, 20);
  g.fillStyle = P.sheet;
  g.fill();
  g.restore();
  g.save();
  roundRect(g, 18, 18, 924, 564, 20);
  g.clip();

  // 3. left column
  const col = g.createLinearGradient(0, 18, 0, 582);
  col.addColorStop(0, P.stageA);
  col.addColorStop(0.68, P.stageB);
  col.addColorStop(1, P.sheet);
  g.fillStyle = col;
  g.fillRect(18, 18, 358, 564);

  // 4. left top bar
  const date = typeof s.date === 'string' && s.date ? s.date : todayKey();
  text('NIMBALO · 3D', 44, 46, font(MONO, 10.5, 650), P.ink3);
  text(date.replace(/-/g, '.'), 352, 46, font(MONO, 10.5, 500), P.ink3, 'right');
  line(42, 64, 352, 64);

  // 5. portrait stage
  const snap = petSnapshot(petCanvas);
  let deskY = 424;
  let haloY = 70 + 410 * 0.44;
  let pet = null;
  if (snap) {
    const k = Math.min(306 / snap.width, 368 / snap.height);
    const w = snap.width * k;
    const h = snap.height * k;
    const top = Math.max(86, Math.min(480 - 28 - h, 70 + (410 - 18 - h) * 0.53));
    pet = { left: 197 - w / 2, top, w, h };
    deskY = Math.max(372, Math.min(444, Math.round(top + h - 26)));
    haloY = top + h * 0.42;
  }
  const spot = g.createRadialGradient(197, haloY, 8, 197, haloY, 172);
  spot.addColorStop(0, withAlpha(P.glow, light ? 0.22 : 0.26));
  spot.addColorStop(0.55, withAlpha(P.accent, light ? 0.08 : 0.09));
  spot.addColorStop(1, withAlpha(P.accent, 0));
  g.fillStyle = spot;
  g.fillRect(18, 70, 358, 410);
  g.beginPath();
  g.arc(197, haloY, 114, 0, Math.PI * 2);
  g.strokeStyle = withAlpha(P.accent, light ? 0.2 : 0.18);
  g.lineWidth = 0.85;
  g.stroke();
  for (const [cx, cy, dx, dy] of [
    [42, 78, 1, 1],
    [352, 78, -1, 1],
    [42, 472, 1, -1],
    [352, 472, -1, -1],
  ]) {
    g.beginPath();
    g.moveTo(cx + 7 * dx, cy);
    g.lineTo(cx, cy);
    g.lineTo(cx, cy + 7 * dy);
    g.strokeStyle = hairStrong;
    g.lineWidth = 1;
    g.stroke();
  }
  const desk = g.createLinearGradient(0, deskY, 0, 480);
  desk.addColorStop(0, light ? withAlpha(P.accent, 0.055) : withAlpha(P.stageA, 0.55));
  desk.addColorStop(1, light ? withAlpha(P.accent, 0.015) : 'rgba(0, 0, 0, 0.25)');
  g.fillStyle = desk;
  g.fillRect(18, deskY, 358, 480 - deskY);
  const edge = g.createLinearGradient(42, 0, 352, 0);
  edge.addColorStop(0, withAlpha(P.accent, 0));
  edge.addColorStop(0.5, withAlpha(P.accent, light ? 0.34 : 0.38));
  edge.addColorStop(1, withAlpha(P.accent, 0));
  g.fillStyle = edge;
  g.fillRect(42, deskY, 310, 1);
  if (pet) {
    const cy = Math.min(468, pet.top + pet.h - 4);
    const ew = Math.min(302, Math.max(144, 0.86 * pet.w));
    const eh = 0.19 * ew;
    g.save();
    g.translate(197, cy);
    g.scale(1, eh / ew);
    const floor = g.createRadialGradient(0, 0, 0, 0, 0, ew / 2);
    floor.addColorStop(0, light ? 'rgba(24, 18, 12, 0.22)' : 'rgba(0, 0, 0, 0.65)');
    floor.addColorStop(0.62, light ? 'rgba(24, 18, 12, 0.07)' : 'rgba(0, 0, 0, 0.20)');
    floor.addColorStop(1, 'rgba(0, 0, 0, 0)');
    g.fillStyle = floor;
    g.beginPath();
    g.arc(0, 0, ew / 2, 0, Math.PI * 2);
    g.fill();
    g.restore();
    g.save();
    g.shadowColor = light ? 'rgba(24, 18, 12, 0.12)' : 'rgba(0, 0, 0, 0.42)';
    g.shadowBlur = 14;
    g.shadowOffsetY = 5;
    try {
      g.drawImage(snap, pet.left, pet.top, pet.w, pet.h);
    } catch {
      /* the stage stays without the pet */
    }
    g.restore();
  }

  // 6. plaque
  line(42, 480, 352, 480);
  text(th.zh, 44, 508, font(DISPLAY, 18, 700), P.ink1, 'left', 180);
  text(themeName ? String(themeName) : th.edition, 352, 509, font(MONO, 10.5, 500), P.accent, 'right', 175);
  text(th.en, 44, 531, font(SANS, 11, 500), P.ink3, 'left', 248);
  text(a.streakDays >= 2 ? `陪伴 ${a.streakDays} 天 · 摸头 ${pets} 次` : `摸头 ${pets} 次`, 352, 531, font(SANS, 11, 500), P.ink3, 'right', 175);
  line(42, 547, 352, 547);
  text(stripEmoji(a.stagePlaque), 44, 564, font(SANS, 11, 550), P.ink2, 'left', 306);

  // 7. spine
  line(376, 36, 376, 564);

  // 8. masthead and title
  const R = 410;
  text(tokens > 0 ? 'ZOMA CODING · DAILY ARCHIVE' : 'DAILY FOCUS · DESK ARCHIVE', R, 46, font(MONO, 10.5, 650), P.accent);
  text(tokens > 0 ? '今日桌面编码战报' : '今日桌面专注战报', R, 78, font(DISPLAY, 26, 800), P.ink1);

  // 9. title stamp
  const title = stripEmoji(a.badge) || '桌面拍档';
  const stampFont = font(SANS, 11.5, 650);
  const bw = Math.max(96, width(title, stampFont) + 34);
  const bx = 912 - bw;
  const by = 58;
  roundRect(g, bx, by, bw, 28, 7);
  g.fillStyle = calloutFill;
  g.fill();
  g.strokeStyle = calloutStroke;
  g.lineWidth = 0.9;
  g.stroke();
  g.save();
  g.translate(bx + 13, by + 14);
  g.rotate(Math.PI / 4);
  g.fillStyle = P.accent;
  g.fillRect(-3, -3, 6, 6);
  g.restore();
  text(title, bx + 23, by + 14.5, stampFont, P.ink1);
  line(R, 112, 912, 112);

  // 10. the two big figures
  const labelFont = font(SANS, 11, 600);
  const figFont = font(DISPLAY, 48, 800);
  const subFont = font(SANS, 11.5, 500);
  const office = tokens === 0 && (focus > 0 || clicks > 0);
  let leftLabel;
  let leftFig;
  let leftColour = P.ink1;
  let leftSub;
  if (office) {
    leftLabel = focus > 0 ? '今日累计专注时长' : '今日鼠标互动点击';
    leftFig = focus > 0 ? formatFocusMinutes(focus) : grouped(clicks);
    leftSub =
      focus > 0 && clicks > 0
        ? `鼠标点击 ${clicks} 次 · 陪伴第 ${streak} 天`
        : focus > 0
          ? `陪伴第 ${streak} 天 · 100% 纯本地统计`
          : `陪伴第 ${streak} 天 · 使用 AI 助手自动统计 Token`;
  } else {
    leftLabel = '今日 AI 实测吞吐 · TOKEN';
    leftFig = tokens > 0 ? formatTokens(tokens) : '0';
    if (tokens === 0) leftColour = P.ink3;
    leftSub =
      tokens > 0
        ? `输出 ${formatTokens(output)}${a.aiOutputChars > 0 ? `（写 ≈ ${a.aiWordsCompact}）` : ''} · 缓存 ${a.cacheHitPct}% 复用`
        : '使用 Claude / Codex / Antigravity / Orca 自动统计';
  }
  text(leftLabel, R, 136, labelFont, P.ink3, 'left', 284);
  text(leftFig, R, 180, figFont, leftColour, 'left', 284);
  text(leftSub, R, 218, subFont, P.ink3, 'left', 284);
  line(708, 132, 708, 226);
  const hand = a.handWordsCompact;
  const rightSub =
    tokens > 0
      ? [keys > 0 ? `约 ${hand}` : null, `巅峰 ${peak} KPM`, `${turns} 轮协同`].filter(Boolean).join(' · ')
      : keys > 0
        ? `约 ${hand} · 巅峰 ${peak} KPM`
        : `巅峰 ${peak} KPM · 摸头 ${pets} 次`;
  text('亲手敲击按键', 732, 136, labelFont, P.ink3, 'left', 180);
  text(grouped(keys), 732, 180, figFont, P.accent, 'left', 180);
  text(rightSub, 732, 218, subFont, P.ink3, 'left', 180);
  line(R, 242, 912, 242);

  // 11. pull quote
  roundRect(g, R, 260, 502, 44, 10);
  g.fillStyle = calloutFill;
  g.fill();
  g.strokeStyle = calloutStroke;
  g.lineWidth = 0.75;
  g.stroke();
  const tag = stripEmoji(a.primary.tag) || '今日成果';
  const tagFont = font(SANS, 10.5, 700);
  const tagW = Math.max(66, width(tag, tagFont) + 18);
  roundRect(g, 422, 271, tagW, 22, 5);
  g.fillStyle = withAlpha(P.accent, light ? 0.14 : 0.2);
  g.fill();
  text(tag, 422 + tagW / 2, 282.5, tagFont, P.accent, 'center');
  const hx = 432 + tagW;
  const pieceFont = font(SANS, 14.5, 600);
  const emFont = font(SANS, 15.5, 750);
  const { prefix, emphasis, suffix } = a.primary;
  const pw = width(prefix, pieceFont);
  const ew = width(emphasis, emFont);
  const sw = width(suffix, pieceFont);
  const room = 502 - (hx - R) - 14;
  const k = pw + ew + sw > room ? room / (pw + ew + sw) : 1;
  g.save();
  g.translate(hx, 282.5);
  g.scale(k, k);
  text(prefix, 0, 0, pieceFont, P.ink2);
  g.fillStyle = withAlpha(P.accent, light ? 0.2 : 0.22);
  g.fillRect(pw - 1, 6, ew + 2, 3);
  text(emphasis, pw, 0, emFont, P.ink1);
  text(suffix, pw + ew, 0, pieceFont, P.ink2);
  g.restore();

  // 12. three headline figures
  const colW = 502 / 3;
  a.cards.forEach((c, i) => {
    const x0 = R + i * colW;
    if (i > 0) line(x0, 324, x0, 392);
    const inset = i === 0 ? 2 : 16;
    const max = colW - inset - 8;
    text(c.label, x0 + inset, 326 + 6, font(SANS, 11, 550), P.ink3, 'left', max);
    text(c.value, x0 + inset, 326 + 36, font(DISPLAY, 24, 800), i === 1 ? P.accent : P.ink1, 'left', max);
    text(c.posterSub || c.sub, x0 + inset, 326 + 60, font(SANS, 10.5, 500), P.ink3, 'left', max);
  });
  line(R, 410, 912, 410);

  // 13. AI tool bar
  text('AI 引擎分布', R, 430, font(SANS, 11.5, 600), P.ink2);
  text(tools.length ? `主力 ${mainTool} · 100% 本地统计` : '自动探测 10+ 本机 AI 助手 · 零上传', 912, 430, font(SANS, 11, 500), P.ink3, 'right', 300);
  roundRect(g, R, 446, 502, 7, 3.5);
  g.fillStyle = trackBg;
  g.fill();
  const fallback = [P.accent, P.glow, P.ink3];
  const shown = tools.slice(0, 3).map((t, i) => ({
    name: String(t.name ?? t.id ?? ''),
    tokens: num(t.total_tokens),
    colour: TOOL_COLOURS[t.id] ? TOOL_COLOURS[t.id][light ? 1 : 0] : fallback[i],
  }));
  if (shown.length && tokens > 0) {
    g.save();
    roundRect(g, R, 446, 502, 7, 3.5);
    g.clip();
    let x = R;
    for (const t of shown) {
      const w = Math.max(8, (t.tokens / tokens) * 502);
      g.fillStyle = t.colour;
      g.fillRect(x, 446, w, 7);
      x += w + 2;
    }
    g.restore();
    let lx = R;
    const legendFont = font(SANS, 11, 550);
    for (const t of shown) {
      const share = Math.max(1, Math.round((t.tokens / tokens) * 100));
      const label = `${t.name} ${formatTokens(t.tokens)} (${share}%)`;
      roundRect(g, lx, 467, 7, 7, 2);
      g.fillStyle = t.colour;
      g.fill();
      text(label, lx + 12, 471, legendFont, P.ink2, 'left', Math.max(0, 912 - lx - 12));
      lx += Math.min(182, width(label, legendFont) + 26);
    }
  } else {
    const note =
      clicks > 0 || focus > 0 || a.streakDays >= 2
        ? `点击 ${clicks} 次 · 专注 ${formatFocusMinutes(focus)} · 陪伴第 ${streak} 天（AI 对话后自动汇总 Token）`
        : '暂无今日 AI Token 记录 — 开始一段 AI 对话后会实时汇总展示';
    text(note, R, 471, font(SANS, 11, 500), P.ink3, 'left', 502);
  }

  // 14. footer: version and the product's address in a pill
  line(R, 500, 912, 500);
  text(`NIMBALO ${String(appVersion)} · 纯本地统计 · 零上传`, R, 535, font(MONO, 10.5, 500), P.ink3, 'left', 260);
  const url = WEBSITE_PUBLIC_URL.replace(/^https?:\/\//, '');
  const urlFont = font(MONO, 10.5, 650);
  const pillW = width(url, urlFont) + 24;
  roundRect(g, 912 - pillW, 523, pillW, 24, 12);
  g.fillStyle = calloutFill;
  g.fill();
  g.strokeStyle = calloutStroke;
  g.lineWidth = 0.75;
  g.stroke();
  text(url, 912 - pillW / 2, 535.5, urlFont, P.accent, 'center');

  // 15. paper grain
  g.fillStyle = g.createPattern(grainTile(light), 'repeat');
  g.fillRect(18, 18, 924, 564);

  // 16. outline
  g.restore();
  roundRect(g, 18.5, 18.5, 923, 563, 20);
  g.strokeStyle = hairStrong;
  g.lineWidth = 1;
  g.stroke();
  return canvas.toDataURL('image/png');
}
