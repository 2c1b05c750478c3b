// The control centre: shows the pet's state as the pet window last reported it and turns every
// click into an action record for the pet window. Besides its own panels it changes only a few
// optimistic marks, the import panel and the launch-at-login switch, and it keeps its window as
// tall as its content. Outside text (tool names and details, pet and theme names, update texts)
// is only ever set as text.
import { hasShell, invoke, listen, currentWindow } from './shell.js';
import { AI_TOOLS_CATALOG, getAiToolColor } from './ai-tools.js';
import { applyAutostartDOM, createAutostartController, resolveAutostartLocale } from './autostart-ui.js';
import { decodePetInput } from './pet/pet-blueprint.js';
import { IMPORT_FILE_NAME, readImportFile } from './pet-import.js';
import { applySkinPickerDOM } from './skin-picker.js';

const DEFAULT_IMPORT_HINT = '粘贴工坊链接 (#pet=zq1...)、微信分享文案或 JSON：';
const EMPTY_IMPORT_HINT = '请先粘贴工坊链接、分享文案或 JSON，或点右侧「读剪贴板 / 选文件」';
const UNRECOGNISED_IMPORT_HINT = '未识别到有效的 Nimbalo 角色链接 (#pet=zq1...) 或 JSON，请重新复制';
const EMPTY_CLIPBOARD_HINT = '剪贴板为空，请先去工坊点「复制链接」再回来点我哦';
const DEFAULT_APP_VERSION = '1.6.11';
const ATTENTION_COLOR = '#df8446';
const ENCOURAGE_MODES = ['gentle', 'ai_only', 'off'];
const FOCUS_REFRESH_MS = 400;

const KEEP_OPEN_ACTS = new Set([
  'size-down',
  'size-up',
  'size-reset',
  'toggle-more',
  'toggle-skins',
  'toggle-import',
  'import-submit',
  'import-clip',
  'perm',
  'custom-pet-del',
  'encourage-mode',
  'encourage-break',
  'autostart',
]);

const $ = (id) => document.getElementById(id);
const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v) => typeof v === 'string' && v.trim() !== '';

const shellOn = hasShell();
const menu = $('menu');
const picker = $('skin-picker');
const importPanel = $('workshop-import-panel');
const importText = $('ws-imp-text');
const importHint = $('ws-imp-hint');

// Page state, reset only by a reload.
let moreOpen = false;
let skinsOpen = false;
let importOpen = false;
let aiToolsOpen = false;
let lastState = null;
let themeHint = null;
let lastFocusRefresh = -Infinity;

const ignore = () => {};
const dispatch = (payload) => invoke('dispatch_pet_menu_action', { payload }).catch(ignore);
const closeMenu = () => invoke('close_pet_menu').catch(ignore);

// ---- window height ----

let heightQueued = false;
function syncMenuHeight() {
  if (!shellOn || heightQueued) return;
  heightQueued = true;
  requestAnimationFrame(() => {
    heightQueued = false;
    // 34 px of body padding, 2 px of menu border, 2 px to spare
    const content = Math.max(menu.scrollHeight || 420, menu.offsetHeight || 0);
    invoke('resize_pet_menu', { height: Math.ceil(content + 38) }).catch(ignore);
  });
}

// ---- launch at login ----

const autostartLocale = resolveAutostartLocale();
const autostart = createAutostartController({
  invoke,
  isDesktop: shellOn,
  locale: autostartLocale,
  onChange: (state) => {
    drawAutostart(state);
    syncMenuHeight();
  },
});

function drawAutostart(state) {
  applyAutostartDOM({
    btnEl: $('menu-autostart'),
    labelEl: $('autostart-label'),
    noticeEl: $('autostart-notice'),
    state,
    locale: autostartLocale,
  });
}

// ---- theme ----

const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');
function applyTheme() {
  const dark = themeHint ? themeHint === 'dark' : darkQuery.matches;
  document.body.classList.toggle('resolved-dark', dark);
  document.body.classList.toggle('resolved-light', !dark);
}
function setThemeHint(theme) {
  if (theme !== 'light' && theme !== 'dark') return;
  themeHint = theme;
  applyTheme();
}

// ---- snapshot ----

const catalogueTools = () =>
  AI_TOOLS_CATALOG.map((t) => ({ ...t, installed: false, enabled: true, state: 'idle' }));

const toolsOf = (s) => (Array.isArray(s.aiTools) ? s.aiTools.filter(isRecord) : catalogueTools());
const togglesOf = (s) => (isRecord(s.toggles) ? s.toggles : {});

