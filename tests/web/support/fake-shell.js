// A recording stand-in for the shell's injected page API. Installed with
// page.addInitScript({ path }) before a page loads; drive it from tests through
// window.__fakeShell:
//   calls                      every invoke as {cmd, args}
//   emitted                    every emit / emitTo as {label, event, payload}
//   handle(cmd, fn)            answer a command (fn(args) may return a value, a Promise, or throw)
//   fire(event, payload)       deliver an event to the page's listeners
//   label                      this window's label (set window.__fakeShellLabel first to change)
(() => {
  const listeners = new Map();
  const handlers = new Map();
  const shell = {
    calls: [],
    emitted: [],
    handle(cmd, fn) {
      handlers.set(cmd, fn);
    },
    fire(event, payload) {
      for (const fn of [...(listeners.get(event) || [])]) fn({ event, payload });
    },
    listenerCount(event) {
      return (listeners.get(event) || new Set()).size;
    },
  };
  window.__fakeShell = shell;
  window.__NIMBALO__ = {
    label: window.__fakeShellLabel || 'main',
    invoke(cmd, args = {}) {
      shell.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const fn = handlers.get(cmd);
      if (!fn) return Promise.resolve(null);
      try {
        return Promise.resolve(fn(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
    emit(event, payload) {
      shell.emitted.push({ label: null, event, payload });
      shell.fire(event, payload);
      return Promise.resolve();
    },
    emitTo(label, event, payload) {
      shell.emitted.push({ label, event, payload });
      if (label === window.__NIMBALO__.label) shell.fire(event, payload);
      return Promise.resolve();
    },
  };
})();
