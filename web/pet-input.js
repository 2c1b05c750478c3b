// How the pet reacts to the user's input: global keys and clicks from the shell, the pointer
// anywhere on screen, and presses on the pet itself (head strokes, pokes). Also the password
// shield and the input-monitoring permission.
import * as shell from './shell.js';
import { noteKeyTime, spawnHearts, spawnPuffs, spawnStars } from './pet-motion.js';

const LEFT_KEYS = '` 1 2 3 4 5 6 esc tab q w e r t caps a s d f g shift z x c v b ctrl alt cmd'.split(' ');
const RIGHT_KEYS = '7 8 9 0 - = del y u i o p [ ] \\ h j k l ; \' ret n m , . /'.split(' ');
const BIAS = new Map([...LEFT_KEYS.map((k) => [k, -0.55]), ...RIGHT_KEYS.map((k) => [k, 0.55])]);

export const KEY_BADGE_TEXT = Object.freeze({
  ret: '⏎',
  shift: '⇧',
  cmd: '⌘',
  ctrl: 'ctrl',
  alt: 'alt',
  del: '⌫',
  space: 'space',
  tab: 'tab',
  caps: 'caps',
  esc: 'esc',
});

export const CODE_LABEL = Object.freeze({
  Escape: 'esc',
  Tab: 'tab',
  CapsLock: 'caps',
  Backspace: 'del',
  Enter: 'ret',
  Space: 'space',
  ShiftLeft: 'shift',
  ShiftRight: 'shift',
  ControlLeft: 'ctrl',
  ControlRight: 'ctrl',
  AltLeft: 'alt',
  AltRight: 'alt',
  MetaLeft: 'cmd',
  MetaRight: 'cmd',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backquote: '`',
  ArrowLeft: '←',
  ArrowUp: '↑',
  ArrowRight: '→',
  ArrowDown: '↓',
});

export const KEY_DEDUPE_MS = 110;
export const HEAD_COMBO_MS = 950;
export const POKE_COMBO_MS = 1100;
export const CLICK_AFTER_PRESS_MS = 400;
export const POINTER_FOCUS_EVERY_MS = 5000;
const STROKE_MS = 1400;
const PUFF_EVERY_MS = 420;
const BADGE_LIFE_MS = 900;
const BADGE_IN_MS = 380;
const BADGE_OUT_MS = 460;
const BADGE_OPACITY = 0.88;

export function keyBias(label) {
  return BIAS.get(label) ?? 0;
}

export function codeLabel(code) {
  if (typeof code !== 'string') return null;
  if (Object.hasOwn(CODE_LABEL, code)) return CODE_LABEL[code];
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^F[0-9]{1,2}$/.test(code)) return code.toLowerCase();
  return null;
}

export function badgeText(label) {
  if (Object.hasOwn(KEY_BADGE_TEXT, label)) return KEY_BADGE_TEXT[label];
  return [...label].length === 1 ? label.toUpperCase() : label;
}

// How the key badge looks at time t ({text, x, y, rise, opacity, scale}, written into out), or null
// when it is not shown. It rises from the paw and grows in, and shrinks out; without animation it
// shows risen and leaves at once.
export function badgeLook(badge, t, animated, out) {
  let rise = 1;
  let opacity = BADGE_OPACITY;
  let scale = 1;
  if (badge.showing) {
    if (animated && t - badge.shownAt < BADGE_IN_MS) {
      const u = Math.max(0, (t - badge.shownAt) / BADGE_IN_MS);
      rise = 1 - (1 - u) * (1 - u);
      opacity = BADGE_OPACITY * rise;
      scale = 0.7 + 0.3 * rise;
    }
  } else if (animated && t - badge.leftAt < BADGE_OUT_MS) {
    const u = Math.max(0, (t - badge.leftAt) / BADGE_OUT_MS);
    opacity = BADGE_OPACITY * (1 - u * u);
    scale = 1 - 0.52 * u * u;
  } else return null;
  out.text = badge.text;
  out.x = badge.x;
  out.y = badge.y;
  out.rise = rise;
  out.opacity = opacity;
  out.scale = scale;
  return out;
}

// Normalised screen pointer (-1..1 on both axes) over a work area, or null without one.
export function screenPointer(x, y, area) {
  if (!area || !(area.w > 0) || !(area.h > 0)) return null;
  const c = (v) => Math.max(-1, Math.min(1, v));
  return { x: c(((x - area.x) / area.w) * 2 - 1), y: c(((y - area.y) / area.h) * 2 - 1) };
}

