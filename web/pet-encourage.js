// The pet's voice on the pet page: encouragement lines in the bubble, the sound effects and the
// star prompt on the toast line. The decisions live in encourage-engine, sfx and star-prompt;
// this feature feeds them the page's state and shows what they return.
import * as shell from './shell.js';
import { ENCOURAGE_MODES, createEncourageEngine } from './encourage-engine.js';
import { createSfxEngine } from './sfx.js';
import { createStarPromptController } from './star-prompt.js';
import { spawnHearts, spawnStars } from './pet-motion.js';
import { REPO_PUBLIC_URL } from './build-config.js';

const TICK_MS = 2500;
const STAR_CHECK_MS = 25000;
const STAR_AFTER_CURSOR_THEME_MS = 2200;
const STAR_TEXT = '开源免费 · 喜欢求个 Star';
const STAR_BUTTON = '★ 点 Star';
const STAR_TOAST_MS = 14000;
const THANKS_TEXT = '谢谢你的 Star！我会继续陪你写代码 ✨';

export function installEncourage(page) {
  const { state } = page;
  const now = () => performance.now();
  const random = () => Math.random();
  const startedAt = now();
  const run = { skinSwitched: false, loginStart: false, wasStriking: false };
  const timers = { tick: 0, star: 0 };

  const stats = () => page.fx.statsSnapshot?.() ?? null;
  const engine = createEncourageEngine({
    storage: page.storage,
    onMilestoneRecorded: (id) => page.fx.recordMilestone?.(id),
  });
  const sfx = createSfxEngine();
  const star = createStarPromptController({ storage: page.storage });

  const skinId = () => (state.activeCustomPet ? 'custom' : page.currentSkin().id);
  const bubbleKind = () => page.fx.petBubbleKind?.() ?? null;
  const dragging = () => !!(state.dragging || state.grabbed);

  // ---- particles ----

  const headStage = () => {
    const e = page.engine();
    const hp = e ? e.headPoint() : null;
    const s = state.uiScale || 1;
    return hp ? { x: hp.x / s, y: hp.y / s } : { x: 250, y: 102 };
  };
  const hearts = (n, capped = true) => {
    if (capped && state.motion.hearts.length >= 10) return;
    const h = headStage();
    spawnHearts(state.motion, n, h.x, h.y, random);
  };
  const headStars = (n) => {
    const h = headStage();
    spawnStars(state.motion, n, h.x, h.y - 10, random);
  };

  // ---- encouragement ----

  function context(extra) {
    return {
      isObs: page.overlay,
      shield: !!state.shield,
      privacy: !!state.privacy,
      dragging: dragging(),
      menuOpen: !!state.menuOpen,
      sleeping: state.motion.sleep > 0.5,
      wokenByEvent: false,
      idleSinceKeyMs: now() - state.lastKeyAt,
      hasExternalMessage: bubbleKind() === 'external',
      ...extra,
    };
  }

  function emit(line) {
    if (!line) return;
    page.fx.showPetBubble?.({
      text: line.text,
      sender: line.sender,
      tone: line.tone,
      durationMs: typeof line.durationMs === 'number' ? line.durationMs : 5200,
      kind: line.kind,
    });
    if (line.effect === 'happy') {
      hearts(3);
      headStars(5);
      const e = page.engine();
      if (e && typeof e.poke === 'function') e.poke('body', 0, 1);
    } else if (line.effect === 'hearts') {
      hearts(3);
      headStars(4);
    }
    page.wakeFrame();
  }

  function tick() {
    // the silent-start flag is cleared by an interactive permission check; the start stays a
    // login-item start
    if (state.silentStart) run.loginStart = true;
    if (document.hidden) return;
    const ctx = context();
    const snap = stats();
    const line =
      engine.checkFocusBreak({ now: Date.now() }, ctx) ||
      (snap &&
        engine.checkMilestones(
          {
            keys: snap.keys,
            peakKpm: snap.peakKpm,
            milestones: snap.milestones,
            peakKpmRefreshed: state.peakKpmRaised === true,
            skinId: skinId(),
          },
          ctx,
        )) ||
      (!run.loginStart &&
        engine.checkDailyGreeting(
          { skinId: skinId(), streakDays: snap ? snap.streakDays : 1, milestones: snap ? snap.milestones : [], uptimeMs: now() - startedAt },
          ctx,
        ));
    emit(line);
  }

  function onAiDone(ev) {
    const e = ev || {};
    if (!state.shield) sfx.playAiDone();
    const snap = stats();
    emit(
      engine.onAiDone(
        { toolName: e.name, todayRounds: snap ? snap.aiTotal : 0, outputTokens: e.recentOutput, external: !!e.external },
        context({ wokenByEvent: true }),
      ),
    );
  }

  function onPetCombo(combo) {
    if (!state.shield && !state.privacy) sfx.playPet();
    emit(engine.onPetHead({ combo, skinId: skinId() }, context({ wokenByEvent: true })));
  }

  function recordFocusActivity() {
    const r = engine.recordActivity(Date.now());
    if (r.deltaMs > 0) page.fx.recordFocusMs?.(r.deltaMs);
  }

  function setEncourageMode(mode) {
    if (!ENCOURAGE_MODES.includes(mode)) return;
    engine.setMode(mode);
    const kind = bubbleKind();
    if (mode === 'off' && kind && kind !== 'external') page.fx.hidePetBubble?.();
    page.refreshMenu();
  }

  function toggleBreakReminder() {
    const on = !engine.getPrefs().breakReminder;
    engine.setBreakReminder(on);
    if (!on && bubbleKind() === 'break') page.fx.hidePetBubble?.();
    page.refreshMenu();
  }

  // ---- sound ----

  function setSfx(on) {
    state.sfx = !!on;
    page.store('nimbalo.sfx', state.sfx ? '1' : '0');
    sfx.setEnabled(state.sfx);
    page.refreshMenu();
  }

  // ---- star prompt ----

  function openProjectPage({ thanks = false } = {}) {
    star.markStarred();
    if (page.withShell) page.command('open_external_url', { url: REPO_PUBLIC_URL });
    else window.open(REPO_PUBLIC_URL, '_blank', 'noopener');
    if (!thanks) return;
    hearts(5, false);
    headStars(7);
    page.fx.showPetBubble?.({ text: THANKS_TEXT, tone: 'cheer', durationMs: 3600, kind: 'thanks' });
    page.wakeFrame();
  }

  function showStarPrompt(reason) {
    const snap = stats();
    const ok = star.canShow({
      reason,
      hasShell: page.withShell,
      isObs: page.overlay,
      permission: state.permission !== false,
      privacy: !!state.privacy,
      shield: !!state.shield,
      menuOpen: !!state.menuOpen,
      tucked: !!state.peekSide,
      toastVisible: !!page.fx.toastVisible?.(),
      dragging: dragging(),
      uptimeMs: now() - startedAt,
      idleSinceKeyMs: now() - state.lastKeyAt,
      todayKeys: snap ? snap.keys : 0,
      strokes: state.strokes || 0,
      skinSwitched: run.skinSwitched,
    });
    if (!ok) return false;
    star.markShown();
    page.fx.showToast({
      kind: 'star',
      text: STAR_TEXT,
      actions: [
        {
          label: STAR_BUTTON,
          variant: 'star',
          onClick: () => {
            page.fx.hideToast();
            openProjectPage({ thanks: true });
          },
        },
      ],
      hideAfterMs: STAR_TOAST_MS,
      onClose: () => star.markDismissed(),
    });
    return true;
  }

  // Offers the star prompt now, or after delayMs.
  function offerStarPrompt(reason, delayMs = 0) {
    if (delayMs > 0) setTimeout(() => showStarPrompt(reason), delayMs);
    else showStarPrompt(reason);
  }

  function starCheck() {
    if (star.isFinished()) {
      clearInterval(timers.star);
      timers.star = 0;
      return;
    }
    showStarPrompt('milestone');
  }

  // ---- wiring ----

  page.hooks.petCombo.push(onPetCombo);
  page.hooks.frame.push(() => {
    // the pet starts sulking
    if (state.striking && !run.wasStriking && !state.shield) sfx.playGrumpy();
    run.wasStriking = state.striking;
  });
  page.hooks.start.push(async () => {
    sfx.setEnabled(state.sfx);
    if (page.overlay) return;
    timers.tick = setInterval(tick, TICK_MS);
    if (page.withShell && !star.isFinished()) timers.star = setInterval(starCheck, STAR_CHECK_MS);
  });
  shell.listen('cursor-theme-changed', (ev) => {
    const p = ev && ev.payload;
    if (p && typeof p === 'object' && p.active === true) offerStarPrompt('delight', STAR_AFTER_CURSOR_THEME_MS);
  });
  shell.listen('github-opened', () => star.markStarred());

  Object.assign(page.fx, {
    onAiDone,
    onAiWaiting: () => !state.shield && sfx.playAiWait(),
    acknowledgeBreak: () => engine.acknowledgeBreak(Date.now()),
    recordFocusActivity,
    playKeySound: (label) => !state.privacy && sfx.playKey(label),
    noteUserSkinSwitch: () => (run.skinSwitched = true),
    setEncourageMode,
    toggleBreakReminder,
    encourageSnapshot: () => engine.getPrefs(),
    setSfx,
    openProjectPage,
    offerStarPrompt,
  });
}
