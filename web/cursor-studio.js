// The cursor studio: pick a pack and a size, watch the 17 states animate, apply the pack to the
// system cursors, restore the system's own, and switch the desktop pet to the pack's character.
import { hasShell, invoke, listen } from './shell.js';
import {
  CURSOR_PACKS, CURSOR_STATES, getPackById, getStateById, resolveCursorSize,
} from './cursor/cursor-packs.js';
import { buildCursorPackPayloadAsync, loadCursorRenderer } from './cursor/pack-builder.js';

const KEY_PACK = 'nimbalo.cursor.pack';
const KEY_SIZE_PX = 'nimbalo.cursor.sizePx';
const KEY_SIZE_ID = 'nimbalo.cursor.size';
const HERO_PX = 256;
const CARD_PX = 164;
const TRUE_PX = 168;
const UNFOCUSED_TICK_MS = 320;
const APPLY_TEXT = '一键应用指针';
const SLIDER_STEP = 4;

const $ = (id) => document.getElementById(id);

const storage = (() => {
  try {
    const s = globalThis.localStorage;
    s.getItem(KEY_PACK);
    return s;
  } catch {
    return null;
  }
})();

function readStored(key) {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

function store(key, value) {
  try {
    storage?.setItem(key, String(value));
  } catch {
    // a full or unavailable store only loses the remembered choice
  }
}

const query = new URLSearchParams(globalThis.location?.search || '');
const queryPack = query.get('pack');

function initialSizePx() {
  const px = readStored(KEY_SIZE_PX);
  if (px !== null) return resolveCursorSize(px).px;
  const id = readStored(KEY_SIZE_ID);
  if (id !== null) return resolveCursorSize(id).px;
  return resolveCursorSize('md').px;
}

const state = {
  activePack: getPackById(queryPack ?? readStored(KEY_PACK) ?? 'capybara'),
  selectedSizePx: initialSizePx(),
  appliedStatus: null,
  pendingResizePx: null,
  selectedStateId: 'normal',
  busy: false,
  frameIdx: 0,
  draw: null,
  loadCounter: 0,
};

const heroCache = new Map();
const cardCache = new Map();

// ---- texts ------------------------------------------------------------------------------------

const sizeText = (sz) => (sz.id === 'custom' ? `${sz.px}px` : `${sz.label} ${sz.px}px`);
const isApplied = (pack) => !!(state.appliedStatus?.active && state.appliedStatus.packId === pack.id);

function setFeedback(text, tone = '') {
  const el = $('cs-feedback');
  el.textContent = text;
  el.dataset.tone = tone;
}

function updateTip() {
  const st = state.appliedStatus;
  let tip = '应用后切换尺寸将自动实时生效';
  if (st?.active) {
    tip = st.packId === state.activePack.id
      ? '✨ 当前已启用：调整尺寸自动实时生效，无需再去系统设置'
      : '切换预览尺寸后，点击「一键应用指针」即可换装生效';
  }
  $('cs-tip').textContent = tip;
}

function showPackTexts() {
  const pack = state.activePack;
  document.body.dataset.pack = pack.id;
  for (const tab of $('cs-tabs').children) {
    const on = tab.dataset.pack === pack.id;
    tab.classList.toggle('is-on', on);
    tab.setAttribute('aria-selected', String(on));
  }
  $('cs-tagline').textContent = pack.tagline;
  $('cs-title').textContent = pack.title;
  $('cs-subtitle').textContent = pack.subtitle;
  $('cs-pet').textContent = `${pack.petEmoji} 同步切换 ${pack.name} 桌宠`;
  $('cs-sync-text').textContent = `应用指针时自动切换桌面 3D 键鼠宠为「${pack.name}」（整套同 IP 桌搭）`;
  $('cs-test-hint').textContent = pack.testHint;
  $('cs-text-field').value = pack.textSample;
  $('cs-brand-title').textContent = pack.brandTitle;
  $('cs-brand-sub').textContent = pack.brandSub;
}

function showSize() {
  const sz = resolveCursorSize(state.selectedSizePx);
  for (const b of document.querySelectorAll('.cs-size')) b.classList.toggle('is-on', b.dataset.size === sz.id);
  const slider = $('cs-slider');
  // sizes adopted from the system may fall between the slider's steps
  slider.step = String((sz.px - Number(slider.min)) % SLIDER_STEP === 0 ? SLIDER_STEP : 2);
  slider.value = String(sz.px);
  $('cs-slider-value').textContent = `${sz.px}px`;
  const css = Math.min(72, Math.max(24, Math.round(sz.px * 0.68)));
  const canvas = $('cs-true-canvas');
  canvas.style.width = `${css}px`;
  canvas.style.height = `${css}px`;
  $('cs-true-label').textContent = sizeText(sz);
  updateTip();
}

// ---- drawing ----------------------------------------------------------------------------------

function cachedFrame(cache, stateId, frame, px) {
  const key = `${state.activePack.id}:${stateId}`;
  let frames = cache.get(key);
  if (!frames) {
    frames = new Array(state.activePack.frameCount || 8).fill(null);
    cache.set(key, frames);
  }
  let c = frames[frame];
  if (!c || c.width !== px) {
    c = document.createElement('canvas');
    c.width = px;
    c.height = px;
    state.draw(c.getContext('2d'), stateId, frame, px);
    frames[frame] = c;
  }
  return c;
}

function blit(canvas, frame) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.drawImage(frame, 0, 0);
}

