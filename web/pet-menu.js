// The control centre: shows the pet's state as the pet window last reported it and turns every
// click into an action record for the pet window. Besides its own panels it changes only a few
// optimistic marks, the import panel and the launch-at-login switch, and it keeps its window as
// tall as its content. Outside text (tool names and details, pet and theme names, update texts)
// is only ever set as text.
import { hasShell, invoke, listen, currentWindow } from './shell.js';
import { applyAutostartDOM, createAutostartController, resolveAutostartLocale } from './autostart-ui.js';
import { decodePetInput } from './pet/pet-blueprint.js';
import { IMPORT_FILE_NAME, readImportFile } from './pet-import.js';
import { drawMenu, drawPanels, drawSkinPicker, encourageOf, mountMenu, toolsOf, togglesOf } from './menu-view.js';

const EMPTY_IMPORT_HINT = '请先粘贴工坊链接、分享文案或 JSON，或点右侧「读剪贴板 / 选文件」';
const UNRECOGNISED_IMPORT_HINT = '未识别到有效的 Nimbalo 角色链接 (#pet=zq1...) 或 JSON，请重新复制';
const EMPTY_CLIPBOARD_HINT = '剪贴板为空，请先去工坊点「复制链接」再回来点我哦';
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
const menu = mountMenu($('menu'));
const importText = $('ws-imp-text');

// Page state, reset only by a reload.
let moreOpen = false;
let skinsOpen = false;
let importOpen = false;
let aiToolsOpen = false;
let importHint = { text: '', err: false };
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
    // the menu's whole content (it scrolls inside the card, never taller than the window), the
    // card's 34 px of margins, 20 px of padding and 2 px of border, and 2 px to spare
    invoke('resize_pet_menu', { height: Math.ceil((menu.scrollHeight || 420) + 58) }).catch(ignore);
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

// The last snapshot with this page's own panel states and import hint.
function view() {
  return {
    ...(lastState || {}),
    menuMoreOpen: moreOpen,
    menuSkinsOpen: skinsOpen,
    menuImportOpen: importOpen,
    menuAiToolsOpen: aiToolsOpen,
    menuImportHint: importHint.text,
    menuImportHintErr: importHint.err,
  };
}

const drawSkins = () => drawSkinPicker(menu, view());
const drawOpenPanels = () => drawPanels(menu, view());

function setImportHint(text, isErr = false) {
  importHint = nonBlank(text) ? { text, err: !!isErr } : { text: '', err: false };
  drawOpenPanels();
}

function openImportPanel(open) {
  importOpen = open;
  if (open) requestAnimationFrame(() => importText.focus());
  else importHint = { text: '', err: false };
}

function setImportPanel(open) {
  openImportPanel(open);
  drawOpenPanels();
}

function applyState(s) {
  if (!isRecord(s)) return;
  lastState = s;
  if (typeof s.menuSkinsOpen === 'boolean') skinsOpen = s.menuSkinsOpen;
  if (typeof s.menuMoreOpen === 'boolean') moreOpen = s.menuMoreOpen;
  if (typeof s.menuImportOpen === 'boolean') openImportPanel(s.menuImportOpen);
  if (nonBlank(s.menuImportHint)) importHint = { text: s.menuImportHint, err: s.menuImportHintErr === true };
  else if (!importOpen) importHint = { text: '', err: false };
  if (typeof s.menuAiToolsOpen === 'boolean') aiToolsOpen = s.menuAiToolsOpen;
  drawMenu(menu, view());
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
      aiToolsOpen = !aiToolsOpen;
      drawOpenPanels();
      syncMenuHeight();
      dispatch({ act, open: aiToolsOpen });
      return;
    case 'toggle-more':
      moreOpen = !moreOpen;
      drawOpenPanels();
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
  autostart.refresh();
  // The first state is drawn before the document counts as loaded: the window shows at load.
  await invoke('get_pet_menu_state').then(applyState, ignore);
}
