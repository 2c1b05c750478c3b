// How the pet page is driven: the tray's and shortcuts' command strings (pet-command), the
// control centre's action records (pet-menu-action) and the in-page menu that stands in for the
// control centre without the shell. Also the control centre's opening and closing with the state
// snapshot it draws, the update flow, launch at login and the clipboard copies. Tool names, pet
// and theme names and update messages come from elsewhere: they reach the page only as text.
import * as shell from './shell.js';
import {
  buildMenuStateSnapshot,
  fallbackMcpConfig,
  menuPlacement,
  updateInfoAfterFailure,
  updateInfoFromProgress,
  updateInfoFromStatus,
  zomaCardOptions,
} from './menu-state.js';
import {
  applyAutostartDOM,
  createAutostartController,
  formatAutostartError,
  resolveAutostartLocale,
} from './autostart-ui.js';
import { buildAiToolsMenuEntries, displayedDetail } from './ai-tools.js';
import { drawMenu, mountMenu } from './menu-view.js';
import { WORKSHOP_PUBLIC_URL, buildWorkshopShareUrl } from './pet/pet-blueprint.js';

const DEFAULT_ANCHOR = { x: 180, y: 40 };
const TRAY_ANCHOR = { x: 280, y: 260 };
const TOGGLE_COLLAPSE_MS = 180;
const RIGHT_RELEASE_DELAY_MS = 24;
const SILENT_UPDATE_CHECK_MS = 8000;
const DESKTOP_ONLY_UPDATE = '仅桌面版支持在线升级';
// Off macOS the fallback MCP configuration names the installed command; the shell's own answer
// carries the running executable's full path.
const MCP_FALLBACK_COMMAND = 'nimbalo';

const TOASTS = Object.freeze({
  obsCopied: { kind: 'latest', text: '已复制专属 OBS 地址，请粘贴到浏览器源', hideAfterMs: 3600 },
  obsFailed: { kind: 'error', text: '无法复制 OBS 地址，请确认桌面桥接已启动', hideAfterMs: 3600 },
  mcpCopied: { kind: 'latest', text: '已复制 MCP 配置 JSON（可粘贴到 Claude/Cursor）', hideAfterMs: 3600 },
  mcpFailed: { kind: 'error', text: '复制 MCP 配置失败', hideAfterMs: 3600 },
});

// How a menu act ends. Default: the menu state is refreshed and the menu closed.
//   stays   the act finishes on its own (no final step)
//   reopen  without the shell the in-page menu opens again at its anchor ('keep' its scroll or
//           'top')
//   open    the final step refreshes the menu state but leaves the menu open
const MENU_ROWS = Object.freeze({
  'ai-focus': { stays: true },
  'toggle-ai-tools': { stays: true, reopen: 'keep' },
  'ai-tool-toggle': { stays: true, reopen: 'keep' },
  'size-reset': { stays: true },
  'size-down': { stays: true, reopen: 'top' },
  'size-up': { stays: true, reopen: 'top' },
  'custom-pet-edit': { stays: true },
  'custom-pet-del': { stays: true },
  'toggle-import': { stays: true, reopen: 'keep' },
  'workshop-import-text': { stays: true },
  'import-submit': { stays: true },
  'import-clip': { stays: true },
  'workshop-paste': { stays: true },
  'workshop-open': { stays: true },
  'cursor-studio': { stays: true },
  'zoma-card': { stays: true },
  'quota-widget': { stays: true },
  'quota-widget-desktop': { stays: true },
  'widget-guide': { stays: true },
  'zoma-widget': { stays: true },
  'both-widgets': { stays: true },
  'close-widgets': { stays: true },
  'toggle-skins': { stays: true, reopen: 'keep' },
  'toggle-more': { stays: true, reopen: 'keep' },
  'theme-import': { stays: true },
  'encourage-mode': { stays: true },
  'encourage-break': { stays: true },
  perm: { open: true },
  autostart: { stays: true },
  update: { stays: true },
});

