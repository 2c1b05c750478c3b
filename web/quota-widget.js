// The quota widget: the quota board of the native side as a desktop card. Everything drawn comes
// from the last board the native side replied; every change goes back through a command whose
// reply is the new board. Text from other tools' files (names, plans, e-mails, balances, notes,
// provider ids, error texts) is only ever set as text.
import * as shell from './shell.js';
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
const HOUR = 3600000;
const DAY = 24 * HOUR;

export const TEMPLATES = {
  codex: { provider: 'codex', name: 'Codex', plan: 'Pro · 5h/7d 窗', cycle: '5h', resetHours: 5, color: '#5f9c80', strengths: '快速迭代 / 终端工程', rc: false },
  antigravity: { provider: 'antigravity', name: 'Antigravity', plan: 'Google AI Pro', cycle: '5h', resetHours: 5, color: '#c99a4c', strengths: '全栈深度任务 / 长上下文', rc: false },
  claude: { provider: 'claude', name: 'Claude Code', plan: 'Max · 5h 窗口', cycle: '5h', resetHours: 5, color: '#c87158', strengths: '复杂重构 / 架构决策', rc: true },
  devin: { provider: 'devin', name: 'Devin', plan: '7天周期', cycle: 'weekly', resetHours: 168, color: '#5c87ad', strengths: '异步 PR / 远程重构', rc: false },
  workbuddy: { provider: 'workbuddy', name: 'WorkBuddy', plan: '积分套餐', cycle: 'monthly', resetHours: 360, color: '#7b8db8', strengths: '多端协同 / 积分池', rc: false },
  trae: { provider: 'trae', name: 'Trae CN', plan: 'Credits 月度积分', cycle: 'monthly', resetHours: 360, color: '#b97182', strengths: 'IDE 多文件协作', rc: false },
  doubao: { provider: 'doubao', name: '豆包', plan: '桌面端', cycle: 'daily', resetHours: 24, color: '#6b8ca8', strengths: '日常对话 / 长文档辅助', rc: false },
};
const COLOURS = [
  ['codex', '#5f9c80'], ['antigravity', '#c99a4c'], ['claude', '#c87158'], ['devin', '#5c87ad'], ['workbuddy', '#7b8db8'],
  ['trae', '#b97182'], ['doubao', '#6b8ca8'], ['cursor', '#917eb0'], ['copilot', '#6f8a8c'],
];
const LABELS = { codex: 'Codex', devin: 'Devin', workbuddy: 'WorkBuddy', trae: 'Trae', antigravity: 'Antigravity', claude: 'Claude', doubao: '豆包', cursor: 'Cursor' };

