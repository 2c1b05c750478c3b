// The updater window: checks for a release, shows its notes, starts the installation and follows
// its progress. Release notes come from the network and are only ever inserted as text.
import * as shell from './shell.js';
import { REPO_PUBLIC_URL } from './build-config.js';

const GITHUB_URL = REPO_PUBLIC_URL;
const MODES = ['checking', 'available', 'downloading', 'opened', 'latest', 'error'];

const $ = (id) => document.getElementById(id);
const platformText = navigator.platform || navigator.userAgent || '';
// Windows has an installer of its own; every other system gets the in-place wording.
const windowsWording = /win/i.test(platformText);

const state = {
  mode: 'checking',
  current: '1.6.11',
  version: null,
  notes: '',
  source: null,
  percent: 0,
  downloaded: 0,
  total: null,
  phase: null,
  errorMsg: '',
};

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

export function formatMB(bytes) {
  if (!isNumber(bytes) || bytes <= 0) return '';
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

// Notes as paragraphs and bullets: a bulleted list when nearly every line is a bullet.
export function parseNotes(text) {
  const lines = String(text || '')
    .split('\n')
    .map((l) => l.replace(/\r$/, '').trim())
    .filter(Boolean);
  if (!lines.length) return { paragraphs: ['包含稳定性改进、交互体验优化与最新性能提升。'], bullets: [] };
  const bullet = /^[-*•]\s+/;
  const bullets = lines.filter((l) => bullet.test(l));
  if (bullets.length && bullets.length >= lines.length - 2) {
    return {
      paragraphs: lines.filter((l) => !bullet.test(l) && !/^本次更新亮点[:：]?$/.test(l)),
      bullets: bullets.map((l) => l.replace(bullet, '')),
    };
  }
  return { paragraphs: lines, bullets: [] };
}

function renderNotes() {
  const box = $('notes');
  const { paragraphs, bullets } = parseNotes(state.notes);
  const nodes = paragraphs.map((t) => {
    const p = document.createElement('p');
    p.textContent = t;
    return p;
  });
  if (bullets.length) {
    const ul = document.createElement('ul');
    for (const t of bullets) {
      const li = document.createElement('li');
      li.textContent = t;
      ul.append(li);
    }
    nodes.push(ul);
  }
  box.replaceChildren(...nodes);
}

function button(label, action, { primary = false, disabled = false } = {}) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = primary ? 'btn primary' : 'btn';
  b.textContent = label;
  b.disabled = disabled;
  if (action) b.addEventListener('click', action);
  return b;
}

function showView(name) {
  for (const v of ['checking', 'notes', 'progress', 'state']) $(`view-${v}`).hidden = v !== name;
}

function drawProgress() {
  const phase = state.phase;
  let line;
  let small;
  let percent;
  if (phase === 'installing') {
    line = windowsWording ? '校验完成，正在启动 Windows 安装程序…' : '校验完成，正在自动安装新版本…';
    small = windowsWording
      ? '如弹出系统权限确认（UAC），请点击「是」完成静默升级并自动重启'
      : '正在原地替换新版并准备自动重启，无需手动拖拽…';
    percent = 100;
  } else if (phase === 'opening') {
    // the program cannot be replaced where it is: its new version is unpacked and its folder shown
    line = '校验完成，正在打开新版本所在的文件夹…';
    small = '无法原地替换，请用文件夹中的新版本替换旧版本';
    percent = 100;
  } else if (phase === 'restarting') {
    line = '安装完成，正在自动重启 Nimbalo…';
    small = '旧版将自动退出，稍后即以新版本启动';
    percent = 100;
  } else {
    line = '正在下载安装包…';
    percent = isNumber(state.percent) ? state.percent : 0;
    const source = state.source || '镜像加速';
    const got = formatMB(state.downloaded);
    const all = formatMB(state.total);
    small = got && all ? `已下载 ${got} / ${all}（${source}）` : `已启用${source}并自动校验签名`;
  }
  percent = Math.max(0, Math.min(100, Math.round(percent)));
  $('progress-line').textContent = line;
  $('progress-figure').textContent = `${percent}%`;
  $('progress-fill').style.width = `${percent}%`;
  $('progress-small').textContent = small;
}

