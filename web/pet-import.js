// Imports into the pet window: themes and custom pets from pasted text, the file chooser, the
// clipboard and drag and drop; the stored list of custom pets and which one is shown.
import * as shell from './shell.js';
import { decodePetInput, freshPetId, normalizePetBlueprint, petInputWithinCap } from './pet/pet-blueprint.js';
import { normalizeTheme } from './pet/theme-kit.js';

export const MAX_CUSTOM_PETS = 24;
// Files read by the page (dropped, or chosen without the shell) are held to the limit the shell's
// own chooser applies.
export const MAX_IMPORT_FILE_BYTES = 2 * 1024 * 1024;

const PETS_KEY = 'nimbalo.customPets';
const ACTIVE_KEY = 'nimbalo.activeCustomPetId';
const THEME_KEY = 'nimbalo.theme';
const DEFAULT_PET_ID = 'custom-pet';
const DEFAULT_PET_COLOR = '#38bdf8';
const DEFAULT_NAMES = normalizePetBlueprint(null);
const MENU_FALLBACK_ANCHOR = { x: 180, y: 40 };

export const IMPORT_TEXTS = Object.freeze({
  themeApplied: (name) => `已加载主题：${name}`,
  themeReset: '已恢复原版默认主题',
  petImported: (name) => `已导入 3D 工坊角色「${name}」！已保存至宠物列表`,
  notRecognised: '解析失败，请确认是有效的工坊链接、.nimbalo-pet.json 或 .nimbalo.json',
  fileUnreadable: '文件读取失败，请确认是有效的 .nimbalo-pet.json 或 .nimbalo.json',
  fileTooLarge: '文件过大（上限 2 MB），请确认是有效的 Nimbalo 蓝图或主题文件',
  chooserFailed: (err) => `打开文件选择器失败：${err}`,
  notAFile: '请选择有效的角色或主题文件',
  clipboardHint: '剪贴板未检测到工坊链接，请直接粘贴下方或点「选文件」导入：',
});

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// What the shell's chooser answered about the file the user chose (too large, not a file,
// unreadable) is said as it stands; only a chooser that could not be shown is a chooser failure.
const CHOSEN_FILE_REFUSALS = [IMPORT_TEXTS.fileTooLarge, IMPORT_TEXTS.notAFile, '无法读取文件信息: ', '无法读取文件内容: '];
function chooserFailureText(err) {
  return CHOSEN_FILE_REFUSALS.some((refusal) => err.startsWith(refusal)) ? err : IMPORT_TEXTS.chooserFailed(err);
}

