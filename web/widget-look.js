// Look settings shared by the two desktop widget pages: theme and opacity normalisation, the
// resolved theme, and the theme button's title.

export function normalizeTheme(text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (t === 'light' || t === 'frost') return 'light';
  if (t === 'dark' || t === 'obsidian') return 'dark';
  return 'auto';
}

export function normalizeOpacity(value) {
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n) || n <= 0) return 92;
  return Math.min(100, Math.max(65, Math.round(n)));
}

const darkQuery = () => (globalThis.matchMedia ? globalThis.matchMedia('(prefers-color-scheme: dark)') : null);

// "light" or "dark": the mode itself, or for auto the window's hint, else the system preference.
export function resolveTheme(mode, hint) {
  if (mode === 'light' || mode === 'dark') return mode;
  if (hint === 'light' || hint === 'dark') return hint;
  return darkQuery()?.matches ? 'dark' : 'light';
}

export const nextThemeMode = (mode) => (mode === 'auto' ? 'light' : mode === 'light' ? 'dark' : 'auto');

export function themeButtonTitle(mode, resolved) {
  if (mode === 'light') return '外观：浅色模式 · 点击切换';
  if (mode === 'dark') return '外观：深色模式 · 点击切换';
  return `外观：跟随系统（当前${resolved === 'dark' ? '深色' : '浅色'}）· 点击切换`;
}

// Calls `fn` on a change of the system colour-scheme preference.
export function onSystemThemeChange(fn) {
  darkQuery()?.addEventListener?.('change', (e) => fn(e.matches ? 'dark' : 'light'));
}

// Local midnight of today, in epoch milliseconds.
export function localMidnightMs(now = Date.now()) {
  const d = new Date(now);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

// Calls `send(x, y)` 350 ms after the window's last move, with the physical position the move
// reported divided by the window's scale factor (1 when it cannot be read).
export function reportMoves(win, send) {
  let timer = null;
  let last = null;
  win.onMoved((e) => {
    const p = e && e.payload;
    if (!p || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return;
    last = { x: p.x, y: p.y };
    clearTimeout(timer);
    timer = setTimeout(async () => {
      let scale = 1;
      try {
        const f = await win.scaleFactor();
        if (typeof f === 'number' && f > 0) scale = f;
      } catch {
        // taken as 1
      }
      send(last.x / scale, last.y / scale);
    }, 350);
  });
}
