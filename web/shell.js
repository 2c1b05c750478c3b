// The one adapter between the pages and the desktop shell.
//
// The shell injects `globalThis.__NIMBALO__` before any page script runs:
//   invoke(cmd, args) -> Promise          app commands ("get_app_version") and granted plugin
//                                         commands ("plugin:window|set_position")
//   listen(event, handler) -> Promise<unlisten>   handler receives {event, payload}
//   emit(event, payload) -> Promise       to every window
//   emitTo(label, event, payload) -> Promise
//   label                                 the label of the window holding this page
// Tests install a fake with the same shape before the page loads. Pages served by the bridge
// (the overlay) have no shell at all: `hasShell()` is false there.

const native = () => globalThis.__NIMBALO__;

export function hasShell() {
  return !!native();
}

function requireShell() {
  const n = native();
  if (!n) throw new Error('no desktop shell');
  return n;
}

// The text of a failure: a command's rejection (a string) or an error's message; empty when it
// has none.
export function errorText(err) {
  if (typeof err === 'string') return err;
  return typeof err?.message === 'string' ? err.message : '';
}

export function invoke(cmd, args = {}) {
  try {
    return requireShell().invoke(cmd, args);
  } catch (err) {
    return Promise.reject(errorText(err));
  }
}

export function listen(event, handler) {
  const n = native();
  if (!n) return Promise.resolve(() => {});
  return n.listen(event, handler);
}

export function emit(event, payload) {
  const n = native();
  return n ? n.emit(event, payload) : Promise.resolve();
}

export function emitTo(label, event, payload) {
  const n = native();
  return n ? n.emitTo(label, event, payload) : Promise.resolve();
}

function windowCall(label, cmd, args = {}) {
  return invoke(`plugin:window|${cmd}`, { label, ...args });
}

// The window holding this page. Positions and sizes are logical unless named physical.
export function currentWindow() {
  const label = native() ? native().label : 'main';
  return {
    label,
    scaleFactor: () => windowCall(label, 'scale_factor'),
    outerPosition: () => windowCall(label, 'outer_position'),
    innerSize: () => windowCall(label, 'inner_size'),
    outerSize: () => windowCall(label, 'outer_size'),
    currentMonitor: () => windowCall(label, 'current_monitor'),
    theme: () => windowCall(label, 'theme'),
    isVisible: () => windowCall(label, 'is_visible'),
    setPosition: (x, y) => windowCall(label, 'set_position', { value: { type: 'Logical', x, y } }),
    setSize: (width, height) =>
      windowCall(label, 'set_size', { value: { type: 'Logical', width, height } }),
    setAlwaysOnTop: (value) => windowCall(label, 'set_always_on_top', { value }),
    setIgnoreCursorEvents: (value) => windowCall(label, 'set_ignore_cursor_events', { value }),
    startDragging: () => windowCall(label, 'start_dragging'),
    show: () => windowCall(label, 'show'),
    hide: () => windowCall(label, 'hide'),
    close: () => windowCall(label, 'close'),
    setFocus: () => windowCall(label, 'set_focus'),
    onMoved: (handler) => listen('window-moved', (e) => e.payload?.label === label && handler(e)),
    onThemeChanged: (handler) =>
      listen('window-theme-changed', (e) => e.payload?.label === label && handler(e)),
  };
}