function encourageOf(s) {
  const enc = isRecord(s.encourage) ? s.encourage : {};
  return {
    mode: ENCOURAGE_MODES.includes(enc.mode) ? enc.mode : 'gentle',
    breakReminder:
      typeof enc.breakReminder === 'boolean' ? enc.breakReminder : togglesOf(s).breakReminder !== false,
  };
}

function drawSkins() {
  const s = lastState || {};
  applySkinPickerDOM({
    pickerEl: picker,
    activeSkin: typeof s.skin === 'string' ? s.skin : '',
    customPets: Array.isArray(s.customPets) ? s.customPets : [],
    activeCustomPetId: typeof s.activeCustomPetId === 'string' ? s.activeCustomPetId : '',
    expanded: skinsOpen,
  });
}

function setMore(open) {
  moreOpen = open;
  $('menu-more').hidden = !open;
  $('menu-more-toggle').setAttribute('aria-expanded', String(open));
}

function setAiToolsGrid(open) {
  aiToolsOpen = open;
  $('ai-tools-grid').hidden = !open || $('ai-menu-list').hidden;
  $('ai-tools-toggle').setAttribute('aria-expanded', String(open));
}

function setImportHint(text, isErr = false) {
  importHint.textContent = nonBlank(text) ? text : DEFAULT_IMPORT_HINT;
  importHint.classList.toggle('is-err', !!isErr && nonBlank(text));
}

function setImportPanel(open) {
  importOpen = open;
  importPanel.hidden = !open;
  $('ws-import-toggle').setAttribute('aria-expanded', String(open));
  if (open) requestAnimationFrame(() => importText.focus());
  else setImportHint('');
}

function updateButtonLabel(info) {
  if (info.installing === true) {
    if (info.phase === 'opened') return '安装镜像已打开…';
    if (info.phase === 'restarting') return '安装完成，正在重启…';
    if (info.phase === 'installing') return '正在自动安装更新…';
    return Number.isFinite(info.percent) ? `正在下载更新 ${Math.round(info.percent)}%…` : '正在下载更新…';
  }
  if (info.checking === true) return '正在检查更新…';
  if (info.available === true && nonBlank(info.version)) return `升级到 v${info.version.trim()}`;
  if (nonBlank(info.message)) return info.message.trim();
  return '检查更新';
}

function aiDot(color) {
  const dot = document.createElement('i');
  dot.className = 'ai-dot';
  dot.style.background = color;
  return dot;
}

function activeItemButton(item) {
  const id = typeof item.id === 'string' ? item.id : '';
  const name = typeof item.name === 'string' ? item.name : id;
  const detail = typeof item.detail === 'string' ? item.detail : '';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'ai-active-item';
  button.dataset.act = 'ai-focus';
  button.dataset.aiId = id;
  button.title = detail ? `${name} · ${detail}` : name;
  const label = document.createElement('span');
  label.className = 'ai-name';
  label.textContent = name;
  const info = document.createElement('span');
  info.className = 'ai-detail';
  info.textContent = detail;
  button.append(aiDot(item.state === 'attention' ? ATTENTION_COLOR : getAiToolColor(id)), label, info);
  return button;
}

function toolChip(tool) {
  const id = typeof tool.id === 'string' ? tool.id : '';
  const name = typeof tool.name === 'string' ? tool.name : id;
  const enabled = tool.enabled !== false;
  const installed = tool.installed === true;
  const chip = document.createElement('button');
  chip.type = 'button';
  chip.className = 'ai-tool-chip';
  chip.classList.toggle('on', enabled);
  chip.classList.toggle('is-installed', installed);
  chip.dataset.act = 'ai-tool-toggle';
  chip.dataset.aiId = id;
  chip.setAttribute('role', 'menuitemcheckbox');
  chip.setAttribute('aria-checked', String(enabled));
  chip.title = `${name}（${installed ? '本机已检测到' : '未检测到'} · 点击${enabled ? '关闭' : '开启'}监控）`;
  const color = nonBlank(tool.color) ? tool.color : getAiToolColor(id);
  const label = document.createElement('span');
  label.textContent = nonBlank(tool.shortName) ? tool.shortName : name;
  chip.append(aiDot(enabled ? color : 'currentColor'), label);
  return chip;
}