function drawAll() {
  if (!state.draw) return;
  const f = state.frameIdx;
  blit($('cs-hero-canvas'), cachedFrame(heroCache, state.selectedStateId, f, HERO_PX));
  state.draw($('cs-true-canvas').getContext('2d'), state.selectedStateId, f, TRUE_PX);
  for (const card of $('cs-grid').querySelectorAll('.cs-state')) {
    blit(card.querySelector('canvas'), cachedFrame(cardCache, card.dataset.state, f, CARD_PX));
  }
}

// ---- animation clock --------------------------------------------------------------------------

let tickTimer = null;
let tickFrame = null;

function schedule() {
  clearTimeout(tickTimer);
  if (tickFrame !== null) cancelAnimationFrame(tickFrame);
  tickTimer = null;
  tickFrame = null;
  if (document.hidden) return;
  const ms = document.hasFocus() ? state.activePack.frameDurationMs || 135 : UNFOCUSED_TICK_MS;
  tickTimer = setTimeout(() => {
    tickTimer = null;
    tickFrame = requestAnimationFrame(() => {
      tickFrame = null;
      if (document.hidden) return;
      tick();
    });
  }, ms);
}

function tick() {
  state.frameIdx = (state.frameIdx + 1) % (state.activePack.frameCount || 8);
  drawAll();
  schedule();
}

// ---- pack and state selection -----------------------------------------------------------------

async function selectPack(pack) {
  const ticket = ++state.loadCounter;
  state.activePack = pack;
  store(KEY_PACK, pack.id);
  heroCache.clear();
  cardCache.clear();
  showPackTexts();
  const draw = await loadCursorRenderer(pack.id);
  if (ticket !== state.loadCounter) return;
  state.draw = draw;
  heroCache.clear();
  cardCache.clear();
  updateTip();
  drawAll();
}

function selectState(stateId) {
  const st = getStateById(stateId);
  state.selectedStateId = st.id;
  $('cs-state-tag').textContent = `${st.num} ${st.zh}`;
  for (const card of $('cs-grid').querySelectorAll('.cs-state')) card.classList.toggle('is-on', card.dataset.state === st.id);
  drawAll();
}

// ---- status -----------------------------------------------------------------------------------

function handleStatus(st) {
  if (!st || typeof st !== 'object') return;
  state.appliedStatus = st;
  const pill = $('cs-pill');
  if (st.active) {
    const sz = resolveCursorSize(st.sizePx ?? st.sizeId ?? 'md');
    pill.textContent = `已应用 · ${st.packName || state.activePack.name} (${sizeText(sz)})`;
    pill.dataset.on = 'true';
    if (!state.busy && state.pendingResizePx === null && sz.px !== state.selectedSizePx) {
      state.selectedSizePx = sz.px;
      store(KEY_SIZE_PX, sz.px);
      showSize();
    } else {
      updateTip();
    }
  } else {
    pill.textContent = '当前：系统默认';
    pill.dataset.on = 'false';
    updateTip();
  }
}

