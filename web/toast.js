// The toast line at the bottom of the pet window: a coloured dot, a short text, optional action
// buttons and a close button. One toast at a time; showing another replaces it.

// After a hover the toast keeps at most this much time.
const HOVER_REARM_MS = 1800;
const GONE_MS = 240;
const RESYNC_MS = 260;

const KINDS = new Set(['latest', 'star', 'error']);
const VARIANTS = new Set(['link', 'star']);

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function installToast(page) {
  const toast = document.getElementById('update-toast');
  let shown = false;
  let hovered = false;
  let delay = 0;
  const timers = { hide: 0, gone: 0, resync: 0, raf: 0 };

  function clearTimers() {
    clearTimeout(timers.hide);
    clearTimeout(timers.gone);
    clearTimeout(timers.resync);
    cancelAnimationFrame(timers.raf);
    timers.hide = timers.gone = timers.resync = timers.raf = 0;
  }

  function armHide(ms) {
    clearTimeout(timers.hide);
    timers.hide = ms > 0 ? setTimeout(hideToast, ms) : 0;
  }

  function button(label, cls, onClick) {
    const b = el('button', cls, label);
    b.type = 'button';
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      onClick();
    });
    // a press on a button is not a press on the pet behind it
    b.addEventListener('pointerdown', (e) => e.stopPropagation());
    return b;
  }

  function showToast({ kind = 'latest', text, actions = [], hideAfterMs = 0, onClose } = {}) {
    const body = typeof text === 'string' ? text : '';
    if (!body) return;
    clearTimers();
    delay = typeof hideAfterMs === 'number' && Number.isFinite(hideAfterMs) && hideAfterMs > 0 ? hideAfterMs : 0;
    toast.className = `update-toast ${KINDS.has(kind) ? kind : 'latest'}`;
    const parts = [el('span', 'ut-dot'), el('span', 'ut-text', body)];
    for (const a of Array.isArray(actions) ? actions : []) {
      if (!a || typeof a.label !== 'string' || !a.label) continue;
      const variant = VARIANTS.has(a.variant) ? a.variant : 'link';
      parts.push(button(a.label, `ut-btn ${variant}`, () => typeof a.onClick === 'function' && a.onClick()));
    }
    const close = button('×', 'toast-close', () => {
      if (typeof onClose === 'function') onClose();
      hideToast();
    });
    close.setAttribute('aria-label', '关闭提示');
    parts.push(close);
    toast.replaceChildren(...parts);
    if (toast.hidden) {
      toast.hidden = false;
      void toast.offsetWidth; // measured before it shows, so the entrance plays
    }
    toast.classList.add('show');
    shown = true;
    timers.raf = requestAnimationFrame(() => shown && page.syncHitShape());
    timers.resync = setTimeout(() => shown && page.syncHitShape(), RESYNC_MS);
    if (delay && !hovered) armHide(delay);
    page.wakeFrame();
  }

  function hideToast() {
    clearTimers();
    delay = 0;
    if (!shown) return;
    shown = false;
    toast.classList.remove('show');
    page.syncHitShape();
    timers.gone = setTimeout(() => {
      if (!shown) toast.hidden = true;
    }, GONE_MS);
  }

  toast.addEventListener('pointerenter', () => {
    hovered = true;
    clearTimeout(timers.hide);
    timers.hide = 0;
  });
  toast.addEventListener('pointerleave', () => {
    hovered = false;
    if (shown && delay) armHide(Math.min(delay, HOVER_REARM_MS));
  });

  // the entrance starts on the next rendered frame, so its end can come after the 260 ms resync
  toast.addEventListener('transitionend', (e) => {
    if (shown && e.target === toast && e.propertyName === 'transform') page.syncHitShape();
  });

  page.hooks.hudBoxes.push((out) => {
    if (shown) out.push(toast.getBoundingClientRect());
  });
  page.fx.showToast = showToast;
  page.fx.hideToast = hideToast;
  page.fx.toastVisible = () => shown;
}