function drawAi(s) {
  const count = Number.isFinite(s.aiCount) ? s.aiCount : 0;
  const badge = $('ai-menu-count');
  badge.hidden = count <= 0;
  badge.textContent = String(count);
  badge.classList.toggle('working', s.aiWorkingOnly === true);
  if (typeof s.menuAiToolsOpen === 'boolean') aiToolsOpen = s.menuAiToolsOpen;

  const list = $('ai-menu-list');
  const active = $('ai-active-list');
  const grid = $('ai-tools-grid');
  if (togglesOf(s).ai === false) {
    list.hidden = true;
    active.hidden = true;
    active.replaceChildren();
    grid.hidden = true;
    return;
  }
  list.hidden = false;
  const items = Array.isArray(s.aiItems) ? s.aiItems.filter(isRecord) : [];
  active.hidden = items.length === 0;
  active.replaceChildren(...items.map(activeItemButton));

  const tools = toolsOf(s);
  const enabled = tools.filter((t) => t.enabled !== false).length;
  const installed = tools.filter((t) => t.installed === true).length;
  $('ai-tools-summary').textContent = `监控子项 · ${enabled}/${tools.length}`;
  $('ai-tools-hint').textContent = installed ? `已检 ${installed} 款` : '单独开关';
  grid.replaceChildren(...tools.map(toolChip));
  setAiToolsGrid(aiToolsOpen);
}

function applyState(s) {
  if (!isRecord(s)) return;
  lastState = s;
  const info = isRecord(s.updateInfo) ? s.updateInfo : {};
  const available = info.available === true;

  const pill = $('app-version');
  pill.textContent = `v${nonBlank(s.appVersion) ? s.appVersion.trim() : DEFAULT_APP_VERSION}`;
  pill.classList.toggle('has-update', available);
  pill.title =
    available && nonBlank(info.version) ? `发现新版本 v${info.version.trim()}，点击立即升级` : '点击检查版本更新';

  if (typeof s.menuSkinsOpen === 'boolean') skinsOpen = s.menuSkinsOpen;
  drawSkins();

  const scale = Number.isFinite(s.scale) ? s.scale : 1;
  $('scale-value').textContent = `${Math.round(scale * 100)}%`;
  $('size-down').disabled = s.canSizeDown === false;
  $('size-up').disabled = s.canSizeUp === false;

  const toggles = togglesOf(s);
  for (const el of menu.querySelectorAll('[data-toggle]')) {
    const key = el.dataset.toggle;
    const on = key === 'ai' ? toggles.ai !== false : toggles[key] === true;
    el.classList.toggle('on', on);
    el.setAttribute('aria-checked', String(on));
  }

  const enc = encourageOf(s);
  for (const el of menu.querySelectorAll('[data-encourage-mode]')) {
    const on = el.dataset.encourageMode === enc.mode;
    el.classList.toggle('active', on);
    el.setAttribute('aria-checked', String(on));
  }
  const breakBtn = $('encourage-break-btn');
  breakBtn.classList.toggle('on', enc.breakReminder);
  breakBtn.setAttribute('aria-checked', String(enc.breakReminder));
  breakBtn.classList.toggle('is-muted', enc.mode !== 'gentle');
  breakBtn.title =
    enc.mode === 'gentle' ? '连续专注满 50 分钟后在停顿间隙温柔提醒喝水休息' : '需先将暖心鼓励设为「温柔开启」才会生效';

  const theme = typeof s.customThemeName === 'string' ? s.customThemeName.trim() : '';
  $('menu-theme-reset').hidden = !theme;
  $('theme-label').textContent = theme ? `主题：${theme}` : '导入角色 / 主题文件';
  $('theme-kbd').textContent = theme ? '已应用' : 'JSON';

  if (typeof s.menuMoreOpen === 'boolean') setMore(s.menuMoreOpen);

  if (typeof s.menuImportOpen === 'boolean') setImportPanel(s.menuImportOpen);
  if (nonBlank(s.menuImportHint)) setImportHint(s.menuImportHint, s.menuImportHintErr === true);
  else if (!importOpen) setImportHint('');

  drawAi(s);

  const update = $('menu-update');
  const label = updateButtonLabel(info);
  update.classList.toggle('update-ready', available);
  $('update-badge').hidden = !available;
  $('update-label').textContent = label;
  update.title = label;

  $('menu-perm').hidden = s.permission === true;
  syncMenuHeight();
}

// ---- import ----

function importError(text) {
  setImportHint(text, true);
  importText.focus();
  syncMenuHeight();
}

function recognised(text) {
  try {
    return !!decodePetInput(text);
  } catch {
    return false;
  }
}

function submitImportText(raw) {
  const text = String(raw ?? '').trim();
  if (!text) return importError(EMPTY_IMPORT_HINT);
  if (!recognised(text)) return importError(UNRECOGNISED_IMPORT_HINT);
  importText.value = '';
  setImportPanel(false);
  dispatch({ act: 'workshop-import-text', text });
  closeMenu();
}

async function importFromClipboard() {
  let text = '';
  if (shellOn) text = await invoke('read_clipboard_text').then((v) => (typeof v === 'string' ? v : ''), () => '');
  if (!text.trim() && navigator.clipboard?.readText)
    text = await navigator.clipboard.readText().then((v) => (typeof v === 'string' ? v : ''), () => '');
  if (!text.trim()) return importError(EMPTY_CLIPBOARD_HINT);
  importText.value = text.trim();
  submitImportText(text);
}

