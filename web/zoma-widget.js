// The daily-usage desktop widget: today's keys (from the pet's day record in the shared local
// storage) beside today's AI tokens (asked of the native side every 15 s), the tools' shares,
// one conversion angle with three figures, and the report-card and caption buttons. Every text
// from outside the page (tool names, day record) is set as text, never as markup.
import * as shell from './shell.js';
import { WEBSITE_PUBLIC_URL } from './build-config.js';
import {
  STATS_PREFIX,
  buildShareCaption,
  computeZomaAchievements,
  achievementInputs,
  formatTokens,
  todayKey,
} from './zoma-card.js';
import { PAYOFF_IDX_KEY } from './pet-stats.js';
import { stripEmoji } from './zoma-poster.js';
import {
  localMidnightMs,
  nextThemeMode,
  normalizeOpacity,
  normalizeTheme,
  onSystemThemeChange,
  reportMoves,
  resolveTheme,
  themeButtonTitle,
} from './widget-look.js';

const $ = (id) => document.getElementById(id);
const RENDER_MS = 1500;
const TOKENS_MS = 15000;
const TOOL_COLOURS = { antigravity: '#c99a4c', claude: '#c87158', codex: '#5f9c80', orca: '#2da89b' };
const DAY_DEFAULTS = { keys: 0, clicks: 0, peakKpm: 0, pets: 0, strikes: 0, focusMins: 0, streakDays: 0, milestones: [], aiRounds: {} };

const state = {
  prefs: { auto_open: false, always_on_top: false, compact: false, theme: 'auto', opacity: 92 },
  usage: null,
  angle: readAngle(),
  caption: '',
  hint: null,
  signature: '',
  demo: null,
  tokensInFlight: false,
};

const num = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);
const grouped = (n) => Math.round(num(n)).toLocaleString('en-US');