// One block per line of the text; a line that is a path (a saved program's) stays whole on its
// line, scrolling sideways when it is wider than the card.
function drawState(ok, line, small) {
  const badge = $('badge');
  badge.className = `badge ${ok ? 'ok' : 'error'}`;
  badge.textContent = ok ? '✓' : '!';
  $('state-line').textContent = line;
  $('state-small').replaceChildren(
    ...small.split('\n').map((text) => {
      const div = document.createElement('div');
      div.textContent = text;
      if (text.startsWith('/')) {
        div.className = 'path';
        div.title = text;
      }
      return div;
    }),
  );
}

function draw() {
  const { mode, current, version } = state;
  const pill = $('source');
  pill.textContent = state.source || '';
  pill.hidden = !state.source;
  let title;
  let subtitle = `当前版本 v${current}`;
  let buttons;
  switch (mode) {
    case 'available':
      title = `发现新版本 Nimbalo v${version}`;
      subtitle = `当前版本 v${current}，可立即下载并安装`;
      showView('notes');
      renderNotes();
      buttons = [button('稍后提醒', close), button('立即更新', startInstall, { primary: true })];
      break;
    case 'downloading':
      title = version ? `正在更新到 v${version}` : '正在下载更新';
      showView('progress');
      drawProgress();
      buttons = [button(state.phase === 'restarting' ? '正在重启…' : '正在更新…', null, { disabled: true })];
      break;
    case 'opened':
      title = windowsWording ? '安装程序已启动' : '安装镜像已打开';
      subtitle = version ? `Nimbalo v${version} 已准备就绪` : `当前版本 v${current}`;
      showView('state');
      if (windowsWording) drawState(true, '请按系统提示完成 Nimbalo 安装升级', '如弹出管理员权限确认请点击「是」，安装完成后将自动启动新版本。');
      else drawState(true, '旧版即将自动退出，直接拖入「应用程序」替换即可', '旧版会自动退出，替换时不会再提示「正在使用中」。');
      buttons = [button('完成', close, { primary: true })];
      break;
    case 'latest':
      title = '已是最新版本';
      subtitle = `Nimbalo v${current} 当前已是最新版`;
      showView('state');
      drawState(true, '当前版本无需更新', '有新版本发布时会在菜单中提醒你。');
      buttons = [button('重新检查', runCheck), button('好', close, { primary: true })];
      break;
    case 'error':
      title = '检查或更新失败';
      showView('state');
      drawState(false, '未能完成本次更新操作', state.errorMsg || '请检查网络连接或前往 GitHub Releases 手动下载。');
      buttons = [button('关闭', close), button('重试', () => (state.version ? startInstall() : runCheck()), { primary: true })];
      break;
    default:
      title = '正在检查更新…';
      showView('checking');
      buttons = [button('取消', close)];
  }
  $('title').textContent = title;
  $('subtitle').textContent = subtitle;
  $('actions').replaceChildren(...buttons);
}

function applyInfo(info) {
  if (!info || typeof info !== 'object') return;
  if (typeof info.current === 'string' && info.current) state.current = info.current;
  state.source = typeof info.source === 'string' && info.source ? info.source : null;
  if (info.available) {
    state.mode = 'available';
    state.version = info.version ?? null;
    state.notes = typeof info.notes === 'string' ? info.notes : '';
    state.errorMsg = '';
  } else {
    state.version = null;
    state.notes = '';
    const message = typeof info.message === 'string' ? info.message : '';
    if (/超时|失败|无法连接|未就绪/.test(message)) {
      state.mode = 'error';
      state.errorMsg = message;
    } else {
      state.mode = 'latest';
      state.errorMsg = '';
    }
  }
  draw();
}

async function runCheck() {
  if (state.mode === 'downloading') return;
  state.mode = 'checking';
  state.errorMsg = '';
  draw();
  try {
    applyInfo(await shell.invoke('check_for_update'));
  } catch (err) {
    state.mode = 'error';
    state.errorMsg = shell.errorText(err) || '检查更新失败，请稍后重试';
    draw();
  }
}