// ---- formats ------------------------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, '0');
export function formatCountdown(ms) {
  if (!(ms > 0)) return '已刷新';
  const s = Math.floor(ms / 1000);
  const d = Math.floor(s / 86400);
  if (d > 0) return `${d}天 ${Math.floor((s % 86400) / 3600)}小时`;
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor((s % 3600) / 60))}:${pad2(s % 60)}`;
}
export function formatTokens(n) {
  const v = Number(n);
  if (!(v > 0)) return '';
  if (v >= 1e6) return `${(v / 1e6).toFixed(2)}M`;
  if (v >= 1e3) return `${(v / 1e3).toFixed(1)}K`;
  return String(v);
}
export function formatUsd(n) {
  const v = Number(n);
  return v > 0.004 ? `$${v.toFixed(2)}` : '';
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v) => (typeof v === 'string' ? v : '');
const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);

function colourOf(item) {
  const key = str(item.provider) || str(item.id);
  for (const [id, c] of COLOURS) if (key === id) return c;
  for (const [id, c] of COLOURS) if (key.includes(id)) return c;
  return '#c99a4c';
}
const providerOf = (item) => str(item.provider) || 'custom';
const labelOf = (p) => LABELS[p] || p;

// ---- state --------------------------------------------------------------------------------

const state = {
  dashboard: null,
  skewMs: 0,
  activeFilter: 'all',
  isNewMode: false,
  currentThemeMode: 'auto',
  currentOpacity: 92,
  osThemeHint: null,
  editing: null, // the held item the editor was opened for
  quotaTouched: false,
  cardTouched: false,
};
const pageNow = () => Date.now() + state.skewMs;
const widget = () => (state.dashboard && state.dashboard.widget) || {};
let tickers = [];

// ---- small DOM helpers --------------------------------------------------------------------

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function button(cls, text, title, onClick) {
  const b = el('button', cls, text);
  b.type = 'button';
  if (title) b.title = title;
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    onClick(e);
  });
  return b;
}
const icon = (paths) => {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  for (const d of paths) {
    const p = document.createElementNS(ns, 'path');
    p.setAttribute('d', d);
    svg.append(p);
  }
  return svg;
};

// ---- appearance ---------------------------------------------------------------------------

function applyAppearance() {
  const mode = state.currentThemeMode;
  const resolved = resolveTheme(mode, state.osThemeHint);
  document.body.classList.toggle('resolved-light', resolved === 'light');
  document.body.classList.toggle('resolved-dark', resolved === 'dark');
  document.body.style.setProperty('--card-alpha', (state.currentOpacity / 100).toFixed(2));
  const b = $('btn-theme');
  b.querySelector('.ic-auto').toggleAttribute('hidden', mode !== 'auto');
  b.querySelector('.ic-light').toggleAttribute('hidden', mode !== 'light');
  b.querySelector('.ic-dark').toggleAttribute('hidden', mode !== 'dark');
  b.classList.toggle('active', mode !== 'auto');
  b.title = themeButtonTitle(mode, resolved);
  for (const s of document.querySelectorAll('.segment [data-mode]')) s.classList.toggle('on', s.dataset.mode === mode);
  $('opacity').value = String(state.currentOpacity);
  $('opacity-value').textContent = `${state.currentOpacity}%`;
}

function applyWidget(w) {
  state.currentThemeMode = normalizeTheme(w.theme);
  state.currentOpacity = normalizeOpacity(w.opacity ?? 92);
  applyAppearance();
}

function applyToggles(w) {
  document.body.classList.toggle('compact', !!w.compact);
  $('btn-compact').classList.toggle('active', !!w.compact);
  const layer = $('btn-layer');
  layer.classList.toggle('active', !!w.always_on_top);
  layer.title = w.always_on_top ? '当前：置顶悬浮（点击改贴桌面）' : '当前：贴桌面层级（点击置顶）';
  $('sw-auto').checked = !!w.auto_open;
  $('sw-top').checked = !!w.always_on_top;
  $('sw-compact').checked = !!w.compact;
}

// ---- rules --------------------------------------------------------------------------------

function cardOf(item) {
  const c = item.reset_card;
  return c && typeof c === 'object' && c.enabled ? c : null;
}
function hasUsableCard(item) {
  const c = cardOf(item);
  return !!c && num(c.count) > 0;
}
export function isExpiring(item, now) {
  const reset = num(item.reset_at_ms);
  if (reset > now && reset - now <= 3 * DAY && num(item.remaining_pct) > 10) return true;
  const exp = num(item.expiring_at_ms);
  if (exp > now && exp - now <= 7 * DAY) return true;
  const c = cardOf(item);
  const cexp = c ? num(c.expires_at_ms) : 0;
  return !!c && num(c.count) > 0 && cexp > now && cexp - now <= 7 * DAY;
}
const tone = (pct) => (pct <= 15 ? 'rose' : pct <= 35 ? 'amber' : 'normal');

function passes(item, filter, now) {
  if (filter === 'expiring') return isExpiring(item, now);
  if (filter === 'reset-card') return hasUsableCard(item);
  if (filter.startsWith('p:')) return providerOf(item) === filter.slice(2);
  return true;
}

// ---- drawing ------------------------------------------------------------------------------

function drawBoard(board) {
  if (!board || typeof board !== 'object') return;
  state.dashboard = board;
  const nowMs = num(board.now_ms);
  state.skewMs = nowMs > 0 ? nowMs - Date.now() : 0;
  const w = board.widget && typeof board.widget === 'object' ? board.widget : {};
  applyToggles(w);
  applyWidget(w);
  drawRecommendation(board.recommendation);
  drawTabs();
  drawList();
}

function drawRecommendation(r) {
  const rec = r && typeof r === 'object' ? r : {};
  const urgency = str(rec.urgency) || 'good';
  const panel = $('rec');
  panel.className = `rec ${['urgent', 'good', 'low'].includes(urgency) ? urgency : 'good'}`;
  const tag = urgency === 'urgent' ? '防浪费优先' : urgency === 'low' ? '待刷新' : '本地规划';
  const set = (id, text) => {
    $(id).textContent = text;
    $(id).title = text;
  };
  set('rec-tag', tag);
  set('rec-headline', str(rec.headline) || 'AI 额度规划');
  set('rec-reason', str(rec.reason));
  set('rec-tip', str(rec.secondary_tip));
  $('rec-tip').hidden = !str(rec.secondary_tip);
}

function showTip(text) {
  $('rec-tip').textContent = text;
  $('rec-tip').title = text;
  $('rec-tip').hidden = !text;
}

function drawTabs() {
  const items = list(state.dashboard?.items);
  const wrap = $('tabs-wrap');
  const row = $('tabs');
  const keep = row.scrollLeft;
  if (widget().compact || items.length <= 4) {
    wrap.hidden = true;
    state.activeFilter = 'all';
    row.replaceChildren();
    return;
  }
  const now = pageNow();
  const tabs = [['all', '全部', items.length]];
  const expiring = items.filter((it) => isExpiring(it, now)).length;
  if (expiring) tabs.push(['expiring', '快过期', expiring]);
  const cards = items.filter(hasUsableCard).length;
  if (cards) tabs.push(['reset-card', '有重置卡', cards]);
  const providers = [];
  for (const it of items) if (!providers.includes(providerOf(it))) providers.push(providerOf(it));
  for (const p of providers) tabs.push([`p:${p}`, labelOf(p), items.filter((it) => providerOf(it) === p).length]);
  if (!tabs.some(([key]) => key === state.activeFilter)) state.activeFilter = 'all';
  row.replaceChildren(
    ...tabs.map(([key, label, count]) => {
      const t = el('button', `tab${key === state.activeFilter ? ' on' : ''}`, `${label} ${count}`);
      t.type = 'button';
      t.setAttribute('role', 'tab');
      t.setAttribute('aria-selected', String(key === state.activeFilter));
      t.dataset.key = key;
      t.addEventListener('click', () => {
        if (Date.now() - lastTabDragEnd < 80) return;
        state.activeFilter = key;
        drawTabs();
        drawList();
        row.querySelector('.tab.on')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      });
      return t;
    }),
  );
  wrap.hidden = false;
  row.scrollLeft = keep;
  updateArrows();
}

function updateArrows() {
  const row = $('tabs');
  $('tabs-left').hidden = !(row.scrollLeft > 2);
  $('tabs-right').hidden = !(row.scrollWidth - row.clientWidth - row.scrollLeft > 2);
}

function drawList() {
  const items = list(state.dashboard?.items);
  const now = pageNow();
  const shown = widget().compact ? items.slice(0, 2) : items.filter((it) => passes(it, state.activeFilter, now));
  tickers = [];
  const box = $('list');
  if (!shown.length) {
    // The hint points only at controls on show: the 「全部」 tab, the add button (not in compact).
    let text = '该筛选下暂无账号，点「全部」查看或点左下角添加。';
    if (widget().compact) text = '暂无账号，切换到完整卡片后点左下角添加。';
    else if ($('tabs-wrap').hidden) text = '暂无账号，点左下角添加。';
    box.replaceChildren(el('div', 'empty', text));
    return;
  }
  box.replaceChildren(...shown.map(entry));
}

function resetFallback(item, known, stale) {
  if (stale) return '切回该账号自动刷新';
  if (providerOf(item) === 'antigravity' && !known) return '本地 5h 窗口 · 无远程探测';
  return str(item.window_label) || (known ? '窗口已重置' : '纯本地观测');
}

function entry(item) {
  const known = !!item.quota_known;
  const stale = !!item.stale;
  const pct = Math.min(100, Math.max(0, Math.round(num(item.remaining_pct))));
  const colour = colourOf(item);
  const now = pageNow();
  const reset = num(item.reset_at_ms);
  const left = reset - now;
  const node = el('div', 'entry');
  if (known && !stale && pct >= 15 && reset > now && left <= 6 * HOUR) node.classList.add('urgent');
  if (stale) node.classList.add('stale');

  // row 1
  const r1 = el('div', 'row r1');
  const dot = el('i', 'dot');
  dot.style.background = colour;
  const name = el('span', 'name', str(item.name));
  name.title = str(item.name);
  r1.append(dot, name);
  if (str(item.plan)) {
    const plan = el('span', 'plan', str(item.plan));
    plan.title = str(item.plan);
    r1.append(plan);
  }
  if (item.is_active) r1.append(el('span', 'pill active', '当前'));
  const right = el('span', 'r1-right');
  let badge;
  if (stale) {
    badge = el('span', 'badge stale', '待切号');
    badge.title = '此账号上次缓存周期已过期，切回该账号后自动更新';
  } else if (providerOf(item) === 'antigravity' && !known) {
    badge = el('span', 'badge guard', '防封保护');
    badge.title = str(item.note) || 'Google 反代风控严格，默认纯本地观测 Token';
  } else {
    const src = str(item.source);
    badge = el('span', 'badge', src === 'local-live' ? '实测' : src === 'manual' ? '校准' : '本地');
  }
  right.append(badge);
  if (known) {
    right.append(el('span', `pct tone-${stale ? 'muted' : tone(pct)}`, `${pct}%`));
  } else {
    const usd = num(item.used_today_usd);
    const today = formatTokens(item.used_today_tokens);
    right.append(el('span', 'metric', usd > 0.004 ? formatUsd(usd) : today ? `今日 ${today}` : '在线'));
  }
  r1.append(right);
  node.append(r1);

  // row 2
  if (str(item.account_label) || str(item.usage_detail) || num(item.extra_accounts_count) > 0) {
    const r2 = el('div', 'row r2');
    r2.append(icon(['M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8z', 'M4 21a8 8 0 0 1 16 0']));
    const acc = el('span', 'account', str(item.account_label) || '本地账号');
    acc.title = str(item.account_label);
    r2.append(acc);
    if (str(item.usage_detail)) {
      const d = el('span', 'detail', str(item.usage_detail));
      d.title = str(item.usage_detail);
      r2.append(d);
    }
    if (num(item.extra_accounts_count) > 0)
      r2.append(button('mini-btn', `+${num(item.extra_accounts_count)} 历史号`, '点击查看本机发现的其他账号', () => openEditor(null, 'add', providerOf(item))));
    node.append(r2);
  }

  // row 3
  if (known) {
    const r3 = el('div', 'row r3');
    const bar = el('div', 'bar');
    const fill = el('i', 'fill');
    fill.style.width = `${pct}%`;
    fill.style.background = stale ? 'rgba(124, 114, 103, 0.42)' : pct <= 15 ? '#c95d57' : pct <= 35 ? '#d49338' : colour;
    bar.append(fill);
    r3.append(bar);
    node.append(r3);
    const sw = item.secondary_window;
    if (sw && typeof sw === 'object') {
      const r3b = el('div', 'row r3b');
      const label = el('span', 'sw-label');
      const swPct = Math.min(100, Math.max(0, Math.round(num(sw.remaining_pct))));
      const swBar = el('div', 'bar thin');
      const swFill = el('i', 'fill');
      swFill.style.width = `${swPct}%`;
      swFill.style.background = swPct <= 15 ? '#c95d57' : swPct <= 35 ? '#d49338' : colour;
      swBar.append(swFill);
      const tick = () => {
        const n = pageNow();
        const r = num(sw.reset_at_ms);
        label.textContent = (str(sw.label) || '次窗口') + (r > n ? ` · 剩 ${formatCountdown(r - n)}` : '');
      };
      tick();
      tickers.push(tick);
      r3b.append(label, swBar, el('span', 'sw-pct', `${swPct}%`));
      node.append(r3b);
    }
  } else {
    const r3 = el('div', 'row r3 unknown');
    const win = formatTokens(item.used_window_tokens);
    const today = formatTokens(item.used_today_tokens);
    let text;
    if (win) text = `近 5h 消耗 ${win}${today && today !== win ? ` · 今日 ${today}` : ''}`;
    else if (today) text = `今日消耗 ${today}`;
    else text = providerOf(item) === 'antigravity' ? '防封纯本地统计 · 无近期 5h 消耗' : '未上报百分比 · 纯本地统计';
    const stat = el('span', 'stat', text);
    stat.title = str(item.note) || '官方未在本地落盘百分比，为防封号不走反代；点「设额度」可手动同步余量';
    r3.append(stat, button('mini-btn', '设额度', '手动填写该账号当前剩余百分比与重置时间', () => openEditor(item, 'calibrate')));
    node.append(r3);
  }

  // row 4
  const r4 = el('div', 'row r4');
  const clock = el('span', 'clock');
  const tickClock = () => {
    const n = pageNow();
    if (reset > n) {
      clock.textContent = `重置 ${formatCountdown(reset - n)}`;
      clock.classList.toggle('soon', reset - n <= 3 * HOUR);
    } else {
      clock.textContent = resetFallback(item, known, stale);
      clock.classList.remove('soon');
    }
  };
  tickClock();
  tickers.push(tickClock);
  r4.append(clock);
  const c = cardOf(item);
  if (c) {
    const chip = button('chip', '', '点击修改重置卡次数或过期时间', () => openEditor(item, 'reset-card'));
    const label = str(c.label) || '重置卡';
    const count = num(c.count);
    let use = null;
    const tickChip = () => {
      const n = pageNow();
      const cool = num(c.cooldown_until_ms);
      const exp = num(c.expires_at_ms);
      if (cool > n) chip.textContent = `冷却 ${formatCountdown(cool - n)}`;
      else if (count > 0 && exp > n) chip.textContent = `${label} ×${count} · ${formatCountdown(exp - n)} 过期`;
      else chip.textContent = `${label} ×${count}`;
      if (use) use.hidden = !(count > 0 && !(cool > n));
    };
    r4.append(chip);
    if (count > 0) {
      use = button('mini-btn use', '用卡', '', () => useCard(item));
      r4.append(use);
    }
    tickChip();
    tickers.push(tickChip);
  } else {
    r4.append(button('mini-btn add-card', '+ 重置卡', '记录该账号的重置卡次数与过期时间', () => openEditor(item, 'reset-card')));
  }
  if (str(item.expiring_hint)) {
    const hint = el('span', 'pill hint', str(item.expiring_hint));
    hint.title = str(item.expiring_hint);
    r4.append(hint);
  }
  const edit = button('edit', '', '编辑备注 / 校准额度 / 重置卡', () => openEditor(item, 'edit'));
  edit.setAttribute('aria-label', '编辑');
  edit.append(icon(['M4 20h4L19 9l-4-4L4 16z', 'M14 6l4 4']));
  r4.append(edit);
  node.append(r4);
  return node;
}

function tick() {
  for (const t of tickers) t();
}

// ---- commands -----------------------------------------------------------------------------

async function boardCommand(cmd, args) {
  const reply = await shell.invoke(cmd, { ...args, sinceMs: localMidnightMs() });
  drawBoard(reply);
  return reply;
}

// A board that cannot be read (a store that does not parse, say) is told, never left on the
// scanning headline: before any board the headline shows the error (its cause below it), after
// one the tip line does.
function showBoardError(err) {
  const text = shell.errorText(err);
  if (state.dashboard) {
    showTip(text);
    return;
  }
  const cut = text.indexOf(': ');
  $('rec-headline').textContent = cut > 0 ? text.slice(0, cut) : text;
  $('rec-headline').title = text;
  $('rec-reason').textContent = cut > 0 ? text.slice(cut + 2) : '';
}

function fetchBoard() {
  if (!shell.hasShell()) return Promise.resolve();
  return boardCommand('get_ai_quotas', {}).catch(showBoardError);
}

async function setOption(field) {
  if (!shell.hasShell()) {
    if (state.dashboard) {
      const w = { ...widget() };
      const keys = { alwaysOnTop: 'always_on_top', autoOpen: 'auto_open', compact: 'compact', theme: 'theme', opacity: 'opacity' };
      for (const [k, v] of Object.entries(field)) if (keys[k]) w[keys[k]] = k === 'theme' ? normalizeTheme(v) : v;
      state.dashboard.widget = w;
      redrawWidget(field);
    }
    return;
  }
  try {
    const prefs = await shell.invoke('set_quota_widget_options', field);
    if (state.dashboard && prefs && typeof prefs === 'object') {
      state.dashboard.widget = prefs;
      redrawWidget(field);
    }
  } catch {
    // nothing changes
  }
}

function redrawWidget(field) {
  const w = widget();
  applyWidget(w);
  if ('theme' in field || 'opacity' in field) return;
  applyToggles(w);
  drawTabs();
  drawList();
}

async function useCard(item) {
  if (!shell.hasShell()) return;
  try {
    await boardCommand('use_ai_reset_card', { id: str(item.id) });
  } catch (err) {
    showTip(shell.errorText(err));
  }
}

// ---- drawers ------------------------------------------------------------------------------

function openGuide(open = true) {
  if (open) closeEditor();
  $('guide').hidden = !open;
  document.body.classList.toggle('drawer-open', open || !$('editor').hidden);
}

function closeEditor() {
  $('editor').hidden = true;
  state.editing = null;
  document.body.classList.toggle('drawer-open', !$('guide').hidden);
}

const localInput = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
};

function showSections() {
  $('quota-body').hidden = !$('f-quota').checked;
  $('card-body').hidden = !$('f-card').checked;
}

export function openEditor(item, mode = item ? 'edit' : 'add', focusProvider = null) {
  openGuide(false);
  const it = item && typeof item === 'object' ? item : null;
  state.isNewMode = !it;
  state.editing = it;
  state.quotaTouched = false;
  state.cardTouched = false;
  const name = it ? str(it.name) : '';
  $('ed-title').textContent =
    mode === 'reset-card' && it ? `重置卡 · ${name}` : mode === 'calibrate' && it ? `设额度 · ${name}` : it ? `编辑 · ${name}` : '添加账号 / 本机发现';
  const tpl = !it && focusProvider ? TEMPLATES[focusProvider] : null;
  $('f-id').value = it ? str(it.id) : '';
  $('f-provider').value = it ? str(it.provider) || focusProvider || 'custom' : focusProvider || 'custom';
  $('f-name').value = it ? name : tpl ? tpl.name : '';
  $('f-account').value = it ? str(it.account_label) : '';
  $('f-plan').value = it ? str(it.plan) : tpl ? tpl.plan : '';
  $('f-strengths').value = it ? str(it.strengths) : tpl ? tpl.strengths : '';
  const now = pageNow();
  $('f-quota').checked = mode === 'calibrate' || !it ? true : !!it.quota_known;
  $('f-pct').value = String(it && it.quota_known ? Math.round(num(it.remaining_pct)) : 80);
  $('f-cycle').value = (it && str(it.cycle)) || '5h';
  if (!$('f-cycle').value) $('f-cycle').value = '5h';
  const reset = it ? num(it.reset_at_ms) : 0;
  $('f-hours').value = (reset > now ? Math.max(0.5, (reset - now) / HOUR) : 5).toFixed(1);
  $('ed-hide').hidden = !it;
  const c = it ? cardOf(it) : null;
  $('f-card').checked = mode === 'reset-card' || !!c;
  $('f-card-label').value = (c && str(c.label)) || '额度重置卡';
  $('f-card-count').value = String(c ? num(c.count) : 1);
  const exp = c ? num(c.expires_at_ms) : 0;
  $('f-card-expiry').value = localInput(exp > now ? exp : now + 18 * HOUR);
  $('f-card-cooldown').value = String(c ? num(c.cooldown_hours) : 120);

  const extras = list(state.dashboard?.discovered_extras);
  const box = $('extras');
  box.hidden = !(state.isNewMode && extras.length);
  if (!box.hidden) {
    const ordered = focusProvider
      ? [...extras.filter((x) => providerOf(x) === focusProvider), ...extras.filter((x) => providerOf(x) !== focusProvider)]
      : extras;
    $('extras-list').replaceChildren(
      ...ordered.map((x) => {
        let text = `+ ${str(x.name)}`;
        if (str(x.account_label)) text += ` (${str(x.account_label)})`;
        if (x.quota_known) text += ` · ${Math.round(num(x.remaining_pct))}%`;
        return button('extra', text, str(x.usage_detail) || str(x.note) || '点选加入主面板', () => adoptExtra(x));
      }),
    );
  }
  showSections();
  $('editor').hidden = false;
  document.body.classList.add('drawer-open');
  if (mode === 'reset-card') {
    $('f-card').scrollIntoView({ block: 'nearest' });
    $('f-card-count').focus();
  } else if (mode === 'calibrate') {
    $('f-quota').scrollIntoView({ block: 'nearest' });
    $('f-pct').focus();
  }
}

function applyHeld(item, remove = false) {
  const d = state.dashboard || { items: [], discovered_extras: [], recommendation: {}, widget: {} };
  const items = list(d.items).filter((x) => str(x.id) !== str(item.id));
  if (!remove) {
    const at = list(d.items).findIndex((x) => str(x.id) === str(item.id));
    if (at >= 0) items.splice(at, 0, item);
    else items.push(item);
  }
  drawBoard({ ...d, items });
}

async function sendItem(cmd, args, heldChange) {
  try {
    if (shell.hasShell()) await boardCommand(cmd, args);
    else heldChange();
  } catch {
    // the page stays as it was
  }
  closeEditor();
}

function adoptExtra(x) {
  sendItem('save_ai_quota_item', { item: x }, () => applyHeld(x));
}

// The item the editor saves. Quota figures and the reset card of an existing item are kept as
// they are unless the user changed that part of the form, so that editing a name or a plan
// never rewrites measured figures.
export function buildItem() {
  const now = pageNow();
  const clock = Date.now();
  const id = $('f-id').value;
  const existing = list(state.dashboard?.items).find((x) => str(x.id) === id && id) || null;
  const p = ($('f-provider').value || (existing && str(existing.provider)) || 'custom').toLowerCase();
  const keepQuota = existing && !state.quotaTouched && $('f-quota').checked === !!existing.quota_known;
  const quotaOn = $('f-quota').checked;
  const ex = (k, d) => (existing && existing[k] !== undefined && existing[k] !== null ? existing[k] : d);
  let pct = Number($('f-pct').value);
  if (!Number.isFinite(pct)) pct = 0;
  let hours = Number($('f-hours').value);
  if (!Number.isFinite(hours) || $('f-hours').value === '') hours = 5;
  hours = Math.max(0.1, hours);
  const cycle = $('f-cycle').value;

  let resetCard = null;
  const oldCard = existing ? existing.reset_card : null;
  if ($('f-card').checked) {
    if (existing && !state.cardTouched && oldCard && oldCard.enabled) {
      resetCard = oldCard;
    } else {
      const entered = new Date($('f-card-expiry').value).getTime();
      resetCard = {
        enabled: true,
        label: $('f-card-label').value.trim() || '额度重置卡',
        count: Math.max(0, Math.round(Number($('f-card-count').value) || 0)),
        expires_at_ms: Number.isFinite(entered) && entered > now ? entered : Math.round(now + 18 * HOUR),
        cooldown_until_ms: oldCard && oldCard.cooldown_until_ms != null ? oldCard.cooldown_until_ms : null,
        cooldown_hours: Math.max(0, Math.round(Number($('f-card-cooldown').value) || 0)),
      };
    }
  }
  const quota = keepQuota
    ? {
        remaining_pct: ex('remaining_pct', 0),
        quota_known: !!existing.quota_known,
        cycle: ex('cycle', cycle),
        window_label: ex('window_label', ''),
        reset_at_ms: ex('reset_at_ms', 0),
        auto_reset: !!existing.auto_reset,
        source: ex('source', 'manual'),
      }
    : {
        remaining_pct: quotaOn ? Math.min(100, Math.max(0, pct)) : 0,
        quota_known: quotaOn,
        cycle,
        window_label: quotaOn ? `${cycle} 窗` : ex('window_label', '纯本地观测'),
        reset_at_ms: quotaOn ? Math.round(now + hours * HOUR) : ex('reset_at_ms', 0),
        auto_reset: quotaOn,
        source: quotaOn ? 'manual' : ex('source', 'manual'),
      };
  return {
    id: id || `${p}::${clock}`,
    provider: p,
    account_id: ex('account_id', null) ?? ($('f-account').value.trim() || String(clock)),
    account_label: $('f-account').value.trim(),
    is_active: !!ex('is_active', false),
    name: $('f-name').value.trim(),
    plan: $('f-plan').value.trim() || '订阅账号',
    color: ex('color', (TEMPLATES[p] && TEMPLATES[p].color) || '#38bdf8'),
    remaining_pct: quota.remaining_pct,
    quota_known: quota.quota_known,
    cycle: quota.cycle,
    window_label: quota.window_label,
    reset_at_ms: quota.reset_at_ms,
    auto_reset: quota.auto_reset,
    secondary_window: ex('secondary_window', null),
    reset_card: resetCard,
    strengths: $('f-strengths').value.trim(),
    source: quota.source,
    used_today_tokens: ex('used_today_tokens', 0),
    used_window_tokens: ex('used_window_tokens', 0),
    used_today_usd: ex('used_today_usd', 0),
    extra_accounts_count: ex('extra_accounts_count', 0),
    last_seen_ms: Math.round(now),
    usage_detail: ex('usage_detail', ''),
    expiring_hint: ex('expiring_hint', ''),
    expiring_at_ms: ex('expiring_at_ms', 0),
    data_origin: 'manual',
    stale: false,
    note: ex('note', ''),
  };
}

function applyTemplate(key) {
  const t = TEMPLATES[key];
  $('f-provider').value = t.provider;
  $('f-name').value = t.name;
  $('f-plan').value = t.plan;
  $('f-cycle').value = t.cycle;
  $('f-hours').value = t.resetHours.toFixed(1);
  $('f-strengths').value = t.strengths;
  $('f-card').checked = t.rc;
  if (state.isNewMode) $('f-id').value = '';
  if (t.rc && !$('f-card-expiry').value) $('f-card-expiry').value = localInput(pageNow() + 18 * HOUR);
  state.quotaTouched = true;
  state.cardTouched = true;
  showSections();
}

// ---- wiring -------------------------------------------------------------------------------

$('btn-theme').addEventListener('click', () => {
  state.currentThemeMode = nextThemeMode(state.currentThemeMode);
  applyAppearance();
  setOption({ theme: state.currentThemeMode });
});
for (const s of document.querySelectorAll('.segment [data-mode]'))
  s.addEventListener('click', () => {
    state.currentThemeMode = s.dataset.mode;
    applyAppearance();
    setOption({ theme: s.dataset.mode });
  });
let opacityTimer = null;
$('opacity').addEventListener('input', (e) => {
  state.currentOpacity = normalizeOpacity(Number(e.target.value));
  applyAppearance();
  clearTimeout(opacityTimer);
  opacityTimer = setTimeout(() => setOption({ opacity: state.currentOpacity }), 160);
});
$('opacity').addEventListener('change', () => {
  clearTimeout(opacityTimer);
  setOption({ opacity: state.currentOpacity });
});
$('btn-guide').addEventListener('click', () => openGuide($('guide').hidden));
$('guide-done').addEventListener('click', () => openGuide(false));
$('btn-compact').addEventListener('click', () => setOption({ compact: !widget().compact }));
$('btn-layer').addEventListener('click', () => setOption({ alwaysOnTop: !widget().always_on_top }));
$('btn-refresh').addEventListener('click', fetchBoard);
$('btn-close').addEventListener('click', () => shell.currentWindow().close().catch(() => {}));
$('sw-auto').addEventListener('change', (e) => setOption({ autoOpen: e.target.checked }));
$('sw-top').addEventListener('change', (e) => setOption({ alwaysOnTop: e.target.checked }));
$('sw-compact').addEventListener('change', (e) => setOption({ compact: e.target.checked }));
for (const b of document.querySelectorAll('[data-snap]')) b.addEventListener('click', () => setOption({ snap: b.dataset.snap }));
$('add').addEventListener('click', () => openEditor(null, 'add'));
$('ed-cancel').addEventListener('click', closeEditor);
$('ed-hide').addEventListener('click', () => {
  const id = $('f-id').value;
  if (!id) return;
  sendItem('delete_ai_quota_item', { id }, () => applyHeld({ id }, true));
});
// The form is refused while the name is empty or a number is out of its range; a reset-hours
// value between the arrows' half-hour steps is fine.
function refusedField() {
  for (const f of $('editor').querySelectorAll('input, select')) {
    if (!f.willValidate || f.closest('[hidden]')) continue;
    const v = f.validity;
    if (v.valueMissing || v.rangeUnderflow || v.rangeOverflow || v.badInput || v.typeMismatch) return f;
  }
  return null;
}

$('editor').addEventListener('submit', (e) => {
  e.preventDefault();
  const refused = refusedField();
  if (refused) {
    refused.reportValidity();
    return;
  }
  const item = buildItem();
  sendItem('save_ai_quota_item', { item }, () => applyHeld(item));
});
for (const id of ['f-pct', 'f-cycle', 'f-hours', 'f-quota']) $(id).addEventListener('input', () => (state.quotaTouched = true));
for (const id of ['f-card-label', 'f-card-count', 'f-card-expiry', 'f-card-cooldown', 'f-card'])
  $(id).addEventListener('input', () => (state.cardTouched = true));
$('f-quota').addEventListener('change', showSections);
$('f-card').addEventListener('change', showSections);
for (const b of document.querySelectorAll('[data-tpl]')) b.addEventListener('click', () => applyTemplate(b.dataset.tpl));
for (const b of document.querySelectorAll('[data-pct]'))
  b.addEventListener('click', () => {
    $('f-pct').value = b.dataset.pct;
    state.quotaTouched = true;
  });
for (const b of document.querySelectorAll('[data-exp]'))
  b.addEventListener('click', () => {
    $('f-card-expiry').value = localInput(pageNow() + Number(b.dataset.exp) * HOUR);
    state.cardTouched = true;
  });
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  if (!$('editor').hidden) closeEditor();
  else if (!$('guide').hidden) openGuide(false);
});
$('head').addEventListener('mousedown', (e) => {
  if (e.button !== 0 || !shell.hasShell()) return;
  if (e.target.closest('button, input, select, textarea, a')) return;
  shell.invoke('start_drag').catch(() => {});
});

// tabs: wheel and drag scroll sideways, arrows step by 65 % of the row
let lastTabDragEnd = 0;
const tabsRow = $('tabs');
tabsRow.addEventListener('scroll', updateArrows);
tabsRow.addEventListener(
  'wheel',
  (e) => {
    if (tabsRow.scrollWidth <= tabsRow.clientWidth || !e.deltaY) return;
    e.preventDefault();
    const unit = e.deltaMode === 1 ? 24 : e.deltaMode === 2 ? tabsRow.clientWidth : 1;
    tabsRow.scrollLeft += e.deltaY * unit;
  },
  { passive: false },
);
tabsRow.addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  const startX = e.clientX;
  const startLeft = tabsRow.scrollLeft;
  let dragging = false;
  const move = (m) => {
    if (!dragging && Math.abs(m.clientX - startX) > 4) dragging = true;
    if (dragging) tabsRow.scrollLeft = startLeft - (m.clientX - startX);
  };
  const up = () => {
    if (dragging) lastTabDragEnd = Date.now();
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
});
const stepTabs = (dir) => tabsRow.scrollBy({ left: dir * Math.max(120, tabsRow.clientWidth * 0.65), behavior: 'smooth' });
$('tabs-left').addEventListener('click', () => stepTabs(-1));
$('tabs-right').addEventListener('click', () => stepTabs(1));

// ---- start --------------------------------------------------------------------------------

function applyMode(mode, fromEvent) {
  if (mode === 'guide') openGuide(true);
  else if (mode === 'add') openEditor(null, 'add');
  else if (fromEvent) openGuide(false);
}

state.currentThemeMode = 'auto';
state.currentOpacity = 92;
applyAppearance();
applyMode(new URLSearchParams(location.search).get('mode') || '', false);
onSystemThemeChange(() => applyAppearance());
setInterval(() => {
  if (!document.hidden) tick();
}, 1000);
document.addEventListener('visibilitychange', () => {
  if (!document.hidden) tick();
});
if (shell.hasShell()) {
  const win = shell.currentWindow();
  win.theme().then((t) => {
    if (t === 'light' || t === 'dark') state.osThemeHint = t;
    applyAppearance();
  }, () => {});
  win.onThemeChanged((e) => {
    const t = e.payload?.theme;
    if (t === 'light' || t === 'dark') state.osThemeHint = t;
    applyAppearance();
  });
  reportMoves(win, (x, y) => setOption({ pos: [x, y] }));
  shell.listen('quota-widget-mode', (e) => {
    applyMode(typeof e.payload === 'string' ? e.payload : '', true);
    fetchBoard();
  });
  fetchBoard();
}

window.__NIMBALO_WIDGET_DEBUG = {
  setDashboard: drawBoard,
  openGuide: () => openGuide(true),
  openEditor: (item, mode, provider) => openEditor(item ?? null, mode, provider ?? null),
  setCompact: (on) => setOption({ compact: !!on }),
  setTheme: (t) => {
    state.currentThemeMode = normalizeTheme(t);
    applyAppearance();
    setOption({ theme: state.currentThemeMode });
  },
  setOpacity: (v) => {
    state.currentOpacity = normalizeOpacity(v);
    applyAppearance();
    setOption({ opacity: state.currentOpacity });
  },
  setSystemTheme: (t) => {
    state.osThemeHint = t === 'light' || t === 'dark' ? t : null;
    applyAppearance();
  },
};