function readAngle() {
  const n = Number(localStorage.getItem(PAYOFF_IDX_KEY));
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

function dayRecord() {
  if (state.demo) return { ...DAY_DEFAULTS, ...state.demo.stats };
  try {
    const raw = localStorage.getItem(STATS_PREFIX + todayKey());
    const rec = raw ? JSON.parse(raw) : null;
    return rec && typeof rec === 'object' && !Array.isArray(rec) ? { ...DAY_DEFAULTS, ...rec } : { ...DAY_DEFAULTS };
  } catch {
    return { ...DAY_DEFAULTS };
  }
}

function aiTurns(rec, usage) {
  const rounds = rec.aiRounds && typeof rec.aiRounds === 'object' ? Object.values(rec.aiRounds) : [];
  const sum = rounds.reduce((s, n) => s + num(n), 0);
  return Math.max(num(usage && usage.total_turns), sum);
}

// ---- appearance ---------------------------------------------------------------------------

function applyAppearance() {
  const p = state.prefs;
  const resolved = resolveTheme(p.theme, state.hint);
  document.body.classList.toggle('resolved-light', resolved === 'light');
  document.body.classList.toggle('resolved-dark', resolved === 'dark');
  document.body.style.setProperty('--card-alpha', (p.opacity / 100).toFixed(2));
  const btn = $('tb-theme');
  btn.querySelector('.ic-auto').toggleAttribute('hidden', p.theme !== 'auto');
  btn.querySelector('.ic-light').toggleAttribute('hidden', p.theme !== 'light');
  btn.querySelector('.ic-dark').toggleAttribute('hidden', p.theme !== 'dark');
  btn.title = themeButtonTitle(p.theme, resolved);
  btn.classList.toggle('active', p.theme !== 'auto');
  for (const seg of document.querySelectorAll('.segment [data-mode]'))
    seg.classList.toggle('on', seg.dataset.mode === p.theme);
  $('opacity').value = String(p.opacity);
  $('opacity-value').textContent = `${p.opacity}%`;
}

function applyPrefs(next) {
  if (!next || typeof next !== 'object') return;
  const p = { ...state.prefs };
  for (const k of ['auto_open', 'always_on_top', 'compact']) if (typeof next[k] === 'boolean') p[k] = next[k];
  if ('theme' in next) p.theme = normalizeTheme(next.theme);
  if ('opacity' in next) p.opacity = normalizeOpacity(next.opacity);
  state.prefs = p;
  applyAppearance();
  document.body.classList.toggle('compact', p.compact);
  const pin = $('tb-pin');
  pin.classList.toggle('active', p.always_on_top);
  pin.title = p.always_on_top ? '当前：悬浮置顶（点击贴合桌面）' : '当前：贴合桌面层（点击悬浮置顶）';
  $('sw-compact').checked = p.compact;
  $('sw-top').checked = p.always_on_top;
  $('sw-auto').checked = p.auto_open;
}

// ---- rendering ----------------------------------------------------------------------------

function setPill(el, text, title) {
  el.hidden = !text;
  el.textContent = text || '';
  el.title = title || '';
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function render(force) {
  const rec = dayRecord();
  const usage = state.demo ? state.demo.usage : state.usage;
  const u = usage || {};
  const turns = aiTurns(rec, usage);
  const tools = Array.isArray(u.tools) ? u.tools.filter((t) => t && typeof t === 'object') : [];
  const signature = JSON.stringify([
    rec.date, rec.keys, rec.clicks, rec.peakKpm, rec.pets, rec.strikes, rec.focusMins, rec.streakDays, turns,
    u.total_tokens, u.output_tokens, u.cache_tokens,
    tools.slice(0, 3).map((t) => [t.id, t.total_tokens]),
    state.angle, state.prefs.compact,
  ]);
  if (!force && signature === state.signature) return;
  state.signature = signature;

  const a = computeZomaAchievements(achievementInputs(rec, usage, state.angle));
  state.caption = buildShareCaption({ stats: { ...rec, aiTotal: turns }, aiUsage: usage, perspectiveIndex: a.activeIndex });

  const title = stripEmoji(a.badge, { collapse: false }) || '桌面拍档';
  setPill($('title-pill'), title, title);

  const keys = num(rec.keys), clicks = num(rec.clicks), peak = num(rec.peakKpm), pets = num(rec.pets);
  const focus = Math.floor(num(rec.focusMins)), streak = Math.floor(num(rec.streakDays));
  $('keys-num').textContent = grouped(keys);
  setPill(
    $('keys-pill'),
    keys > 0 && a.handChars > 0 ? `≈${a.handWordsCompact}` : '',
    `按中英/代码混合约 2.5 键/字估算：${grouped(keys)} 键 ≈ ${a.handWordsText}（约 ${a.handLines} 行输入）`,
  );
  let keysSub = `峰值 ${peak} KPM · 摸头 ${pets}`;
  if (clicks > 0) keysSub = `峰值 ${peak} KPM · 点击 ${clicks}`;
  else if (focus > 0) keysSub = `峰值 ${peak} KPM · 专注 ${focus}m`;
  $('keys-sub').textContent = keysSub;
  $('fig-keys').title =
    keys > 0 || clicks > 0
      ? `今日手敲 ${grouped(keys)} 键（约 ${a.handWordsText}）· 鼠标点击 ${clicks} 次 · 峰值 ${peak} KPM · 摸头 ${pets}`
      : keysSub;

  const total = num(u.total_tokens), output = num(u.output_tokens), cache = num(u.cache_tokens);
  $('tokens-num').textContent = total > 0 ? formatTokens(total) : '0';
  setPill(
    $('tokens-pill'),
    output > 0 && a.aiOutputChars > 0 ? `写${a.aiWordsCompact}` : '',
    `AI 今日共输出 ${formatTokens(output)} Token，按约 0.8 字/Token 估算约 ${a.aiWordsText}（约 ${a.aiLines} 行代码/文档）`,
  );
  let tokensSub = '使用 Claude / Codex 自动汇总';
  if (total > 0) tokensSub = `输出 ${formatTokens(output)} · 缓存 ${formatTokens(cache)}`;
  else if (focus > 0) tokensSub = `专注 ${focus}m · 自动汇总 AI`;
  else if (streak >= 2) tokensSub = `陪伴第 ${streak} 天 · 自动汇总 AI`;
  $('tokens-sub').textContent = tokensSub;
  $('tokens-sub').title = tokensSub;

  const track = $('track');
  const legend = $('legend');
  track.replaceChildren();
  legend.replaceChildren();
  if (tools.length && total > 0) {
    tools.slice(0, 3).forEach((t, i) => {
      const tokens = num(t.total_tokens);
      const colour = TOOL_COLOURS[t.id] || (i === 0 ? '#c99a4c' : '#8b7c6e');
      const pct = Math.round((tokens / total) * 100);
      const seg = el('span', 'seg');
      seg.style.width = `${Math.max(4, pct)}%`;
      seg.style.background = colour;
      const name = String(t.name ?? t.id ?? '');
      seg.title = `${name}: ${formatTokens(tokens)} (${pct}%)`;
      track.append(seg);
      const item = el('span', 'lg');
      const sw = el('i', 'sw');
      sw.style.background = colour;
      item.append(sw, document.createTextNode(`${name} ${Math.max(1, pct)}%`));
      legend.append(item);
    });
  } else {
    legend.textContent =
      focus > 0 || clicks > 0 ? `今日专注 ${focus}m · 鼠标点击 ${clicks} 次` : '等待本机 Claude / Codex / Antigravity / Orca 对话活动…';
  }

  if (a.leverage >= 2)
    setPill($('lev-pill'), `1字⇄AI ${a.leverage}字`, `手打约 ${a.handWordsText}，撬动 AI 输出约 ${a.aiWordsText}（平均手打 1 字撬动 AI 写 ${a.leverage} 字）`);
  else if (turns > 0) setPill($('lev-pill'), `共 ${turns} 轮`, `今日累计完成 ${turns} 轮 AI 协同交互`);
  else if (streak >= 2) setPill($('lev-pill'), `陪伴第 ${streak} 天`, `已连续陪伴第 ${streak} 天`);
  else setPill($('lev-pill'), '', '');

  const n = a.perspectives.length;
  const p = a.primary;
  $('angle-tag').textContent = p.tag || '今日收获';
  const count = $('angle-count');
  count.hidden = n <= 1;
  count.textContent = n > 1 ? `${a.activeIndex + 1}/${n} ↻` : '';
  const line = $('angle-line');
  if (state.prefs.compact) {
    line.textContent = a.compactLine;
  } else {
    const em = el('em', '', p.emphasis);
    line.replaceChildren(document.createTextNode(p.prefix), em, document.createTextNode(p.suffix));
  }
  $('angle').title = `${p.prefix}${p.emphasis}${p.suffix}（点击切换 ${n} 种成果换算视角）`;

  const chips = $('chips');
  chips.replaceChildren(
    ...a.cards.slice(0, 3).map((c) => {
      const chip = el('div', `chip tone-${c.tone}`);
      chip.append(el('b', '', c.value), el('span', '', c.shortLabel || c.label));
      chip.title = c.tooltip || `${c.label}：${c.value}（${c.sub}）`;
      return chip;
    }),
  );
}

// ---- native calls -------------------------------------------------------------------------

// One usage call at a time: a scan that outlasts the poll interval is not joined by another.
async function refreshTokens() {
  if (!shell.hasShell() || state.demo || state.tokensInFlight) return;
  state.tokensInFlight = true;
  try {
    const usage = await shell.invoke('get_daily_ai_usage', { sinceMs: localMidnightMs() });
    if (usage && typeof usage === 'object') state.usage = usage;
  } catch {
    // the last usage stays
  } finally {
    state.tokensInFlight = false;
  }
  render(false);
}

async function updateOpts(field) {
  if ('theme' in field || 'opacity' in field) applyPrefs(field);
  if (!shell.hasShell()) {
    applyPrefs(field);
    render(true);
    return;
  }
  try {
    applyPrefs(await shell.invoke('set_zoma_widget_options', field));
    render(true);
  } catch {
    // the local state stays
  }
}

function shareCard() {
  const theme = resolveTheme(state.prefs.theme, state.hint);
  shell.emit('pet-command', `action:zoma-card:${theme}`).catch(() => {});
}

let copiedTimer = null;
async function copyCaption() {
  const text = state.caption || buildShareCaption({ stats: dayRecord(), aiUsage: state.usage, perspectiveIndex: state.angle });
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) {
      await navigator.clipboard.writeText(text);
    } else {
      const field = el('textarea');
      field.value = text;
      Object.assign(field.style, { position: 'fixed', top: '0', left: '0', opacity: '0' });
      document.body.append(field);
      field.select();
      const ok = document.execCommand('copy');
      field.remove();
      if (!ok) return;
    }
  } catch {
    return;
  }
  const btn = $('copy');
  btn.textContent = '已复制 ✓';
  clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => (btn.textContent = '复制文案'), 1800);
}