async function startInstall() {
  if (state.mode === 'downloading') return;
  Object.assign(state, { mode: 'downloading', phase: 'downloading', percent: 0, downloaded: 0, total: null, errorMsg: '' });
  draw();
  try {
    await shell.invoke('install_update');
    if (state.phase !== 'restarting') {
      state.mode = 'opened';
      draw();
    }
  } catch (err) {
    state.mode = 'error';
    state.errorMsg = shell.errorText(err) || '安装界面打开失败，请重试';
    draw();
  }
}

function onProgress(p) {
  if (!p || typeof p !== 'object') return;
  if (p.phase === 'opened') {
    Object.assign(state, { mode: 'opened', phase: 'opened', percent: 100 });
  } else if (p.phase === 'restarting') {
    Object.assign(state, { mode: 'downloading', phase: 'restarting', percent: 100 });
  } else {
    state.mode = 'downloading';
    state.phase = typeof p.phase === 'string' && p.phase ? p.phase : 'downloading';
    if (isNumber(p.percent)) state.percent = p.percent;
    if (isNumber(p.downloaded)) state.downloaded = p.downloaded;
    if (isNumber(p.total)) state.total = p.total;
  }
  draw();
}

function close() {
  if (state.mode === 'downloading') return;
  if (shell.hasShell()) shell.currentWindow().close().catch(() => {});
  else window.close();
}

function openGitHub() {
  if (shell.hasShell()) shell.invoke('open_external_url', { url: GITHUB_URL }).catch(() => {});
  else window.open(GITHUB_URL, '_blank', 'noopener');
}

const SAMPLE_NOTES = '本次更新亮点：\n- 下载更快：自动选择最快的镜像线路\n- 更安全：安装包签名校验后才会安装\n- 修复了若干稳定性问题';

function preview(mode) {
  Object.assign(state, { current: '1.1.0', source: mode === 'error' ? null : '镜像加速' });
  if (mode === 'available') Object.assign(state, { version: '1.1.1', notes: SAMPLE_NOTES });
  if (mode === 'downloading')
    Object.assign(state, { version: '1.1.1', phase: 'downloading', percent: 64, downloaded: 7.4 * 1048576, total: 11.6 * 1048576 });
  if (mode === 'opened') state.version = '1.1.1';
  if (mode === 'error') state.errorMsg = '连接更新服务器超时，请检查网络后重试。';
  state.mode = MODES.includes(mode) ? mode : 'checking';
  draw();
}

async function start() {
  const query = new URLSearchParams(location.search);
  if (query.has('preview')) {
    preview(query.get('preview'));
    return;
  }
  await shell.listen('update-progress', (e) => onProgress(e.payload));
  // An installation this page follows but did not start (a window opened while it ran) ends here.
  await shell.listen('update-failed', (e) => {
    if (state.mode !== 'downloading') return;
    const message = e.payload && typeof e.payload.message === 'string' ? e.payload.message : '';
    Object.assign(state, { mode: 'error', errorMsg: message || '安装界面打开失败，请重试' });
    draw();
  });
  await shell.listen('update-status', (e) => {
    if (state.mode !== 'downloading') applyInfo(e.payload);
  });
  await shell.listen('updater-trigger', (e) => {
    if (e.payload && e.payload.autoCheck === true && state.mode !== 'downloading') runCheck();
  });
  let snapshot = null;
  try {
    snapshot = await shell.invoke('get_updater_snapshot');
  } catch {
    snapshot = null;
  }
  if (snapshot && typeof snapshot.current === 'string' && snapshot.current) state.current = snapshot.current;
  if (snapshot && snapshot.installing) {
    const info = snapshot.info || {};
    Object.assign(state, {
      mode: 'downloading',
      phase: snapshot.phase || 'downloading',
      percent: isNumber(snapshot.percent) ? snapshot.percent : 0,
      version: info.version ?? null,
      source: info.source ?? null,
    });
    draw();
    return;
  }
  if (snapshot && snapshot.info) applyInfo(snapshot.info);
  const autoCheck = query.get('autoCheck') !== '0' && !(snapshot && snapshot.auto_check === false);
  if (autoCheck || !(snapshot && snapshot.info)) runCheck();
  else draw();
}

$('github').addEventListener('click', openGitHub);
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') close();
});
draw();
start();