// ---- busy, apply, resize, restore -------------------------------------------------------------

function setBusy(on) {
  state.busy = on;
  for (const b of [$('cs-apply'), $('cs-pet'), $('cs-restore'), ...$('cs-tabs').children]) b.disabled = on;
  document.body.classList.toggle('is-busy', on);
  if (!on) $('cs-apply-text').textContent = APPLY_TEXT;
}

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

async function runApply(reason) {
  if (!hasShell()) {
    setFeedback('当前处于浏览器预览模式，请在 Nimbalo 桌面应用中点击「一键应用指针」。', 'fail');
    return;
  }
  const resize = reason === 'resize';
  const pack = state.activePack;
  const sz = resolveCursorSize(state.selectedSizePx);
  const sizeLabel = sizeText(sz);
  setBusy(true);
  $('cs-apply-text').textContent = resize ? '正在调整大小…' : '正在渲染 17 种动画…';
  setFeedback(resize
    ? `正在实时将「${pack.name}」指针调整为 ${sizeLabel}…`
    : `正在生成 ${pack.name}（${sizeLabel}）17 种高清动态指针帧…`);
  try {
    await nextFrame();
    const payload = await buildCursorPackPayloadAsync(pack.id, sz.px, (done, total, st) => {
      setFeedback(resize
        ? `正在按 ${sz.px}px 重绘第 ${done}/${total} 种指针动作（${st.num} ${st.zh}）…`
        : `正在渲染第 ${done}/${total} 种指针动作（${st.num} ${st.zh}）…`);
    });
    $('cs-apply-text').textContent = '正在应用到系统…';
    const status = await invoke('apply_cursor_pack', { payload });
    const withPet = !resize && $('cs-sync').checked;
    if (withPet) {
      try {
        await invoke('switch_pet_skin', { skin: pack.petSkin });
      } catch {
        // the cursors are applied; a pet that stays as it was does not fail that
      }
    }
    handleStatus(status);
    if (resize) setFeedback(`已实时将「${pack.name}」指针调整为 ${sizeLabel} ✨（无需再去系统设置，指针不会消失）`, 'ok');
    else if (withPet) setFeedback(`已整套应用「${pack.name}」动态指针（${sizeLabel}）并同步切换 3D ${pack.name} 键鼠宠！关闭软件后指针依然会继续动 ✨`, 'ok');
    else setFeedback(`已成功应用「${pack.name}」动态指针（${sizeLabel}，17 种动态状态）！现在把鼠标滑过下方体验区试试吧 ✨`, 'ok');
  } catch (err) {
    setFeedback(`${resize ? '调整大小失败' : '应用失败'}：${String(err)}`, 'fail');
  } finally {
    setBusy(false);
  }
  if (state.pendingResizePx !== null) {
    const px = state.pendingResizePx;
    state.pendingResizePx = null;
    if (isApplied(state.activePack) && state.appliedStatus.sizePx !== px) {
      state.selectedSizePx = px;
      showSize();
      runApply('resize');
    }
  }
}

function commitSize(value) {
  const sz = resolveCursorSize(value);
  state.selectedSizePx = sz.px;
  store(KEY_SIZE_PX, sz.px);
  store(KEY_SIZE_ID, sz.id);
  showSize();
  if (hasShell() && isApplied(state.activePack)) {
    if (state.appliedStatus.sizePx === sz.px && state.pendingResizePx === null) return;
    if (state.busy) {
      state.pendingResizePx = sz.px;
      setFeedback(`已排队调整为 ${sz.px}px，当前步骤完成后立即生效…`);
      return;
    }
    runApply('resize');
    return;
  }
  setFeedback(`已选择指针大小 ${sizeText(sz)}，点击「一键应用指针」立即生效。`);
}

async function switchPet() {
  const pack = state.activePack;
  if (!hasShell()) {
    setFeedback(`当前处于浏览器预览模式，请在 Nimbalo 桌面应用中切换 ${pack.name} 键鼠宠。`, 'fail');
    return;
  }
  try {
    await invoke('switch_pet_skin', { skin: pack.petSkin });
    setFeedback(`已将桌面 3D 键鼠宠切换为「${pack.name}」${pack.petEmoji}，现在是完整同 IP 桌搭啦！`, 'ok');
  } catch (err) {
    setFeedback(`切换桌宠失败：${String(err)}`, 'fail');
  }
}

