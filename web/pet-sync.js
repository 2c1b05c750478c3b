// The pet page's settings switched from the tray (pet-command strings) and pushed back to the
// tray and the bridge after each change.
import { getAutostartCopy, resolveAutostartLocale } from './autostart-ui.js';
import { trayUpdateLabel } from './menu-state.js';

// Arguments of sync_tray_state.
export function buildTrayState(state, { skinId, permission, language }) {
  const info = state.updateInfo;
  return {
    skin: skinId,
    scale: state.uiScaleTarget ?? 1,
    keyboard: !!state.showKeyboard,
    privacy: !!state.privacy,
    sfx: !!state.sfx,
    peeking: !!state.peekSide,
    locked: !!state.locked,
    permission: !!permission,
    aiEnabled: !!state.aiMonitor,
    autostartLabel: getAutostartCopy(resolveAutostartLocale(language)).trayLabel,
    updateVersion: info && info.available && typeof info.version === 'string' && info.version ? info.version : null,
    updateLabel: trayUpdateLabel(info, state.appVersion),
  };
}

// Arguments of sync_bridge_state.
export function buildBridgeState(state, skinId) {
  return {
    skin: state.activeCustomPet ? 'custom' : skinId,
    keyboard: !!state.showKeyboard,
    theme: state.theme ?? null,
    customPet: state.activeCustomPet ?? null,
  };
}

// Remembers what the bridge last got, so the overlay is not told (and does not rebuild its pet)
// when nothing it shows changed.
export function createBridgeDiff() {
  let last = null;
  return (args) => {
    const key = JSON.stringify(args);
    if (key === last) return false;
    last = key;
    return true;
  };
}

export function installSync(page) {
  const { state } = page;
  const bridgeChanged = createBridgeDiff();

  function syncNow() {
    if (!page.withShell) return;
    const skinId = page.currentSkin().id;
    const bridge = buildBridgeState(state, skinId);
    if (bridgeChanged(bridge)) page.command('sync_bridge_state', bridge);
    page.command(
      'sync_tray_state',
      buildTrayState(state, { skinId, permission: state.permission !== false, language: navigator.language }),
    );
  }

  function toggleKeyboard() {
    state.showKeyboard = !state.showKeyboard;
    state.peekToggleAt = performance.now();
    if (!state.showKeyboard) page.releaseAllKeys();
    page.wakeFrame();
  }

  function togglePrivacy() {
    if (page.withShell) {
      // the bridge owns the flag; the change comes back as an agent event
      page.command('set_bridge_privacy', { enabled: !state.privacy });
      return;
    }
    state.privacy = !state.privacy;
    if (state.privacy) page.fx.hideKeyBadge();
    page.fx.renderAiBar();
  }

  function toggleSfx() {
    page.fx.setSfx(!state.sfx);
  }

  page.hooks.traySync.push(syncNow);
  page.menuRefreshers.push(page.scheduleTraySync);
  page.commands.set('toggle:keyboard', toggleKeyboard);
  page.commands.set('toggle:privacy', togglePrivacy);
  page.commands.set('toggle:sfx', toggleSfx);
  page.actions.set('keyboard', toggleKeyboard);
  page.actions.set('privacy', togglePrivacy);
  page.actions.set('sfx', toggleSfx);
}
