// When the toast line may ask for a star on the project page: at most twice in the program's
// life, never again after a star or a dismissal, and only at a calm, happy moment.

export const STAR_PROMPT_STORAGE_KEY = 'nimbalo.starPrompt.v1';
export const STAR_PROMPT_MAX_SHOWS = 2;
export const STAR_PROMPT_COOLDOWN_MS = 14 * 24 * 60 * 60 * 1000;
export const STAR_PROMPT_TYPING_KEYS = 66;
export const STAR_PROMPT_TYPING_UPTIME_MS = 180000;
export const STAR_PROMPT_INTERACT_UPTIME_MS = 90000;
export const STAR_PROMPT_DELIGHT_UPTIME_MS = 30000;
export const STAR_PROMPT_TYPING_QUIET_MS = 2500;

const STATUSES = new Set(['pending', 'snoozed', 'starred', 'dismissed']);
const num = (v, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function normalizeStarState(raw, now) {
  const src = raw && typeof raw === 'object' ? raw : {};
  return {
    status: STATUSES.has(src.status) ? src.status : 'pending',
    shownCount: Math.min(STAR_PROMPT_MAX_SHOWS, Math.max(0, Math.floor(num(src.shownCount)))),
    lastShownAt: num(src.lastShownAt),
    firstSeenAt: num(src.firstSeenAt, now),
  };
}

export function createStarPromptController({ storage = null, clock = () => Date.now() } = {}) {
  function write(s) {
    try {
      if (storage) storage.setItem(STAR_PROMPT_STORAGE_KEY, JSON.stringify(s));
    } catch {
      /* not kept past this page */
    }
    return s;
  }

  let memory = null; // the state when storage cannot hold it
  function read() {
    let text = null;
    try {
      text = storage ? storage.getItem(STAR_PROMPT_STORAGE_KEY) : null;
    } catch {
      text = null;
    }
    if (text === null || text === undefined) {
      if (memory) return { ...memory };
      memory = write({ status: 'pending', shownCount: 0, lastShownAt: 0, firstSeenAt: clock() });
      return { ...memory };
    }
    let raw = null;
    try {
      raw = JSON.parse(text);
    } catch {
      raw = null;
    }
    return normalizeStarState(raw, clock());
  }

  function update(change) {
    const s = read();
    change(s);
    memory = { ...s };
    write(s);
    return { ...s };
  }

  const finished = (s) => s.status === 'starred' || s.status === 'dismissed' || s.shownCount >= STAR_PROMPT_MAX_SHOWS;

  // ctx: {reason ("milestone" | "delight"), hasShell, isObs, permission, privacy, shield, menuOpen,
  // tucked, toastVisible, dragging, uptimeMs, idleSinceKeyMs, todayKeys, strokes, skinSwitched}
  function canShow(ctx = {}) {
    const c = ctx || {};
    const s = read();
    if (finished(s)) return false;
    if (!c.hasShell || c.isObs || !c.permission) return false;
    if (c.privacy || c.shield || c.menuOpen || c.tucked || c.toastVisible || c.dragging) return false;
    if (s.lastShownAt > 0 && clock() - s.lastShownAt < STAR_PROMPT_COOLDOWN_MS) return false;
    const uptime = num(c.uptimeMs);
    if (c.reason === 'delight') return uptime >= STAR_PROMPT_DELIGHT_UPTIME_MS;
    if (c.reason !== 'milestone') return false;
    if (num(c.idleSinceKeyMs, Infinity) < STAR_PROMPT_TYPING_QUIET_MS) return false;
    const typed = num(c.todayKeys) >= STAR_PROMPT_TYPING_KEYS && uptime >= STAR_PROMPT_TYPING_UPTIME_MS;
    const played = (num(c.strokes) >= 2 || !!c.skinSwitched) && uptime >= STAR_PROMPT_INTERACT_UPTIME_MS;
    return typed || played;
  }

  return {
    getState: read,
    isFinished: () => finished(read()),
    canShow,
    markShown: () =>
      update((s) => {
        s.shownCount = Math.min(STAR_PROMPT_MAX_SHOWS, s.shownCount + 1);
        s.status = s.shownCount >= STAR_PROMPT_MAX_SHOWS ? 'dismissed' : 'snoozed';
        s.lastShownAt = clock();
      }),
    markStarred: () => update((s) => (s.status = 'starred')),
    markDismissed: () => update((s) => (s.status = 'dismissed')),
  };
}
