// The pet page as an overlay for streaming software. The bridge serves this page without the
// shell and streams the pet's state and the user's input as server-sent events; everything the
// overlay shows comes from that stream and goes through the same reactions as the desktop window.
import { readStatusList } from './ai-tools.js';
import { normalizeTheme } from './pet/theme-kit.js';
import { skinIndexOf } from './pet/skins.js';

export const MISSING_KEY_TEXT = '请在桌宠菜单复制专属 OBS 地址，再更新浏览器源';
// How long the first pet waits for the stream's snapshot to name it; after that the stored (or
// default) pet shows until the snapshot comes.
const FIRST_SNAPSHOT_MS = 2000;

const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

// The overlay key: "key" of the address fragment, read as a query string.
export function overlayKey(hash) {
  const params = new URLSearchParams(String(hash || '').replace(/^#/, ''));
  return params.get('key') || '';
}

export function eventStreamUrl(key) {
  return `/events?key=${encodeURIComponent(key)}`;
}

// What an appearance message asks of the pet, given what it shows now:
//   shown: {skinId, customActive, customJson, theme (normalised or null)}
// Parts that would only repeat what is shown are left out, so a config that the desktop sends
// again and again never rebuilds the pet.
export function planAppearance(cfg, shown) {
  const plan = { customPet: null, skin: null, themeChanged: false, theme: null };
  const skin = typeof cfg.skin === 'string' ? cfg.skin : null;
  if (skin === 'custom' && isRecord(cfg.customPet)) {
    if (!shown.customActive || JSON.stringify(cfg.customPet) !== shown.customJson) plan.customPet = cfg.customPet;
  } else if (skin !== null && skinIndexOf(skin) >= 0 && (shown.customActive || skin !== shown.skinId)) {
    plan.skin = skin;
  }
  if (Object.hasOwn(cfg, 'theme')) {
    const next = normalizeTheme(cfg.theme);
    if (JSON.stringify(next) !== JSON.stringify(shown.theme ?? null)) {
      plan.themeChanged = true;
      plan.theme = cfg.theme ?? null;
    }
  }
  return plan;
}

// The normalised screen is the cached monitor area, else the browser's screen.
function screenArea(state) {
  if (state.mon) return state.mon;
  const s = globalThis.screen;
  return { x: 0, y: 0, w: (s && s.width) || 1920, h: (s && s.height) || 1080 };
}

export function installOverlay(page) {
  if (!page.overlay) return;
  const { state, fx } = page;
  let chain = Promise.resolve();
  // the custom pet the stream last showed: its record as sent and the id it was stored under
  let lastCustom = { json: null, id: null };

  function shownAppearance() {
    const customActive = !!state.activeCustomPet && state.activeCustomPetId === lastCustom.id;
    return {
      skinId: page.currentSkin().id,
      customActive,
      customJson: customActive ? lastCustom.json : null,
      theme: state.theme,
    };
  }

  async function appearanceStep(cfg) {
    const plan = planAppearance(cfg, shownAppearance());
    if (plan.customPet) {
      await fx.importCustomPetBlueprint(plan.customPet, { activate: true, toast: false });
      lastCustom = { json: JSON.stringify(plan.customPet), id: state.activeCustomPetId };
    } else if (plan.skin) {
      await page.switchSkin(plan.skin);
    }
    if (plan.themeChanged) await fx.applyCustomTheme(plan.theme, { store: false, toast: false });
    page.wakeFrame();
  }

  // Appearance changes finish one after the other, in stream order; a broken one is skipped.
  function queueAppearance(cfg) {
    chain = chain
      .then(() => appearanceStep(cfg))
      .catch((err) => console.warn('OBS appearance update failed', err));
  }

  function applyConfig(cfg) {
    if (!isRecord(cfg)) return;
    if (typeof cfg.privacy === 'boolean' && cfg.privacy !== state.privacy) {
      page.releaseAllKeys();
      state.privacy = cfg.privacy;
    }
    if (typeof cfg.showKeyboard === 'boolean') state.showKeyboard = cfg.showKeyboard;
    if (typeof cfg.shield === 'boolean') fx.setShield(cfg.shield);
    if (Array.isArray(cfg.aiStatuses)) fx.applyAiStatuses(readStatusList(cfg.aiStatuses));
    if (isRecord(cfg.lastBubble) && cfg.lastBubble.action === 'say') fx.handleAgentEvent(cfg.lastBubble);
    fx.renderAiBar();
    page.wakeFrame();
    if (typeof cfg.skin === 'string' || Object.hasOwn(cfg, 'theme')) queueAppearance(cfg);
  }

  function onMessage(msg) {
    if (!isRecord(msg)) return;
    const p = msg.payload;
    switch (msg.type) {
      case 'snapshot':
        return applyConfig(p);
      case 'config':
        return applyConfig(msg);
      case 'input':
        return fx.handleInput(p);
      case 'pointer':
        if (isRecord(p)) fx.followPointer(p.x, p.y, screenArea(state));
        return;
      case 'shield':
        if (typeof msg.active === 'boolean') fx.setShield(msg.active);
        return;
      case 'ai':
        if (!Array.isArray(p)) return;
        state.aiTools.mcp.clear();
        return fx.applyAiStatuses(readStatusList(p));
      case 'mcp':
        return fx.handleAgentEvent(p);
      default:
    }
  }

  function onStreamError() {
    page.releaseAllKeys();
    state.mouseLeft = false;
    state.mouseRight = false;
    page.wakeFrame();
  }

  function askForTheAddress() {
    document.body.classList.add('obs-needs-key');
    fx.showToast({ kind: 'error', text: MISSING_KEY_TEXT, hideAfterMs: 0 });
  }

  // Opened once, before the first pet is mounted; the browser reconnects by itself and the bridge
  // starts again with a snapshot. Settles when the first message and the appearance it asks for
  // are done (so the first engine loaded is the pet the stream names), on a stream error, or
  // after FIRST_SNAPSHOT_MS.
  function startStream() {
    if (typeof globalThis.EventSource !== 'function') return undefined;
    const key = overlayKey(location.hash);
    if (!key) {
      askForTheAddress();
      return undefined;
    }
    let settle;
    const firstLook = new Promise((resolve) => (settle = resolve));
    const timer = setTimeout(settle, FIRST_SNAPSHOT_MS);
    const settled = (value) => {
      clearTimeout(timer);
      settle(value);
    };
    const source = new EventSource(eventStreamUrl(key));
    source.addEventListener('message', (e) => {
      let msg;
      try {
        msg = JSON.parse(e.data);
      } catch {
        return;
      }
      onMessage(msg);
      settled(chain);
    });
    source.addEventListener('error', () => {
      settled();
      onStreamError();
      // A lost connection is retried by the browser; a refused key closes the stream for good.
      if (source.readyState === EventSource.CLOSED) askForTheAddress();
    });
    return firstLook;
  }

  page.hooks.beforeMount.push(startStream);
}