const str = (v) => (typeof v === 'string' ? v : '');
const flag = (rec, current) => (typeof rec.open === 'boolean' ? rec.open : !current);

// In the desktop app the shell's clipboard (the web view refuses page writes); in a browser the
// page's clipboard write, and when that is refused the document's copy command on a hidden text
// area. Says whether the text reached the clipboard.
export async function copyText(text) {
  if (shell.hasShell()) return shell.invoke('write_clipboard_text', { text }).then(() => true, () => false);
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    /* try the copy command */
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none';
  document.body.append(area);
  try {
    area.select();
    return document.execCommand('copy') === true;
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

export function installChannels(page) {
  const { state, fx, withShell } = page;
  const $ = (id) => document.getElementById(id);
  const menuEl = mountMenu($('menu'));
  // With the shell the menu opens in a window of its own: the page's copy is never shown, and
  // kept out of layout its texts cost the start nothing.
  menuEl.hidden = withShell;
  const now = () => performance.now();
  const toast = (t) => fx.showToast({ ...t });

  Object.assign(state, {
    menuAnchor: null,
    menuMoreOpen: false,
    menuSkinsOpen: false,
    menuImportOpen: false,
    menuAiToolsOpen: false,
    menuImportHint: '',
    menuImportHintErr: false,
    updateInfo: null,
  });

  // ---- snapshot -------------------------------------------------------------------------------

  function aiMenuData() {
    const ai = state.aiTools;
    const list = ai ? ai.list : [];
    const items = list
      .filter((s) => s.state === 'working' || s.state === 'attention')
      .map((s) => ({ id: s.id, name: str(s.name) || s.id, state: s.state, detail: displayedDetail(s, state.privacy) }));
    const tools = buildAiToolsMenuEntries(ai ? ai.raw : [], ai ? ai.disabled : new Set());
    return { items, tools };
  }

  function snapshot() {
    const { items, tools } = aiMenuData();
    const enc = fx.encourageSnapshot();
    return buildMenuStateSnapshot({
      appVersion: state.appVersion,
      skin: page.currentSkin().id,
      scale: state.uiScaleTarget ?? 1,
      toggles: {
        keyboard: state.showKeyboard,
        privacy: state.privacy,
        sfx: state.sfx,
        peek: !!state.peekSide,
        ai: state.aiMonitor,
        lock: state.locked,
        breakReminder: enc.breakReminder,
      },
      encourage: { mode: enc.mode, breakReminder: enc.breakReminder },
      themeName: state.theme ? state.theme.name : '',
      customPets: fx.customPetsForMenu() ?? [],
      activeCustomPetId: state.activeCustomPetId,
      panels: {
        more: state.menuMoreOpen,
        skins: state.menuSkinsOpen,
        import: state.menuImportOpen,
        aiTools: state.menuAiToolsOpen,
      },
      importHint: state.menuImportHint,
      importHintErr: state.menuImportHintErr,
      aiMonitor: state.aiMonitor,
      aiItems: items,
      aiTools: tools,
      updateInfo: state.updateInfo,
      permission: state.permission !== false,
    });
  }

  // ---- in-page menu ---------------------------------------------------------------------------

  function updateMenuState() {
    const snap = snapshot();
    drawMenu(menuEl, snap);
    if (withShell && state.menuOpen) page.command('sync_pet_menu_state', { state: snap });
  }

  function placeInPageMenu(x, y, keepScroll) {
    const p = menuPlacement({
      x,
      y,
      menuWidth: menuEl.offsetWidth,
      menuScrollHeight: menuEl.scrollHeight,
      winW: window.innerWidth,
      winH: window.innerHeight,
    });
    const s = menuEl.style;
    s.left = `${p.left}px`;
    s.top = `${p.top}px`;
    s.right = 'auto';
    s.width = `${p.width}px`;
    s.maxHeight = `${p.height}px`;
    if (!keepScroll) menuEl.scrollTop = 0;
  }

  // ---- opening and closing ----------------------------------------------------------------------

  function openMenu(x, y, keepScroll = false) {
    state.menuAnchor = { x, y };
    if (withShell) {
      state.menuOpen = true;
      page.command('open_pet_menu', { state: snapshot() });
      return;
    }
    state.menuOpen = true;
    page.updatePeekClasses();
    updateMenuState();
    placeInPageMenu(x, y, keepScroll);
    menuEl.classList.add('open');
    page.wakeFrame();
  }

  function closeMenu() {
    if (!state.menuOpen) return;
    state.menuOpen = false;
    state.menuMoreOpen = false;
    state.menuSkinsOpen = false;
    state.menuImportOpen = false;
    state.menuAiToolsOpen = false;
    state.menuImportHint = '';
    state.menuImportHintErr = false;
    if (withShell) page.command('close_pet_menu');
    page.command('set_menu_open', { open: false });
    menuEl.classList.remove('open');
    page.updatePeekClasses();
  }

  function reopen(keepScroll) {
    if (withShell) return;
    const a = state.menuAnchor || DEFAULT_ANCHOR;
    openMenu(a.x, a.y, keepScroll);
  }

  let lastToggleAt = -1e9;
  function toggleMenuAt(x, y) {
    const t = now();
    if (t - lastToggleAt < TOGGLE_COLLAPSE_MS) return;
    lastToggleAt = t;
    if (state.menuOpen) closeMenu();
    else openMenu(x, y);
  }

  // ---- update flow ------------------------------------------------------------------------------

  function setUpdateInfo(info, traySyncMs) {
    state.updateInfo = info;
    updateMenuState();
    page.scheduleTraySync(traySyncMs);
  }

  async function silentUpdateCheck() {
    if (!withShell || (state.updateInfo && state.updateInfo.checking)) return;
    state.updateInfo = { ...(state.updateInfo || {}), checking: true };
    updateMenuState();
    try {
      const reply = await shell.invoke('check_for_update');
      const info = updateInfoFromStatus(reply);
      state.updateInfo = info || { ...state.updateInfo, checking: false };
      if (info && info.available && !state.silentStart) page.command('open_updater_window', { autoCheck: false });
    } catch {
      state.updateInfo = { available: false, checking: false, checked: true, error: true, message: null };
    }
    setUpdateInfo(state.updateInfo, 0);
  }

  function interactiveUpdateCheck() {
    if (withShell) return page.command('open_updater_window', { autoCheck: true });
    state.updateInfo = { available: false, error: true, message: DESKTOP_ONLY_UPDATE };
    toast({ kind: 'error', text: DESKTOP_ONLY_UPDATE, hideAfterMs: 3200 });
    updateMenuState();
    return null;
  }

  async function updateAction() {
    closeMenu();
    if (!withShell) return interactiveUpdateCheck();
    fx.hideToast();
    const info = state.updateInfo || {};
    try {
      await shell.invoke('open_updater_window', { autoCheck: !(info.available || info.installing) });
    } catch {
      await interactiveUpdateCheck();
    }
    return null;
  }

  shell.listen('update-status', (e) => {
    const info = updateInfoFromStatus(e && e.payload);
    if (info) setUpdateInfo(info, 40);
  });
  shell.listen('update-progress', (e) => setUpdateInfo(updateInfoFromProgress(state.updateInfo, e && e.payload), 40));
  shell.listen('update-failed', () => setUpdateInfo(updateInfoAfterFailure(state.updateInfo), 40));

  // ---- copies -----------------------------------------------------------------------------------

  async function copyObsUrl() {
    const url = withShell ? await shell.invoke('get_obs_url').catch(() => null) : null;
    const ok = typeof url === 'string' && url !== '' && (await copyText(url));
    toast(ok ? TOASTS.obsCopied : TOASTS.obsFailed);
  }

  async function copyMcpConfig() {
    let text = withShell ? await shell.invoke('get_mcp_config').catch(() => null) : null;
    if (typeof text !== 'string' || !text) text = fallbackMcpConfig(MCP_FALLBACK_COMMAND);
    toast((await copyText(text)) ? TOASTS.mcpCopied : TOASTS.mcpFailed);
  }

  // ---- launch at login --------------------------------------------------------------------------

  const autostartLocale = resolveAutostartLocale();
  const autostart = createAutostartController({
    invoke: shell.invoke,
    isDesktop: withShell,
    locale: autostartLocale,
    onChange: (s) =>
      applyAutostartDOM({
        btnEl: $('menu-autostart'),
        labelEl: $('autostart-label'),
        noticeEl: $('autostart-notice'),
        state: s,
        locale: autostartLocale,
      }),
  });
  shell.listen('autostart-changed', (e) => autostart.applyExternalState(e && e.payload));
  shell.listen('autostart-error', (e) => {
    const err = e && e.payload;
    autostart.applyExternalError(err);
    toast({ kind: 'error', text: formatAutostartError(err, autostartLocale), hideAfterMs: 5200 });
  });

  // ---- outside pages ----------------------------------------------------------------------------

  function openExternal(url) {
    if (!url) return;
    if (withShell) page.command('open_external_url', { url });
    else window.open(url, '_blank', 'noopener');
  }

  function openWorkshop(petId) {
    const pet = petId ? (state.customPets || []).find((p) => p && p.id === petId) : null;
    openExternal(pet ? buildWorkshopShareUrl(pet) : WORKSHOP_PUBLIC_URL);
  }

  function openCursorStudio() {
    if (withShell) page.command('open_cursor_studio');
    else window.open('cursor-studio.html', '_blank', 'noopener');
  }

  const zomaCard = (theme, next) => {
    closeMenu();
    return fx.generateZomaCard?.(theme, next);
  };

  // ---- pet-command table ------------------------------------------------------------------------

  const { commands, actions } = page;
  const skinCommand = (id) => {
    fx.noteUserSkinSwitch();
    return page.switchSkin(id);
  };
  const zomaCommand = (_arg, text) => {
    const o = zomaCardOptions(text);
    return zomaCard(o.theme, o.next);
  };
  const checkPermission = (interactive) => fx.checkPermission(interactive);

  commands.set('skin:', skinCommand);
  commands.set('action:cursor-studio', openCursorStudio);
  commands.set('action:zoma-card', zomaCommand);
  commands.set('action:zoma-card:', zomaCommand);
  commands.set('action:quota-widget', () => page.command('open_quota_widget', { mode: 'card' }));
  commands.set('action:widget-guide', () => page.command('open_quota_widget', { mode: 'guide' }));
  commands.set('action:zoma-widget', () => page.command('open_zoma_widget', { alwaysOnTop: null }));
  commands.set('action:both-widgets', () => page.command('open_both_desktop_widgets'));
  commands.set('action:workshop-paste', () => fx.importFromClipboard());
  commands.set('action:theme-import', () => fx.openImportChooser());
  commands.set('encourage:', (mode) => fx.setEncourageMode(mode));
  commands.set('toggle:break-reminder', () => fx.toggleBreakReminder());
  commands.set('action:obs-copy', copyObsUrl);
  commands.set('action:mcp-copy', copyMcpConfig);
  commands.set('action:update', updateAction);
  commands.set('action:quit', () => page.command('quit_app'));

  // The handler of a command string: an exact entry, else the longest prefix entry (ending in ":").
  function commandHandler(text) {
    if (commands.has(text)) return { fn: commands.get(text), arg: undefined };
    let best = null;
    for (const key of commands.keys()) {
      if (key.endsWith(':') && text.startsWith(key) && (!best || key.length > best.length)) best = key;
    }
    return best ? { fn: commands.get(best), arg: text.slice(best.length) } : null;
  }

  async function handlePetCommand(text) {
    if (typeof text !== 'string') return;
    if (text === 'action:open-menu') {
      if (state.menuOpen) closeMenu();
      else openMenu(TRAY_ANCHOR.x, TRAY_ANCHOR.y);
      return;
    }
    if (text === 'toggle:privacy' && withShell) {
      commands.get(text)();
      return;
    }
    if (text === 'action:perms') {
      await checkPermission(true);
      updateMenuState();
      page.scheduleTraySync(0);
      return;
    }
    const h = commandHandler(text);
    try {
      if (h) await h.fn(h.arg, text);
    } catch (err) {
      console.warn('pet-command failed', text, err);
    }
    updateMenuState();
    page.scheduleTraySync();
  }

  // ---- pet-menu-action table --------------------------------------------------------------------

  const closeThen = (fn) => (rec) => {
    closeMenu();
    return fn(rec);
  };

  actions.set('ai-focus', closeThen((rec) => rec.aiId && page.command('focus_ai_tool', { id: rec.aiId })));
  actions.set('toggle-ai-tools', (rec) => {
    state.menuAiToolsOpen = flag(rec, state.menuAiToolsOpen);
    updateMenuState();
  });
  actions.set('skin', (rec) => skinCommand(rec.skin));
  actions.set('custom-pet', (rec) => rec.petId && fx.showCustomPet(rec.petId));
  actions.set('custom-pet-edit', closeThen((rec) => openWorkshop(rec.petId)));
  actions.set('custom-pet-del', (rec) => rec.petId && fx.removeCustomPet(rec.petId));
  actions.set('toggle-import', (rec) => {
    state.menuImportOpen = flag(rec, state.menuImportOpen);
    if (!state.menuImportOpen) {
      state.menuImportHint = '';
      state.menuImportHintErr = false;
    }
    updateMenuState();
  });
  actions.set('workshop-import-text', closeThen((rec) => fx.loadThemeOrPetText(str(rec.text), str(rec.fileName))));
  actions.set('import-submit', async () => {
    const area = $('ws-imp-text');
    const ok = await fx.loadThemeOrPetText(area ? area.value : '');
    if (ok) {
      if (area) area.value = '';
      closeMenu();
    }
  });
  actions.set('import-clip', closeThen(() => fx.importFromClipboard()));
  actions.set('workshop-paste', closeThen(() => fx.importFromClipboard()));
  actions.set('workshop-open', closeThen(() => openWorkshop(null)));
  actions.set('cursor-studio', closeThen(openCursorStudio));
  actions.set('zoma-card', () => zomaCard(null, false));
  for (const [act, mode] of [
    ['quota-widget', 'card'],
    ['quota-widget-desktop', 'desktop'],
    ['widget-guide', 'guide'],
  ]) {
    actions.set(act, closeThen(() => page.command('open_quota_widget', { mode })));
  }
  actions.set('zoma-widget', closeThen(() => page.command('open_zoma_widget', { alwaysOnTop: null })));
  actions.set('both-widgets', closeThen(() => page.command('open_both_desktop_widgets')));
  actions.set('close-widgets', closeThen(() => page.command('close_all_desktop_widgets')));
  actions.set('toggle-skins', (rec) => {
    state.menuSkinsOpen = flag(rec, state.menuSkinsOpen);
    updateMenuState();
  });
  actions.set('toggle-more', (rec) => {
    state.menuMoreOpen = flag(rec, state.menuMoreOpen);
    updateMenuState();
    if (state.menuMoreOpen && !withShell) {
      requestAnimationFrame(() => $('menu-more')?.scrollIntoView({ behavior: 'smooth', block: 'nearest' }));
    }
  });
  actions.set('theme-import', closeThen(() => fx.openImportChooser()));
  actions.set('theme-reset', () => fx.applyCustomTheme(null));
  actions.set('encourage-mode', (rec) => fx.setEncourageMode(rec.mode));
  actions.set('encourage-break', () => fx.toggleBreakReminder());
  actions.set('perm', () => checkPermission(true));
  actions.set('autostart', () => autostart.toggle());
  actions.set('obs-copy', copyObsUrl);
  actions.set('mcp-copy', copyMcpConfig);
  actions.set('update', updateAction);
  actions.set('github', () => fx.openProjectPage({ thanks: false }));
  actions.set('quit', () => page.command('quit_app'));

  async function handleMenuAction(rec) {
    if (!rec || typeof rec !== 'object' || typeof rec.act !== 'string' || !rec.act) return;
    const { act } = rec;
    const row = MENU_ROWS[act] || {};
    const fn = actions.get(act);
    try {
      if (fn) await fn(rec);
    } catch (err) {
      console.warn('menu action failed', act, err);
    }
    if (row.reopen) reopen(row.reopen === 'keep');
    if (row.stays || (act === 'privacy' && withShell)) return;
    // the menu, and after it the tray and the overlay, show the new state
    page.refreshMenu();
    if (!row.open) closeMenu();
  }

  // ---- wiring -----------------------------------------------------------------------------------

  shell.listen('pet-command', (e) => handlePetCommand(e && e.payload));
  shell.listen('pet-menu-action', (e) => handleMenuAction(e && e.payload));
  shell.listen('pet-menu-closed', () => {
    if (!state.menuOpen) return;
    state.menuOpen = false;
    state.menuMoreOpen = false;
    state.menuSkinsOpen = false;
    page.command('set_menu_open', { open: false });
    page.updatePeekClasses();
  });

  // Right button on a canvas toggles the menu at the pointer. The context-menu event (sent on the
  // press by X11 browsers) toggles at once; otherwise the release does, 24 ms later. A press
  // toggles at most once, however long the button is held.
  let rightPress = null; // {toggled}
  const petHit = document.getElementById('pet-hit');
  const onPet = (t) => t === petHit;
  const toggleForPress = (x, y) => {
    if (rightPress) rightPress.toggled = true;
    toggleMenuAt(x, y);
  };
  window.addEventListener(
    'pointerdown',
    (e) => {
      if (e.button === 2 && onPet(e.target)) {
        rightPress = { toggled: false };
        return;
      }
      if (!withShell && state.menuOpen && !menuEl.contains(e.target)) closeMenu();
    },
    true,
  );
  window.addEventListener(
    'pointerup',
    (e) => {
      if (e.button !== 2 || !rightPress) return;
      const press = rightPress;
      rightPress = null;
      if (press.toggled) return;
      const { clientX: x, clientY: y } = e;
      setTimeout(() => toggleMenuAt(x, y), RIGHT_RELEASE_DELAY_MS);
    },
    true,
  );
  window.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    if (onPet(e.target)) toggleForPress(e.clientX, e.clientY);
  });
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !withShell) closeMenu();
  });
  window.addEventListener('blur', () => {
    if (!withShell) closeMenu();
  });

  menuEl.addEventListener('click', (e) => {
    const b = e.target instanceof Element ? e.target.closest('[data-act]') : null;
    if (!b || !menuEl.contains(b)) return;
    const ds = b.dataset;
    const rec = { act: ds.act };
    if (ds.skin) rec.skin = ds.skin;
    if (ds.aiId) rec.aiId = ds.aiId;
    if (ds.petId) rec.petId = ds.petId;
    if (ds.encourageMode) rec.mode = ds.encourageMode;
    handleMenuAction(rec);
  });
  $('scale-value')?.addEventListener('dblclick', () => handleMenuAction({ act: 'size-reset' }));

  page.menuRefreshers.push(updateMenuState);
  page.hooks.start.push(async () => {
    const s = await autostart.refresh();
    if (withShell) {
      state.silentStart = !!s.launchedByAutostart;
      setTimeout(silentUpdateCheck, SILENT_UPDATE_CHECK_MS);
    }
    await checkPermission(false);
  });

  fx.openMenu = openMenu;
  fx.closeMenu = closeMenu;
  fx.menuIsOpen = () => state.menuOpen;
}