async function restore() {
  if (!hasShell()) {
    setFeedback('当前处于浏览器预览模式，请在 Nimbalo 桌面应用中恢复系统默认指针。', 'fail');
    return;
  }
  setBusy(true);
  setFeedback('正在恢复系统默认鼠标指针…');
  try {
    handleStatus(await invoke('restore_system_cursors'));
    setFeedback('已一键恢复为系统默认鼠标指针！', 'ok');
  } catch (err) {
    setFeedback(`恢复失败：${String(err)}`, 'fail');
  } finally {
    setBusy(false);
  }
}

// ---- building the page ------------------------------------------------------------------------

function buildTabs() {
  const tabs = $('cs-tabs');
  for (const pack of CURSOR_PACKS) {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.className = 'cs-tab';
    tab.setAttribute('role', 'tab');
    tab.dataset.pack = pack.id;
    const dot = document.createElement('span');
    dot.className = 'cs-dot';
    dot.style.background = pack.accent;
    tab.append(dot, `${pack.petEmoji} ${pack.name}`);
    tab.addEventListener('click', () => {
      if (state.busy || pack.id === state.activePack.id) return;
      selectPack(pack);
    });
    tabs.append(tab);
  }
}

function buildGrid() {
  const grid = $('cs-grid');
  for (const st of CURSOR_STATES) {
    const card = document.createElement('div');
    card.className = 'cs-state';
    card.dataset.state = st.id;
    card.title = `${st.num} ${st.zh} (${st.en}) · 点击放大预览`;
    card.style.cursor = st.cssCursor;
    const canvas = document.createElement('canvas');
    canvas.width = CARD_PX;
    canvas.height = CARD_PX;
    const name = document.createElement('div');
    name.className = 'cs-state-name';
    name.textContent = `${st.num} ${st.zh}`;
    const en = document.createElement('div');
    en.className = 'cs-state-en';
    en.textContent = st.en;
    card.append(canvas, name, en);
    card.addEventListener('click', () => selectState(st.id));
    grid.append(card);
  }
  const brand = document.createElement('div');
  brand.className = 'cs-brand';
  const title = document.createElement('div');
  title.className = 'cs-brand-title';
  title.id = 'cs-brand-title';
  const sub = document.createElement('div');
  sub.className = 'cs-brand-sub';
  sub.id = 'cs-brand-sub';
  const count = document.createElement('div');
  count.className = 'cs-brand-count';
  count.textContent = '17 种动态指针';
  brand.append(title, sub, count);
  grid.append(brand);
}

function wireControls() {
  for (const b of document.querySelectorAll('.cs-size')) b.addEventListener('click', () => commitSize(b.dataset.size));
  const slider = $('cs-slider');
  slider.addEventListener('input', () => {
    state.selectedSizePx = resolveCursorSize(Number(slider.value)).px;
    showSize();
  });
  slider.addEventListener('change', () => commitSize(Number(slider.value)));
  $('cs-apply').addEventListener('click', () => {
    if (state.busy) return;
    state.pendingResizePx = null;
    runApply('apply');
  });
  $('cs-pet').addEventListener('click', () => {
    if (!state.busy) switchPet();
  });
  $('cs-restore').addEventListener('click', () => {
    if (state.busy) return;
    state.pendingResizePx = null;
    restore();
  });
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) drawAll();
    schedule();
  });
  globalThis.addEventListener('focus', schedule);
  globalThis.addEventListener('blur', schedule);
}

async function start() {
  buildTabs();
  buildGrid();
  wireControls();
  showPackTexts();
  showSize();
  selectState(state.selectedStateId);
  selectPack(state.activePack);
  schedule();
  await listen('cursor-theme-changed', (e) => handleStatus(e?.payload));
  if (!hasShell()) return;
  try {
    const st = await invoke('get_cursor_theme_status');
    handleStatus(st);
    if (queryPack === null && st?.active && st.packId && st.packId !== state.activePack.id) {
      const pack = CURSOR_PACKS.find((p) => p.id === st.packId);
      if (pack) selectPack(pack);
    }
  } catch {
    // the pill stays at the system default
  }
}

start();