function nextAngle() {
  state.angle += 1;
  localStorage.setItem(PAYOFF_IDX_KEY, String(state.angle));
  render(true);
}

function setDrawer(open) {
  $('drawer').hidden = !open;
  document.body.classList.toggle('drawer-open', open);
}

// ---- wiring -------------------------------------------------------------------------------

$('tb-theme').addEventListener('click', () => updateOpts({ theme: nextThemeMode(state.prefs.theme) }));
for (const seg of document.querySelectorAll('.segment [data-mode]'))
  seg.addEventListener('click', () => updateOpts({ theme: seg.dataset.mode }));
let opacityTimer = null;
$('opacity').addEventListener('input', (e) => {
  const value = Number(e.target.value);
  applyPrefs({ opacity: value });
  clearTimeout(opacityTimer);
  opacityTimer = setTimeout(() => updateOpts({ opacity: value }), 160);
});
$('opacity').addEventListener('change', (e) => {
  clearTimeout(opacityTimer);
  updateOpts({ opacity: Number(e.target.value) });
});
$('tb-size').addEventListener('click', () => updateOpts({ compact: !state.prefs.compact }));
$('sw-compact').addEventListener('change', (e) => updateOpts({ compact: e.target.checked }));
$('tb-pin').addEventListener('click', () => updateOpts({ alwaysOnTop: !state.prefs.always_on_top }));
$('sw-top').addEventListener('change', (e) => updateOpts({ alwaysOnTop: e.target.checked }));
$('sw-auto').addEventListener('change', (e) => updateOpts({ autoOpen: e.target.checked }));
for (const b of document.querySelectorAll('[data-snap]')) b.addEventListener('click', () => updateOpts({ snap: b.dataset.snap }));
$('tb-settings').addEventListener('click', () => setDrawer($('drawer').hidden));
$('drawer-done').addEventListener('click', () => setDrawer(false));
$('tb-close').addEventListener('click', () => shell.currentWindow().close().catch(() => {}));
$('tb-share').addEventListener('click', shareCard);
$('share').addEventListener('click', shareCard);
$('copy').addEventListener('click', copyCaption);
$('angle').addEventListener('click', nextAngle);
$('angle').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' || e.key === ' ') nextAngle();
});
const brand = $('brand');
brand.href = WEBSITE_PUBLIC_URL;
brand.addEventListener('click', (e) => {
  if (!shell.hasShell()) return;
  e.preventDefault();
  shell.invoke('open_external_url', { url: WEBSITE_PUBLIC_URL }).catch(() => {});
});
$('card').addEventListener('mousedown', (e) => {
  if (e.button !== 0 || !shell.hasShell()) return;
  if (e.target.closest('button, a, input, label, .drawer, .angle')) return;
  shell.invoke('start_drag').catch(() => {});
});
window.addEventListener('storage', (e) => {
  if (e.key === PAYOFF_IDX_KEY) {
    const n = Number(e.newValue);
    state.angle = Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
    render(true);
  } else if (e.key && e.key.startsWith(STATS_PREFIX)) {
    render(true);
  }
});
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  render(true);
  refreshTokens();
});

