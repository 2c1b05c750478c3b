// Pure parts of the pet page's menus and synchronisation: the state snapshot the control centre
// draws, the update labels of the tray and the menu, the update records built from the updater's
// events, the in-page menu's placement and the report-card command's options.

export const DEFAULT_APP_VERSION = '1.6.11';
export const DEFAULT_PET_COLOR = '#38bdf8';
export const MIN_MENU_SCALE = 0.35;
export const MAX_MENU_SCALE = 2;
const SCALE_TOLERANCE = 0.005;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const str = (v) => (typeof v === 'string' ? v : '');

// ---- update labels ----------------------------------------------------------------------------

function installingLabel(info) {
  switch (info.phase) {
    case 'opened':
      return '安装镜像已打开…';
    case 'restarting':
      return '安装完成，正在重启…';
    case 'installing':
      return '正在自动安装更新…';
    case 'opening':
      return '正在打开新版本所在的文件夹…';
    default:
      return typeof info.percent === 'number' && Number.isFinite(info.percent)
        ? `正在下载更新 ${Math.round(info.percent)}%…`
        : '正在下载更新…';
  }
}

const availableVersion = (info) => (info.available && str(info.version) ? str(info.version) : '');

// The tray's update entry, or null when there is nothing to say.
export function trayUpdateLabel(info, appVersion) {
  if (!isObject(info)) return null;
  if (info.installing) return installingLabel(info);
  if (info.checking) return '正在检查更新…';
  const version = availableVersion(info);
  if (version) return `升级到 v${version}…`;
  if (info.error) return '检查更新（检查失败，点击重试）';
  if (info.checked && !info.available) {
    return `检查更新（已是最新 v${str(info.current) || str(appVersion) || DEFAULT_APP_VERSION}）`;
  }
  return null;
}

// The menu's update button.
export function updateButtonLabel(info) {
  if (!isObject(info)) return '检查更新';
  if (info.installing === true) return installingLabel(info);
  if (info.checking === true) return '正在检查更新…';
  const version = info.available === true ? str(info.version).trim() : '';
  if (version) return `升级到 v${version}`;
  return str(info.message).trim() || '检查更新';
}

const ERROR_WORDS = ['超时', '失败', '无法连接', '未就绪'];

// Update info from an update-status payload (or a check's reply); null for an empty payload.
export function updateInfoFromStatus(payload) {
  if (!isObject(payload) || Object.keys(payload).length === 0) return null;
  const message = str(payload.message);
  const error = !payload.available && ERROR_WORDS.some((w) => message.includes(w));
  return { ...payload, checking: false, checked: true, error };
}

const PHASE_MESSAGES = { opened: '安装界面已打开，请拖入「应用程序」', restarting: '安装完成，正在重启…' };

export function updateInfoFromProgress(prev, payload) {
  const p = isObject(payload) ? payload : {};
  const base = isObject(prev) ? prev : {};
  const finished = !!p.finished;
  const phase = str(p.phase) || (finished ? 'restarting' : 'downloading');
  const percent = typeof p.percent === 'number' && Number.isFinite(p.percent) ? p.percent : null;
  return {
    ...base,
    installing: !finished,
    checking: false,
    phase,
    percent,
    error: false,
    message: PHASE_MESSAGES[phase] ?? base.message ?? null,
  };
}

// After an installation that failed (update-failed): no longer installing, and a release found
// before is offered again.
export function updateInfoAfterFailure(prev) {
  const base = isObject(prev) ? prev : {};
  return { ...base, installing: false, checking: false, phase: null, percent: null };
}

// ---- snapshot ---------------------------------------------------------------------------------

export function canSizeDown(scale) {
  return scale > MIN_MENU_SCALE + SCALE_TOLERANCE;
}
export function canSizeUp(scale) {
  return scale < MAX_MENU_SCALE - SCALE_TOLERANCE;
}

// The state record that the control centre draws. `s` carries the page's values:
// {appVersion, skin, scale, toggles, encourage, themeName, customPets, activeCustomPetId, panels,
//  importHint, importHintErr, aiMonitor, aiItems, aiTools, updateInfo, permission}.
export function buildMenuStateSnapshot(s) {
  const scale = typeof s.scale === 'number' && Number.isFinite(s.scale) ? s.scale : 1;
  const items = s.aiMonitor ? (s.aiItems || []) : [];
  const attention = items.some((i) => i.state === 'attention');
  const t = s.toggles || {};
  const panels = s.panels || {};
  return {
    appVersion: str(s.appVersion) || DEFAULT_APP_VERSION,
    skin: s.skin,
    scale,
    canSizeDown: canSizeDown(scale),
    canSizeUp: canSizeUp(scale),
    toggles: {
      keyboard: !!t.keyboard,
      privacy: !!t.privacy,
      sfx: !!t.sfx,
      peek: !!t.peek,
      ai: !!t.ai,
      lock: !!t.lock,
      breakReminder: !!t.breakReminder,
    },
    encourage: { mode: s.encourage?.mode ?? 'gentle', breakReminder: s.encourage?.breakReminder ?? true },
    customThemeName: str(s.themeName),
    customPets: (s.customPets || []).map((p) => ({
      id: str(p.id),
      name: str(p.name),
      color: str(p.color) || DEFAULT_PET_COLOR,
    })),
    activeCustomPetId: str(s.activeCustomPetId),
    menuMoreOpen: !!panels.more,
    menuSkinsOpen: !!panels.skins,
    menuImportOpen: !!panels.import,
    menuAiToolsOpen: !!panels.aiTools,
    menuImportHint: str(s.importHint),
    menuImportHintErr: !!s.importHintErr,
    aiCount: items.length,
    aiWorkingOnly: items.length > 0 && !attention,
    aiItems: items.map((i) => ({ id: str(i.id), name: str(i.name), state: str(i.state), detail: str(i.detail) })),
    aiTools: s.aiTools || [],
    updateInfo: isObject(s.updateInfo) ? s.updateInfo : null,
    permission: !!s.permission,
  };
}

// ---- in-page menu placement -------------------------------------------------------------------

const MENU_MARGIN = 6;

// Where the in-page menu goes for an anchor (x, y) in a window of winW x winH.
export function menuPlacement({ x, y, menuWidth, menuScrollHeight, winW, winH }) {
  const width = Math.min(Math.ceil(menuWidth) || 224, Math.max(160, winW - 2 * MENU_MARGIN));
  const height = Math.min(Math.ceil(menuScrollHeight) || 340, Math.max(140, winH - 2 * MENU_MARGIN));
  const left = Math.max(MENU_MARGIN, Math.min(x, winW - width - MENU_MARGIN));
  let top = y + height > winH - MENU_MARGIN ? y - height : y;
  top = Math.max(MENU_MARGIN, Math.min(top, winH - height - MENU_MARGIN));
  return { left, top, width, height };
}

// ---- report card command ----------------------------------------------------------------------

// "action:zoma-card[:light|:dark][:next]" -> {theme, next}
export function zomaCardOptions(text) {
  const t = str(text);
  const theme = t.includes(':light') ? 'light' : t.includes(':dark') ? 'dark' : null;
  return { theme, next: t.endsWith(':next') };
}

// ---- MCP client configuration -----------------------------------------------------------------

export function fallbackMcpConfig(command) {
  return JSON.stringify({ mcpServers: { nimbalo: { command, args: ['--mcp'] } } }, null, 2);
}