// The stored list as the page keeps it: normalised pets, at most 24; unreadable JSON counts as none.
export function readStoredPets(text) {
  let list;
  try {
    list = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.filter(isRecord).slice(0, MAX_CUSTOM_PETS).map(normalizePetBlueprint);
}

// Name and author identify a pet only when the creator changed at least one of them: pets left
// at the defaults are different pets.
function sameCreation(a, b) {
  if (a.name === DEFAULT_NAMES.name && a.author === DEFAULT_NAMES.author) return false;
  return a.name === b.name && a.author === b.author;
}

// The list after importing pet: a pet with its id, else with its name and author, is replaced in
// place and keeps its id; a new pet goes first and the oldest (last) falls off.
export function mergeCustomPet(list, pet) {
  let at = list.findIndex((p) => p.id === pet.id);
  if (at < 0) at = list.findIndex((p) => sameCreation(p, pet));
  if (at >= 0) {
    const kept = { ...pet, id: list[at].id };
    return { list: list.map((p, i) => (i === at ? kept : p)), pet: kept };
  }
  return { list: [pet, ...list].slice(0, MAX_CUSTOM_PETS), pet };
}

// A file the page reads itself (dropped, or chosen without the shell): its text, or the failure to
// show.
export function readImportFile(file) {
  if (!file) return Promise.resolve({ ok: false, text: IMPORT_TEXTS.fileUnreadable });
  if (file.size > MAX_IMPORT_FILE_BYTES) return Promise.resolve({ ok: false, text: IMPORT_TEXTS.fileTooLarge });
  return file.text().then(
    (text) => ({ ok: true, text }),
    () => ({ ok: false, text: IMPORT_TEXTS.fileUnreadable }),
  );
}

export const IMPORT_FILE_NAME = /\.(json|nimbalo)$/i;
const DRAG_TYPES = ['Files', 'text/uri-list', 'text/plain'];

export function installImport(page) {
  const { state, fx } = page;

  const toast = (kind, text, hideAfterMs) => fx.showToast?.({ kind, text, hideAfterMs });
  const failed = () => toast('error', IMPORT_TEXTS.notRecognised, 3600);

  // ---- stored custom pets ----

  function storePets() {
    page.store(PETS_KEY, JSON.stringify(state.customPets.slice(0, MAX_CUSTOM_PETS)));
    page.store(ACTIVE_KEY, state.activeCustomPetId || null);
  }

  function readPets() {
    const text = page.storage.getItem(PETS_KEY);
    state.customPets = text === null ? [] : readStoredPets(text);
    const id = page.storage.getItem(ACTIVE_KEY);
    const active = id ? state.customPets.find((p) => p.id === id) : null;
    state.activeCustomPetId = active ? active.id : null;
    state.activeCustomPet = active || null;
  }

  function customPetsForMenu() {
    return state.customPets.map((p) => ({ id: p.id, name: p.name, color: p.colors?.primary || DEFAULT_PET_COLOR }));
  }

  async function showCustomPet(id) {
    const pet = state.customPets.find((p) => p.id === id);
    if (!pet) return;
    state.activeCustomPetId = pet.id;
    state.activeCustomPet = pet;
    storePets();
    const engine = page.engine();
    const mount = engine && engine.id === 'custom' && typeof engine.setBlueprint === 'function' ? null : page.mountLive('custom', pet);
    if (!mount) {
      try {
        engine.setBlueprint(pet);
      } catch (err) {
        console.warn('live3d blueprint failed', err);
      }
      // another pet may rise higher
      page.fit();
    }
    page.releaseAllKeys();
    const m = state.motion;
    m.hearts.length = 0;
    m.stars.length = 0;
    m.puffs.length = 0;
    state.striking = false;
    page.syncHitShape();
    page.refreshMenu();
    page.wakeFrame();
    await mount;
  }

  async function removeCustomPet(id) {
    const wasActive = state.activeCustomPetId === id;
    state.customPets = state.customPets.filter((p) => p.id !== id);
    if (wasActive) {
      state.activeCustomPetId = null;
      state.activeCustomPet = null;
    }
    storePets();
    if (wasActive) await page.switchSkin(page.currentSkin().id);
    else page.refreshMenu();
  }

  async function importCustomPetBlueprint(raw, { activate = true, toast: withToast = true } = {}) {
    const pet = normalizePetBlueprint(raw);
    // a missing id was made fresh by the normalisation; the default pet's id is never stored
    if (pet.id === DEFAULT_PET_ID) pet.id = freshPetId();
    const merged = mergeCustomPet(state.customPets, pet);
    state.customPets = merged.list;
    if (activate) await showCustomPet(merged.pet.id);
    else {
      storePets();
      page.refreshMenu();
    }
    if (withToast) toast('latest', IMPORT_TEXTS.petImported(merged.pet.name), 3800);
    return merged.pet;
  }

  // ---- themes ----

  async function applyCustomTheme(raw, { store = true, toast: withToast = true, switchSkin = false } = {}) {
    const theme = normalizeTheme(raw);
    state.theme = theme;
    if (store) page.store(THEME_KEY, theme ? JSON.stringify(theme) : null);
    let mount = null;
    if (switchSkin && theme && theme.skin && theme.skin !== page.currentSkin().id) {
      // the new engine takes the theme when it is mounted
      mount = page.switchSkin(theme.skin);
    } else {
      const engine = page.engine();
      if (engine && engine.id !== 'custom' && typeof engine.setTheme === 'function') {
        try {
          engine.setTheme(theme);
        } catch (err) {
          console.warn('live3d theme failed', err);
        }
      }
    }
    for (const fn of page.hooks.hud) fn();
    page.refreshMenu();
    page.wakeFrame(true);
    if (withToast) toast('latest', theme ? IMPORT_TEXTS.themeApplied(theme.name) : IMPORT_TEXTS.themeReset, 3200);
    await mount;
    return theme;
  }

  // ---- text, files, clipboard ----

  // A pet (share code, workshop or app link, blueprint JSON) or a theme file. Text that is neither
  // changes nothing: an unrecognised paste must not take the user's theme away (the reset is its
  // own menu row). True when something was imported.
  async function loadThemeOrPetText(text) {
    const trimmed = typeof text === 'string' ? text.trim() : '';
    if (!trimmed) return false;
    if (!petInputWithinCap(trimmed)) {
      failed();
      return false;
    }
    const pet = decodePetInput(trimmed);
    if (pet) {
      await importCustomPetBlueprint(pet);
      return true;
    }
    let theme = null;
    try {
      theme = normalizeTheme(JSON.parse(trimmed));
    } catch {
      theme = null;
    }
    if (!theme) {
      failed();
      return false;
    }
    await applyCustomTheme(theme, { switchSkin: true });
    return true;
  }

  async function loadFile(file) {
    const read = await readImportFile(file);
    if (!read.ok) {
      toast('error', read.text, 3400);
      return false;
    }
    return loadThemeOrPetText(read.text);
  }

  const fileInput = document.getElementById('theme-file-input');
  fileInput?.addEventListener('change', async () => {
    const file = fileInput.files && fileInput.files[0];
    try {
      if (file) await loadFile(file);
    } finally {
      fileInput.value = '';
    }
  });

  async function openImportChooser() {
    if (!page.withShell) {
      fileInput?.click();
      return;
    }
    let picked;
    try {
      picked = await shell.invoke('pick_import_file');
    } catch (err) {
      toast('error', chooserFailureText(shell.errorText(err)), 3600);
      return;
    }
    if (!isRecord(picked) || typeof picked.content !== 'string' || !picked.content) return;
    await loadThemeOrPetText(picked.content);
  }

  async function readClipboard() {
    let text = '';
    if (page.withShell) {
      try {
        const got = await shell.invoke('read_clipboard_text');
        text = typeof got === 'string' ? got : '';
      } catch {
        text = '';
      }
    }
    if (!text.trim()) {
      try {
        text = String((await navigator.clipboard?.readText()) ?? '');
      } catch {
        text = '';
      }
    }
    return text;
  }

  async function importFromClipboard() {
    const pet = decodePetInput(await readClipboard());
    if (pet) {
      await importCustomPetBlueprint(pet);
      return true;
    }
    state.menuImportOpen = true;
    state.menuImportHint = IMPORT_TEXTS.clipboardHint;
    state.menuImportHintErr = true;
    const at = state.menuAnchor || MENU_FALLBACK_ANCHOR;
    if (fx.openMenu) fx.openMenu(at.x, at.y);
    else page.refreshMenu();
    return false;
  }

  // ---- drag and drop onto the window ----

  const hint = document.getElementById('drop-hint');
  let depth = 0;
  const carriesImport = (e) => {
    const types = e.dataTransfer ? [...e.dataTransfer.types] : [];
    return DRAG_TYPES.some((t) => types.includes(t));
  };
  const showHint = (on) => {
    if (hint) hint.hidden = !on;
  };

  function onDragEnter(e) {
    if (!carriesImport(e)) return;
    e.preventDefault();
    depth++;
    showHint(true);
  }
  function onDragOver(e) {
    if (!carriesImport(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  }
  function onDragLeave(e) {
    if (!carriesImport(e)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) showHint(false);
  }
  async function onDrop(e) {
    e.preventDefault();
    depth = 0;
    showHint(false);
    const dt = e.dataTransfer;
    if (!dt) return;
    const file = dt.files && dt.files[0];
    if (file && IMPORT_FILE_NAME.test(file.name)) {
      await loadFile(file);
      return;
    }
    const pet = decodePetInput(dt.getData('text/uri-list') || dt.getData('text/plain'));
    if (pet) await importCustomPetBlueprint(pet);
  }

  if (!page.overlay) {
    readPets();
    window.addEventListener('dragenter', onDragEnter);
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('dragleave', onDragLeave);
    window.addEventListener('drop', onDrop);
  }

  Object.assign(fx, {
    loadThemeOrPetText,
    importFromClipboard,
    openImportChooser,
    showCustomPet,
    removeCustomPet,
    applyCustomTheme,
    customPetsForMenu,
    // the overlay shows the custom pet its stream names, quietly
    importCustomPetBlueprint,
  });
}