// ---- start --------------------------------------------------------------------------------

applyPrefs(state.prefs);
if (shell.hasShell()) {
  shell.invoke('get_zoma_widget_prefs').then((p) => {
    applyPrefs(p);
    render(true);
  }, () => {});
  const win = shell.currentWindow();
  win.theme().then((t) => {
    if (t === 'light' || t === 'dark') state.hint = t;
    applyAppearance();
  }, () => {});
  win.onThemeChanged((e) => {
    const t = e.payload?.theme;
    if (t === 'light' || t === 'dark') state.hint = t;
    applyAppearance();
  });
  reportMoves(win, (x, y) => updateOpts({ pos: [x, y] }));
  shell.listen('zoma-widget-prefs', (e) => {
    applyPrefs(e.payload);
    render(true);
  });
  refreshTokens();
}
onSystemThemeChange(() => applyAppearance());
render(true);
setInterval(() => {
  if (!document.hidden) render(false);
}, RENDER_MS);
setInterval(() => {
  if (!document.hidden) refreshTokens();
}, TOKENS_MS);

window.__NIMBALO_ZOMA_WIDGET_DEBUG = {
  setDemo(demo = {}) {
    state.demo = { stats: demo.stats || {}, usage: demo.usage || null };
    if (demo.prefs) applyPrefs(demo.prefs);
    render(true);
  },
  openDrawer: () => setDrawer(true),
  setSystemTheme(t) {
    state.hint = t === 'light' || t === 'dark' ? t : null;
    applyAppearance();
  },
  cyclePerspective: nextAngle,
};
