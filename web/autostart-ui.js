// Launch at login as the pages show and switch it: the texts in both languages, the state and
// error records from the native commands, a controller that keeps the last known state, and the
// drawing of the switch. The truth lives in the operating system; a failed read never turns the
// switch on.

const BLOCK_MESSAGES_ZH = Object.freeze({
  dmg_volume: '请先将 Nimbalo 拖入「应用程序」文件夹后再开启开机自启动',
  app_translocation:
    '当前正从临时安全隔离路径运行，请先将 Nimbalo 拖入「应用程序」文件夹并重新打开后再开启开机自启动',
  temp_directory: '当前正从系统临时目录运行，请先将 Nimbalo 安装或移动到固定目录后再开启开机自启动',
  invalid_path: '无法识别当前应用安装路径，请重新安装 Nimbalo 后再试',
});

const BLOCK_MESSAGES_EN = Object.freeze({
  dmg_volume: 'Please drag Nimbalo into the Applications folder before enabling Launch at Login',
  app_translocation:
    'Nimbalo is running from a temporary Gatekeeper translocation path. Move it to Applications and relaunch first',
  temp_directory: 'Nimbalo is running from a temporary directory. Please install or move it to a permanent folder first',
  invalid_path: 'Unable to determine the current Nimbalo executable path. Please reinstall and try again',
});

export const AUTOSTART_COPY = Object.freeze({
  zh: Object.freeze({
    label: '开机自启动',
    trayLabel: '开机自启动',
    tooltipEnabled: '已开启开机自启动（登录后静默出现在桌角，不弹窗打扰）',
    tooltipDisabled: '开启后登录系统时自动在桌角静默启动 Nimbalo',
    tooltipUnsupported: '仅桌面版支持开机自启动',
    enabledToast: '已开启开机自启动（下次登录将静默启动）',
    disabledToast: '已关闭开机自启动',
    desktopOnlyError: '仅桌面版支持开机自启动',
    genericError: '切换开机自启动失败，请检查系统登录项设置后重试',
    blockMessages: BLOCK_MESSAGES_ZH,
  }),
  en: Object.freeze({
    label: 'Launch at Login',
    trayLabel: 'Launch at Login',
    tooltipEnabled: 'Launch at Login is enabled (starts silently in the corner without popups)',
    tooltipDisabled: 'Start Nimbalo silently in the desktop corner when you log in',
    tooltipUnsupported: 'Launch at Login is only available in the desktop app',
    enabledToast: 'Launch at Login enabled (starts silently on next login)',
    disabledToast: 'Launch at Login disabled',
    desktopOnlyError: 'Launch at Login is only available in the desktop app',
    genericError: 'Failed to update Launch at Login. Please check system login items and try again',
    blockMessages: BLOCK_MESSAGES_EN,
  }),
});

export const BLOCK_CODES = Object.freeze(['dmg_volume', 'app_translocation', 'temp_directory', 'invalid_path']);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const nonBlank = (v) => (typeof v === 'string' && v.trim() ? v.trim() : null);
const isBlockCode = (code) => typeof code === 'string' && BLOCK_CODES.includes(code);

export function resolveAutostartLocale(source) {
  let raw = source;
  if (raw === undefined) {
    const nav = globalThis.navigator;
    raw = nav ? nav.language || (Array.isArray(nav.languages) ? nav.languages[0] : '') : '';
  } else if (isObject(raw)) {
    raw = raw.language || (Array.isArray(raw.languages) ? raw.languages[0] : '');
  }
  const tag = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
  return tag === 'en' || tag.startsWith('en-') || tag.startsWith('en_') ? 'en' : 'zh';
}

export function getAutostartCopy(locale) {
  return locale === 'en' ? AUTOSTART_COPY.en : AUTOSTART_COPY.zh;
}

export function normalizeAutostartState(raw, fallbackSupported = true) {
  if (!isObject(raw)) {
    const supported = !!fallbackSupported;
    return {
      supported,
      enabled: false,
      launchedByAutostart: false,
      canEnable: supported,
      blockReason: null,
      blockMessage: null,
      blockMessageEn: null,
    };
  }
  const supported = raw.supported === true;
  const blockReason = nonBlank(raw.blockReason);
  return {
    supported,
    enabled: supported && raw.enabled === true,
    launchedByAutostart: raw.launchedByAutostart === true,
    canEnable: supported && raw.canEnable !== false && !blockReason,
    blockReason,
    blockMessage: nonBlank(raw.blockMessage),
    blockMessageEn: nonBlank(raw.blockMessageEn),
  };
}

export function formatAutostartBlockReason(state, locale) {
  const copy = getAutostartCopy(locale);
  if (!isObject(state) || state.canEnable) return '';
  if (!state.supported) return copy.tooltipUnsupported;
  if (isBlockCode(state.blockReason)) return copy.blockMessages[state.blockReason];
  const own = locale === 'en' ? nonBlank(state.blockMessageEn) : nonBlank(state.blockMessage);
  return own || nonBlank(state.blockMessage) || nonBlank(state.blockMessageEn) || copy.genericError;
}

