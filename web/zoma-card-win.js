// The report-card window: shows the poster the pet window rendered and copies, shares and saves
// it through the native side. Every change of theme or angle and every refresh asks the pet
// window for a new poster, which comes back with `zoma-card-updated`.
import * as shell from './shell.js';
import { WEBSITE_PUBLIC_URL } from './build-config.js';

const $ = (id) => document.getElementById(id);
const poster = $('poster');
const placeholder = $('placeholder');
const summaryEl = $('summary');
const statusEl = $('status');
const angleBtn = $('angle');
const segments = [...document.querySelectorAll('.seg')];

const platformText = `${navigator.platform || ''} ${navigator.userAgent || ''}`;
const isMac = /mac/i.test(platformText);
const pasteKeys = isMac ? '⌘V' : 'Ctrl+V';

const page = { caption: '', posterTheme: 'dark', themeHint: null };

function setStatus(text, kind = '') {
  statusEl.textContent = text || '';
  statusEl.className = `status${kind ? ` ${kind}` : ''}`;
}

// ---- window theme -------------------------------------------------------------------------

const darkQuery = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

function applyWindowTheme() {
  const dark = page.themeHint === 'light' || page.themeHint === 'dark' ? page.themeHint === 'dark' : !!(darkQuery && darkQuery.matches);
  document.body.classList.toggle('dark', dark);
  document.body.classList.toggle('light', !dark);
}

function setWindowTheme(hint) {
  page.themeHint = hint === 'light' || hint === 'dark' ? hint : null;
  applyWindowTheme();
}

// ---- the card -----------------------------------------------------------------------------

function selectTheme(theme) {
  page.posterTheme = theme === 'light' ? 'light' : 'dark';
  for (const s of segments) {
    const on = s.dataset.theme === page.posterTheme;
    s.classList.toggle('on', on);
    s.setAttribute('aria-pressed', String(on));
  }
}

function setPayload(p) {
  if (!p || typeof p !== 'object') return;
  if (typeof p.data_url === 'string' && p.data_url) {
    poster.src = p.data_url;
    poster.hidden = false;
    placeholder.hidden = true;
  }
  if (typeof p.summary === 'string' && p.summary) summaryEl.textContent = p.summary;
  if (typeof p.caption === 'string') page.caption = p.caption;
  if (typeof p.poster_theme === 'string' && p.poster_theme) selectTheme(p.poster_theme);
  const label = typeof p.angle_label === 'string' ? p.angle_label : '';
  angleBtn.textContent = label ? `换句换算 ${label}` : '换句换算';
}

// ---- actions ------------------------------------------------------------------------------

async function share(target) {
  try {
    const sentence = await shell.invoke('share_zoma_card', { target });
    if (typeof sentence === 'string' && sentence) setStatus(sentence, 'success');
  } catch (err) {
    setStatus(shell.errorText(err) || '分享失败', 'error');
  }
}

async function copyImage() {
  try {
    await shell.invoke('copy_zoma_card_image');
    setStatus(`已复制高清战报图片到剪贴板，按 ${pasteKeys} 可直接粘贴分享！`, 'success');
  } catch (err) {
    setStatus(shell.errorText(err) || '复制失败', 'error');
  }
}

function captionText() {
  if (page.caption) return page.caption;
  return ['今日 Zoma Coding 战报 🐾', summaryEl.textContent, `开源 3D 桌面键鼠宠 Nimbalo：${WEBSITE_PUBLIC_URL}`].join('\n');
}

function copyWithField(text) {
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  Object.assign(field.style, { position: 'fixed', top: '0', left: '0', opacity: '0', pointerEvents: 'none' });
  document.body.appendChild(field);
  field.select();
  const ok = document.execCommand('copy');
  field.remove();
  if (!ok) throw new Error('复制配文失败');
}

async function copyCaption() {
  const text = captionText();
  try {
    if (navigator.clipboard && navigator.clipboard.writeText) await navigator.clipboard.writeText(text);
    else copyWithField(text);
    setStatus('已复制今日晒图配文（含成果换算与 Nimbalo 主页链接），发图时一起粘贴更出圈！', 'success');
  } catch (err) {
    setStatus(shell.errorText(err) || '复制配文失败', 'error');
  }
}

async function save() {
  try {
    const path = await shell.invoke('save_and_reveal_zoma_card');
    setStatus(`已保存并打开所在文件夹：${path}`, 'success');
  } catch (err) {
    setStatus(shell.errorText(err) || '保存失败', 'error');
  }
}

function refresh(nextAngle, text) {
  setStatus(text);
  shell.invoke('request_zoma_card_refresh', { posterTheme: page.posterTheme, nextAngle }).catch(() => {});
}

$('share-wechat').addEventListener('click', () => share('wechat'));
$('share-qq').addEventListener('click', () => share('qq'));
$('copy-image').addEventListener('click', copyImage);
$('copy-caption').addEventListener('click', copyCaption);
$('save').addEventListener('click', save);
$('refresh').addEventListener('click', () => refresh(false, '正在刷新实时 Token 统计与桌宠快照…'));
angleBtn.addEventListener('click', () => refresh(true, '正在切换另一种成果换算视角…'));
for (const s of segments) {
  s.addEventListener('click', () => {
    selectTheme(s.dataset.theme);
    refresh(false, `正在切换为「${page.posterTheme === 'light' ? '浅色霜白' : '深色极光'}」海报风格…`);
  });
}
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    shell.currentWindow().close().catch(() => {});
    return;
  }
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'c' || e.key === 'C')) {
    e.preventDefault();
    copyImage();
  }
});
document.addEventListener('copy', (e) => e.preventDefault());

// ---- start --------------------------------------------------------------------------------

setStatus(
  isMac
    ? '提示：点「分享到微信 / QQ」会自动把高清战报图片写入剪贴板并唤起客户端，按 ⌘V 直接发出；也可一键复制晒图配文！'
    : '提示：点「分享到微信 / QQ」会自动复制高清战报图片到剪贴板，按 Ctrl+V 直接发出；也可一键复制晒图配文！',
);
applyWindowTheme();
if (shell.hasShell()) {
  const win = shell.currentWindow();
  win.theme().then(setWindowTheme, () => {});
  win.onThemeChanged((e) => setWindowTheme(e.payload?.theme));
}
darkQuery?.addEventListener?.('change', (e) => setWindowTheme(e.matches ? 'dark' : 'light'));
shell.listen('zoma-card-updated', (e) => {
  setPayload(e && e.payload);
  setStatus('已刷新最新战报数据与成果换算！', 'success');
});
if (shell.hasShell()) shell.invoke('get_zoma_card_payload').then(setPayload, () => {});

window.__NIMBALO_CARD_PREVIEW = {
  setPayload,
  setStatus: (text, kind) => setStatus(text, kind === 'success' || kind === 'error' ? kind : ''),
  setWindowTheme,
};