async function importDroppedFile(file) {
  if (!file || !IMPORT_FILE_NAME.test(file.name)) return;
  const read = await readImportFile(file);
  if (!read.ok) {
    setImportPanel(true);
    setImportHint(read.text, true);
    return;
  }
  if (!read.text) return;
  dispatch({ act: 'workshop-import-text', text: read.text, fileName: file.name });
  closeMenu();
}

// ---- acts ----

function toggleAiTool(id) {
  const base = lastState || {};
  const tools = toolsOf(base).map((t) => (t.id === id ? { ...t, enabled: t.enabled === false } : t));
  const enabled = tools.find((t) => t.id === id)?.enabled !== false;
  const items = (Array.isArray(base.aiItems) ? base.aiItems : []).filter((it) => enabled || it?.id !== id);
  applyState({ ...base, aiTools: tools, aiItems: items, aiCount: items.length, menuAiToolsOpen: aiToolsOpen });
}

function handleAct(el) {
  const act = el.dataset.act;
  switch (act) {
    case 'toggle-skins':
      skinsOpen = !skinsOpen;
      drawSkins();
      syncMenuHeight();
      dispatch({ act, open: skinsOpen });
      return;
    case 'autostart':
      autostart.toggle();
      return;
    case 'toggle-ai-tools':
      setAiToolsGrid(!aiToolsOpen);
      syncMenuHeight();
      dispatch({ act, open: aiToolsOpen });
      return;
    case 'toggle-more':
      setMore(!moreOpen);
      syncMenuHeight();
      dispatch({ act, open: moreOpen });
      return;
    case 'toggle-import':
      setImportPanel(!importOpen);
      syncMenuHeight();
      dispatch({ act, open: importOpen });
      return;
    case 'import-submit':
      submitImportText(importText.value);
      return;
    case 'import-clip':
      importFromClipboard();
      return;
    default:
      break;
  }
  if (act === 'ai-tool-toggle' && el.dataset.aiId) {
    toggleAiTool(el.dataset.aiId);
    dispatch({ act, aiId: el.dataset.aiId });
    return;
  }
  const record = { act };
  if (el.dataset.skin) record.skin = el.dataset.skin;
  if (el.dataset.aiId) record.aiId = el.dataset.aiId;
  if (el.dataset.petId) record.petId = el.dataset.petId;
  if (el.dataset.encourageMode) record.mode = el.dataset.encourageMode;
  const base = lastState || {};
  if (act === 'encourage-mode') {
    applyState({ ...base, encourage: { mode: record.mode, breakReminder: encourageOf(base).breakReminder } });
  } else if (act === 'encourage-break') {
    const flipped = !encourageOf(base).breakReminder;
    applyState({
      ...base,
      toggles: { ...togglesOf(base), breakReminder: flipped },
      encourage: { mode: encourageOf(base).mode, breakReminder: flipped },
    });
  }
  dispatch(record);
  if (!KEEP_OPEN_ACTS.has(act)) closeMenu();
}

// ---- start ----

drawAutostart(autostart.getState());
drawSkins();

applyTheme();
currentWindow().theme().then(setThemeHint, ignore);
currentWindow().onThemeChanged((e) => setThemeHint(e.payload?.theme));
darkQuery.addEventListener('change', (e) => setThemeHint(e.matches ? 'dark' : 'light'));

menu.addEventListener('click', (e) => {
  const el = e.target.closest('[data-act]');
  if (el && menu.contains(el) && !el.disabled) handleAct(el);
});
$('scale-value').addEventListener('dblclick', () => dispatch({ act: 'size-reset' }));
importText.addEventListener('keydown', (e) => {
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return;
  e.preventDefault();
  submitImportText(importText.value);
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && shellOn) closeMenu();
});
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  importDroppedFile(e.dataTransfer?.files?.[0]);
});
window.addEventListener('focus', () => {
  const now = performance.now();
  if (now - lastFocusRefresh < FOCUS_REFRESH_MS) return;
  lastFocusRefresh = now;
  autostart.refresh();
});

listen('pet-menu-state', (e) => applyState(e.payload));
listen('pet-menu-opened', () => {
  autostart.clearNotice();
  autostart.refresh();
});
listen('autostart-changed', (e) => autostart.applyExternalState(e.payload));
listen('autostart-error', (e) => autostart.applyExternalError(e.payload));

if (shellOn) {
  invoke('get_pet_menu_state').then(applyState, ignore);
  autostart.refresh();
}