export function formatAutostartError(err, locale) {
  const copy = getAutostartCopy(locale);
  if (err === null || err === undefined) return copy.genericError;
  if (typeof err === 'string') return nonBlank(err) || copy.genericError;
  if (!isObject(err)) return copy.genericError;
  if (isBlockCode(err.code)) return copy.blockMessages[err.code];
  const first = locale === 'en' ? [err.messageEn, err.message] : [err.message, err.messageEn];
  for (const m of first) if (nonBlank(m)) return nonBlank(m);
  if (isObject(err.state)) {
    const state = normalizeAutostartState(err.state);
    if (!state.canEnable) return formatAutostartBlockReason(state, locale);
  }
  return copy.genericError;
}

function noticeFor(err, locale) {
  const code = isObject(err) ? err.code : null;
  return { kind: isBlockCode(code) ? 'warn' : 'error', text: formatAutostartError(err, locale) };
}

export function createAutostartController({ invoke, isDesktop = true, locale, onChange, onFeedback } = {}) {
  const loc = locale === 'en' ? 'en' : 'zh';
  const copy = getAutostartCopy(loc);
  let state = normalizeAutostartState(null, !!isDesktop);
  let busy = false;
  let notice = null;
  let inFlight = null;

  const snapshot = () => ({ ...state, busy, notice: notice ? { ...notice } : null, locale: loc });
  const changed = () => {
    if (typeof onChange === 'function') onChange(snapshot());
  };
  const feedback = (f) => {
    if (typeof onFeedback === 'function') onFeedback({ ...f });
  };
  const call = (cmd, args) => {
    try {
      return Promise.resolve(invoke(cmd, args));
    } catch (err) {
      return Promise.reject(err);
    }
  };

  function refresh() {
    if (!isDesktop) {
      state = normalizeAutostartState(null, false);
      changed();
      return Promise.resolve(snapshot());
    }
    if (inFlight) return inFlight;
    inFlight = call('get_autostart_state')
      .then(
        (reply) => {
          if (isObject(reply)) {
            state = normalizeAutostartState(reply);
            if (state.canEnable && notice && notice.kind === 'warn') notice = null;
          }
        },
        () => {
          /* a failed read keeps the last known state */
        },
      )
      .then(() => {
        inFlight = null;
        changed();
        return snapshot();
      });
    return inFlight;
  }

  async function setEnabled(next) {
    const want = !!next;
    if (busy) return { ok: false, busy: true, rolledBack: false, state: snapshot() };
    if (!isDesktop) {
      state = normalizeAutostartState(null, false);
      notice = { kind: 'warn', text: copy.desktopOnlyError };
      changed();
      feedback(notice);
      return { ok: false, rolledBack: true, message: copy.desktopOnlyError, state: snapshot() };
    }
    const previous = state.enabled;
    busy = true;
    changed();
    try {
      const reply = await call('set_autostart_enabled', { enabled: want });
      state = normalizeAutostartState(reply);
      notice = null;
      busy = false;
      const message = state.enabled ? copy.enabledToast : copy.disabledToast;
      changed();
      feedback({ kind: 'success', text: message });
      return { ok: true, rolledBack: false, message, state: snapshot() };
    } catch (err) {
      if (isObject(err) && isObject(err.state)) {
        state = normalizeAutostartState(err.state);
      } else {
        const again = await call('get_autostart_state').catch(() => null);
        if (isObject(again)) state = normalizeAutostartState(again);
        else state = { ...state, enabled: want ? false : previous };
      }
      notice = noticeFor(err, loc);
      busy = false;
      changed();
      feedback(notice);
      return { ok: false, rolledBack: true, message: notice.text, state: snapshot() };
    }
  }

  return {
    locale: loc,
    copy,
    getState: snapshot,
    refresh,
    setEnabled,
    toggle: () => setEnabled(!state.enabled),
    applyExternalState(raw) {
      if (!isObject(raw)) return;
      state = normalizeAutostartState(raw);
      if (state.enabled) notice = null;
      changed();
    },
    applyExternalError(err) {
      if (isObject(err) && isObject(err.state)) state = normalizeAutostartState(err.state);
      else state = { ...state, enabled: false };
      notice = noticeFor(err, loc);
      changed();
      feedback(notice);
    },
    clearNotice() {
      notice = null;
      changed();
    },
  };
}

export function applyAutostartDOM({ btnEl, labelEl, noticeEl, state, locale } = {}) {
  const loc = locale === 'en' ? 'en' : 'zh';
  const copy = getAutostartCopy(loc);
  const s = isObject(state) ? state : normalizeAutostartState(null);
  if (labelEl) labelEl.textContent = copy.label;
  if (btnEl) {
    const blocked = !s.supported || !s.canEnable;
    btnEl.classList.toggle('on', !!s.enabled);
    btnEl.classList.toggle('is-busy', !!s.busy);
    btnEl.classList.toggle('is-blocked', blocked);
    btnEl.setAttribute('aria-checked', s.enabled ? 'true' : 'false');
    btnEl.setAttribute('aria-busy', s.busy ? 'true' : 'false');
    btnEl.title = !s.supported
      ? copy.tooltipUnsupported
      : !s.canEnable
        ? formatAutostartBlockReason(s, loc)
        : s.enabled
          ? copy.tooltipEnabled
          : copy.tooltipDisabled;
  }
  if (noticeEl) {
    const n = s.notice;
    if (n && n.text) {
      noticeEl.textContent = n.text;
      noticeEl.className = `autostart-notice is-${n.kind || 'warn'}`;
      noticeEl.hidden = false;
    } else {
      noticeEl.textContent = '';
      noticeEl.className = 'autostart-notice';
      noticeEl.hidden = true;
    }
  }
}