// Poke effects per hit part: stars, hearts.
export function pokeEffects(part, combo) {
  switch (part) {
    case 'ear':
      return { stars: 3, hearts: 1 };
    case 'tail':
      return { stars: 5, hearts: 0 };
    case 'paw':
      return { stars: 3, hearts: 3 };
    case 'desk':
    case 'mouse':
      return { stars: 2, hearts: 0 };
    default:
      return { stars: combo >= 2 ? 6 : 3, hearts: combo >= 2 ? 4 : 0 };
  }
}

const num = (v) => typeof v === 'number' && Number.isFinite(v);

export function installInput(page) {
  const { state } = page;
  const now = () => performance.now();
  const random = () => Math.random();
  const engine = () => page.engine();
  const petHit = document.getElementById('pet-hit');
  state.heldKeys = new Set();
  state.permission = true;
  state.lastPuffBurstAt = -1e9;
  state.lastRhythmSide = 1;
  state.lastLocalPressAt = -1e9;
  state.click = { at: -1e9, part: null, combo: 0 };
  state.poke = null;
  state.lastFocusPointerAt = -1e9;
  const badgeTimers = { L: 0, R: 0 };
  // The key badge: its text and anchor on the canvas, and when it showed or left.
  const badge = { text: '', x: 0, y: 0, side: null, showing: false, shownAt: -1e9, leftAt: -1e9, expires: 0 };
  const look = { text: '', x: 0, y: 0, rise: 0, opacity: 0, scale: 1 };
  const pressedTimers = new Map();

  const callEngine = (name, ...args) => {
    const e = engine();
    return e && typeof e[name] === 'function' ? e[name](...args) : undefined;
  };
  const headStage = () => {
    const hp = callEngine('headPoint');
    const s = state.uiScale || 1;
    return hp ? { x: hp.x / s, y: hp.y / s } : { x: 250, y: 102 };
  };
  const toStage = (x, y) => ({ x: (x - state.offX) / state.uiScale, y: (y - state.offY) / state.uiScale });

  function trackFocusActivity(pointer) {
    if (page.overlay || state.shield) return;
    const t = now();
    if (pointer) {
      if (t - state.lastFocusPointerAt < POINTER_FOCUS_EVERY_MS) return;
      state.lastFocusPointerAt = t;
    }
    state.lastFocusAt = t;
    page.fx.recordFocusActivity?.();
  }

  function forgetLater(label) {
    clearTimeout(pressedTimers.get(label));
    pressedTimers.set(
      label,
      setTimeout(() => {
        pressedTimers.delete(label);
        state.pressedKeys.delete(label);
      }, KEY_DEDUPE_MS),
    );
  }

  // ---- key badge ----

  function hideBadge() {
    clearTimeout(badgeTimers.L);
    clearTimeout(badgeTimers.R);
    badgeTimers.L = badgeTimers.R = 0;
    if (!badge.showing) return;
    badge.showing = false;
    badge.leftAt = now();
    page.wakeFrame();
  }

  function flashBadge(label, side, point) {
    const p = point && num(point.x) && num(point.y) ? point : callEngine('pawPoint', side);
    if (!p || !num(p.x) || !num(p.y)) return;
    badge.text = badgeText(label);
    badge.x = p.x;
    badge.y = p.y;
    badge.side = side;
    badge.showing = true;
    badge.shownAt = now();
    badge.expires = badge.shownAt + BADGE_LIFE_MS;
    page.wakeFrame();
  }

  function scheduleBadge(label, side, delay, point) {
    if (state.privacy || !engine()) return;
    const other = side === 'L' ? 'R' : 'L';
    if (badge.showing && badge.side === other) hideBadge();
    clearTimeout(badgeTimers[side]);
    badgeTimers[side] = setTimeout(
      () => {
        badgeTimers[side] = 0;
        flashBadge(label, side, point);
      },
      Math.max(0, num(delay) ? delay : 0),
    );
  }

  page.hooks.frame.push((t) => {
    if (badge.showing && t >= badge.expires) hideBadge();
  });
  page.hooks.activity.push(() => badge.showing || now() - badge.leftAt < BADGE_OUT_MS);

  // ---- keys ----

  function keyboardVisible() {
    return state.showKeyboard && (!state.peekSide || state.peekPopped);
  }

  function pressKey(label) {
    if (state.shield) return;
    if (state.peekSide && state.showKeyboard) page.popPeekTemporarily(3600);
    const t = now();
    if (!label) {
      state.lastInputAt = t;
      page.wakeFrame();
      return;
    }
    if (state.pressedKeys.has(label)) return;
    state.pressedKeys.add(label);
    page.fx.recordKey();
    trackFocusActivity(false);
    state.lastInputAt = t;
    state.lastKeyAt = t;
    page.wakeFrame();
    const m = state.motion;
    if (!keyboardVisible()) {
      noteKeyTime(m, t);
      m.groovePhase += 0.95;
      const bias = keyBias(label);
      const side = bias ? Math.sign(bias) : -state.lastRhythmSide;
      state.lastRhythmSide = side;
      m.rhythmSide = side;
      m.rhythmBeat = Math.min(1, m.rhythmBeat + 0.62);
      if (state.peekSide && !state.peekPopped) {
        state.peekListening = true;
        page.updatePeekClasses();
      }
      m.hop = Math.min(0.36, m.hop + 0.16);
      m.keyBias = bias;
      page.fx.playKeySound?.(label);
      m.swayVel += 0.42 * side;
      if (random() < 0.28) m.earKick = side;
      forgetLater(label);
      return;
    }
    const res = engine() ? callEngine('press', label) : undefined;
    if (res && res.strike) {
      if (t - state.lastPuffBurstAt > PUFF_EVERY_MS) {
        state.lastPuffBurstAt = t;
        const hp = headStage();
        spawnPuffs(m, 2, hp.x, hp.y + 4, random);
      }
      forgetLater(label);
      return;
    }
    page.fx.playKeySound?.(label);
    if (engine()) {
      state.heldKeys.add(label);
      if (res && (res.side === 'L' || res.side === 'R')) scheduleBadge(label, res.side, res.delay, res.point);
    }
    noteKeyTime(m, t);
    m.groovePhase += 1.22;
    m.hop = Math.min(1.15, m.hop + 0.62);
    if (random() < 0.16) m.earKick = random() < 0.5 ? -1 : 1;
    const energy = Math.min(1, m.keyCount / 7);
    const bias = keyBias(label);
    m.keyBias = bias;
    m.swayVel += (2.1 * bias + 1.65 * Math.cos(m.groovePhase)) * (0.9 + 0.45 * energy);
    forgetLater(label);
  }

  function releaseKey(label) {
    if (!label) return;
    state.pressedKeys.delete(label);
    clearTimeout(pressedTimers.get(label));
    pressedTimers.delete(label);
    state.heldKeys.delete(label);
    callEngine('release', label);
  }

  page.hooks.releaseAll.push(() => {
    for (const label of state.heldKeys) callEngine('release', label);
    state.heldKeys.clear();
    for (const id of pressedTimers.values()) clearTimeout(id);
    pressedTimers.clear();
    hideBadge();
    badge.leftAt = -1e9; // gone at once, not fading over what comes next
  });

  // ---- global mouse ----

  function globalMouseDown(button) {
    const t = now();
    if (state.press || state.menuOpen || t - state.lastLocalPressAt < CLICK_AFTER_PRESS_MS) return;
    if (button === 'right') state.mouseRight = true;
    else state.mouseLeft = true;
    state.lastInputAt = t;
    state.lastPointerMoveAt = t;
    // the overlay mirrors the desktop's clicks; they were counted there
    if (!state.shield && !page.overlay) {
      page.fx.recordClick();
      trackFocusActivity(false);
    }
    page.wakeFrame();
  }

  function globalMouseUp(button) {
    if (button === 'left' && (state.press || state.dragging)) page.endPress(false);
    if (button === 'right') state.mouseRight = false;
    else state.mouseLeft = false;
    page.wakeFrame();
  }

  function handleInput(p) {
    if (!p || typeof p !== 'object' || typeof p.kind !== 'string') return;
    const label = typeof p.label === 'string' ? p.label : '';
    switch (p.kind) {
      case 'keydown':
        return pressKey(label);
      case 'keyup':
        return releaseKey(label);
      case 'mousedown':
        return globalMouseDown(p.button);
      case 'mouseup':
        return globalMouseUp(p.button);
      case 'ready':
        state.permission = true;
        hideGuide();
        page.scheduleTraySync();
        return;
      default:
    }
  }

  // The global pointer at (x, y) screen points; area is the screen it is normalised against.
  function followPointer(x, y, area = state.mon) {
    if (!num(x) || !num(y)) return;
    if (state.dragging && page.dragTo(x, y)) return;
    const t = now();
    if (state.winPos) {
      state.pointer = { x: x - state.winPos.x, y: y - state.winPos.y };
      state.pointerAt = t;
    }
    if (state.press || state.dragging || state.menuOpen) return;
    state.lastPointerMoveAt = t;
    trackFocusActivity(true);
    const sp = screenPointer(x, y, area);
    if (sp) {
      state.screenPtr = sp;
      state.screenPtrAt = t;
    }
    page.wakeFrame();
  }

  // ---- presses on the pet ----

  function strokeHead(side, combo) {
    const t = now();
    state.strokes = (state.strokes || 0) + 1;
    state.petSide = num(side) && side ? side : -1;
    state.pettingUntil = t + STROKE_MS;
    state.lastInputAt = t;
    page.fx.recordPet();
    const hp = headStage();
    spawnHearts(state.motion, 3, hp.x, hp.y, random);
    for (const fn of page.hooks.petCombo) fn(combo);
    page.wakeFrame();
  }

  function onStageDown(e) {
    if (e.button !== 0) return;
    const t = now();
    state.lastLocalPressAt = t;
    state.mouseLeft = false;
    state.lastPointerMoveAt = -1e9;
    state.poke = null;
    const eng = engine();
    if (!eng || typeof eng.hitTest !== 'function') return;
    const x = e.clientX - state.offX;
    const y = e.clientY - state.offY;
    const hit = eng.hitTest(x, y);
    if (hit && hit.part === 'head') {
      const c = state.click;
      const combo = c.part === 'head' && t - c.at < HEAD_COMBO_MS ? c.combo + 1 : 1;
      state.click = { at: t, part: 'head', combo };
      strokeHead(hit.side, combo);
      if (combo >= 2) {
        const sp = toStage(e.clientX, e.clientY);
        spawnStars(state.motion, 4, sp.x, sp.y, random);
        callEngine('poke', 'head', hit.side, combo);
      }
    } else if (hit && typeof eng.poke === 'function') {
      state.poke = { hit, point: { x: e.clientX, y: e.clientY } };
    }
  }

  function onStageUp() {
    const press = state.press;
    const poke = state.poke;
    state.poke = null;
    if (!press || state.dragging || now() - press.at >= 300 || !poke || !engine()) return;
    const hit = poke.hit || { part: 'body', side: 0 };
    const t = now();
    const c = state.click;
    const combo = c.part === hit.part && t - c.at < POKE_COMBO_MS ? c.combo + 1 : 1;
    state.click = { at: t, part: hit.part, combo };
    callEngine('poke', hit.part, hit.side, combo);
    const fx = pokeEffects(hit.part, combo);
    const sp = toStage(poke.point.x, poke.point.y);
    if (fx.stars) spawnStars(state.motion, fx.stars, sp.x, sp.y, random);
    if (fx.hearts) spawnHearts(state.motion, fx.hearts, sp.x, sp.y, random);
    page.wakeFrame();
  }

  // ---- shield ----

  function setShield(active) {
    const on = !!active;
    if (on === state.shield) return;
    state.shield = on;
    if (on) {
      page.releaseAllKeys();
      page.fx.hidePetBubble?.();
    }
    page.wakeFrame(true);
  }

  // ---- permission ----

  function showGuide(interactive = false) {
    if (page.withShell) page.command('open_permission_guide', { interactive });
  }
  function hideGuide() {
    if (page.withShell) page.command('close_permission_guide');
  }

  function onPermission(ev) {
    const p = ev && ev.payload;
    if (!p || typeof p !== 'object') return;
    state.permission = !!p.accessibility;
    if (state.permission) hideGuide();
    else if (!state.silentStart) showGuide();
    page.refreshMenu();
  }

  // Asks the shell whether global input may be read; an interactive check (the user asked) also
  // opens the system settings and always shows the guide. Without the shell the answer is yes.
  async function checkPermission(interactive = false) {
    if (!page.withShell) {
      state.permission = true;
      return true;
    }
    if (interactive) state.silentStart = false;
    const granted = await shell.invoke('accessibility_trusted').then(
      (v) => v === true,
      () => false,
    );
    state.permission = granted;
    if (granted) hideGuide();
    else {
      if (interactive) page.command('open_accessibility_settings');
      if (interactive || !state.silentStart) showGuide(interactive);
    }
    page.scheduleTraySync();
    return granted;
  }

  // Exposed for the agent reactions ("happy", "pet"), the menus and the overlay stream.
  page.fx.checkPermission = checkPermission;
  page.fx.strokeHead = strokeHead;
  page.fx.hideKeyBadge = hideBadge;
  page.fx.keyBadgeLook = (t, animated) => badgeLook(badge, t, animated, look);
  page.fx.handleInput = handleInput;
  page.fx.followPointer = followPointer;
  page.fx.setShield = setShield;

  petHit.addEventListener('pointerdown', onStageDown);
  window.addEventListener('pointerup', onStageUp, true);
  shell.listen('pet-input', (ev) => handleInput(ev && ev.payload));
  shell.listen('pet-pointer', (ev) => {
    const p = ev && ev.payload;
    if (p) followPointer(p.x, p.y);
  });
  shell.listen('pet-permission', onPermission);
  shell.listen('pet-privacy-shield', (ev) => {
    const p = ev && ev.payload;
    if (p && typeof p === 'object') setShield(p.active);
  });
  if (!page.withShell) {
    window.addEventListener('keydown', (e) => {
      if (!e.repeat) pressKey(codeLabel(e.code));
    });
    window.addEventListener('keyup', (e) => releaseKey(codeLabel(e.code)));
  }
}
