import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildMenuStateSnapshot,
  fallbackMcpConfig,
  menuPlacement,
  trayUpdateLabel,
  updateButtonLabel,
  updateInfoAfterFailure,
  updateInfoFromProgress,
  updateInfoFromStatus,
  zomaCardOptions,
} from '../../../web/menu-state.js';

test('update labels of the tray and the in-page button', () => {
  const rows = [
    // info, tray label, button label
    [null, null, '检查更新'],
    [{ installing: true, phase: 'opened' }, '安装镜像已打开…', '安装镜像已打开…'],
    [{ installing: true, phase: 'restarting' }, '安装完成，正在重启…', '安装完成，正在重启…'],
    [{ installing: true, phase: 'installing' }, '正在自动安装更新…', '正在自动安装更新…'],
    [{ installing: true, phase: 'opening' }, '正在打开新版本所在的文件夹…', '正在打开新版本所在的文件夹…'],
    [{ installing: true, phase: 'downloading', percent: 42 }, '正在下载更新 42%…', '正在下载更新 42%…'],
    [{ installing: true, phase: 'downloading', percent: null }, '正在下载更新…', '正在下载更新…'],
    [{ installing: true, percent: 0 }, '正在下载更新 0%…', '正在下载更新 0%…'],
    [{ checking: true, available: true, version: '2.0.0' }, '正在检查更新…', '正在检查更新…'],
    [{ available: true, version: '2.0.0', checked: true }, '升级到 v2.0.0…', '升级到 v2.0.0'],
    [{ available: false, error: true, checked: true, message: '检查超时' }, '检查更新（检查失败，点击重试）', '检查超时'],
    [{ available: false, checked: true, current: '1.7.0' }, '检查更新（已是最新 v1.7.0）', '检查更新'],
    [{ available: false, checked: true }, '检查更新（已是最新 v1.9.9）', '检查更新'],
    [{ available: false, checked: false, message: '仅桌面版支持在线升级' }, null, '仅桌面版支持在线升级'],
    [{ available: true, version: '' }, null, '检查更新'],
  ];
  for (const [info, tray, button] of rows) {
    assert.equal(trayUpdateLabel(info, '1.9.9'), tray, JSON.stringify(info));
    assert.equal(updateButtonLabel(info), button, JSON.stringify(info));
  }
  assert.equal(trayUpdateLabel({ checked: true }, ''), '检查更新（已是最新 v1.6.11）');
  // the button trims what the updater sends and ignores blank texts
  const buttonRows = [
    [{ available: true, version: ' 2.0.0 ' }, '升级到 v2.0.0'],
    [{ available: true, version: '   ' }, '检查更新'],
    [{ available: false, message: '  下载失败 ' }, '下载失败'],
    [{ available: false, message: '   ' }, '检查更新'],
  ];
  for (const [info, button] of buttonRows) assert.equal(updateButtonLabel(info), button, JSON.stringify(info));
});

test('update-status: empty payloads are ignored and failure words mark an error', () => {
  const rows = [
    [null, null],
    [{}, null],
    [[], null],
    [{ available: false, message: '连接超时' }, true],
    [{ available: false, message: '下载失败' }, true],
    [{ available: false, message: '无法连接更新服务器' }, true],
    [{ available: false, message: '更新组件未就绪' }, true],
    [{ available: true, version: '2.0.0', message: '上次检查失败' }, false],
    [{ available: false, message: '已是最新版本' }, false],
    [{ available: false }, false],
  ];
  for (const [payload, error] of rows) {
    const info = updateInfoFromStatus(payload);
    if (error === null) assert.equal(info, null, JSON.stringify(payload));
    else {
      assert.equal(info.error, error, JSON.stringify(payload));
      assert.equal(info.checked, true);
      assert.equal(info.checking, false);
    }
  }
});

test('update-progress keeps the check result and names the phase', () => {
  const prev = { available: true, version: '2.0.0', checking: true, error: true, message: '发现新版本' };
  const rows = [
    [{ phase: 'downloading', percent: 10 }, { installing: true, phase: 'downloading', percent: 10, message: '发现新版本' }],
    [{ percent: 50 }, { installing: true, phase: 'downloading', percent: 50, message: '发现新版本' }],
    [{ phase: 'opened' }, { installing: true, phase: 'opened', percent: null, message: '安装界面已打开，请拖入「应用程序」' }],
    [{ finished: true }, { installing: false, phase: 'restarting', percent: null, message: '安装完成，正在重启…' }],
    [null, { installing: true, phase: 'downloading', percent: null, message: '发现新版本' }],
  ];
  for (const [payload, want] of rows) {
    const info = updateInfoFromProgress(prev, payload);
    assert.deepEqual(
      { installing: info.installing, phase: info.phase, percent: info.percent, message: info.message },
      want,
      JSON.stringify(payload),
    );
    assert.equal(info.checking, false);
    assert.equal(info.error, false);
    assert.equal(info.version, '2.0.0');
  }
  assert.equal(updateInfoFromProgress(null, { phase: 'x' }).message, null);
});

test('a failed installation leaves the installing state and offers the release again', () => {
  const found = updateInfoFromStatus({ available: true, version: '2.0.0', current: '1.7.0', message: '发现新版本 v2.0.0' });
  let info = found;
  for (const p of [{ phase: 'downloading', percent: 37 }, { phase: 'downloading', percent: 100 }]) info = updateInfoFromProgress(info, p);
  assert.equal(updateButtonLabel(info), '正在下载更新 100%…');
  info = updateInfoAfterFailure(info);
  assert.equal(info.installing, false);
  assert.equal(trayUpdateLabel(info, '1.7.0'), '升级到 v2.0.0…');
  assert.equal(updateButtonLabel(info), '升级到 v2.0.0');
  // nothing known before: nothing to offer, and no longer installing
  assert.equal(updateButtonLabel(updateInfoAfterFailure(updateInfoFromProgress(null, { percent: 5 }))), '检查更新');
  assert.equal(trayUpdateLabel(updateInfoAfterFailure(null), '1.7.0'), null);
});

test('snapshot: exact fields, size limits and AI counts', () => {
  const snap = buildMenuStateSnapshot({
    appVersion: '',
    skin: 'dimo',
    scale: 0.35,
    toggles: { keyboard: true, privacy: false, sfx: 1, peek: true, ai: true, lock: false, breakReminder: true },
    encourage: { mode: 'ai_only', breakReminder: false },
    themeName: undefined,
    customPets: [{ id: 'p1', name: 'Bun', color: '' }, { id: 'p2', name: 'Mo', color: '#ff0000', extra: 1 }],
    activeCustomPetId: null,
    panels: { more: true, skins: false, import: true, aiTools: false },
    importHint: null,
    importHintErr: 0,
    aiMonitor: true,
    aiItems: [
      { id: 'claude', name: 'Claude Code', state: 'working', detail: 'Editing' },
      { id: 'codex', name: 'Codex', state: 'working', detail: '运行中…' },
    ],
    aiTools: [{ id: 'claude' }],
    updateInfo: 'bogus',
    permission: true,
  });
  assert.deepEqual(Object.keys(snap), [
    'appVersion', 'skin', 'scale', 'canSizeDown', 'canSizeUp', 'toggles', 'encourage', 'customThemeName',
    'customPets', 'activeCustomPetId', 'menuMoreOpen', 'menuSkinsOpen', 'menuImportOpen', 'menuAiToolsOpen',
    'menuImportHint', 'menuImportHintErr', 'aiCount', 'aiWorkingOnly', 'aiItems', 'aiTools', 'updateInfo', 'permission',
  ]);
  assert.equal(snap.appVersion, '1.6.11');
  assert.equal(snap.canSizeDown, false);
  assert.equal(snap.canSizeUp, true);
  assert.equal(snap.toggles.sfx, true);
  assert.deepEqual(snap.encourage, { mode: 'ai_only', breakReminder: false });
  assert.equal(snap.customThemeName, '');
  assert.deepEqual(snap.customPets, [
    { id: 'p1', name: 'Bun', color: '#38bdf8' },
    { id: 'p2', name: 'Mo', color: '#ff0000' },
  ]);
  assert.equal(snap.activeCustomPetId, '');
  assert.equal(snap.menuImportHint, '');
  assert.equal(snap.menuImportHintErr, false);
  assert.equal(snap.aiCount, 2);
  assert.equal(snap.aiWorkingOnly, true);
  assert.equal(snap.updateInfo, null);

  const rows = [
    // scale, canSizeDown, canSizeUp
    [undefined, true, true],
    [0.354, false, true],
    [0.356, true, true],
    [1.994, true, true],
    [1.996, true, false],
    [2, true, false],
  ];
  for (const [scale, down, up] of rows) {
    const s = buildMenuStateSnapshot({ scale });
    assert.deepEqual([s.canSizeDown, s.canSizeUp], [down, up], String(scale));
  }
  const attention = buildMenuStateSnapshot({
    aiMonitor: true,
    aiItems: [{ id: 'a', state: 'working' }, { id: 'b', state: 'attention' }],
  });
  assert.deepEqual([attention.aiCount, attention.aiWorkingOnly], [2, false]);
  const off = buildMenuStateSnapshot({ aiMonitor: false, aiItems: [{ id: 'a', state: 'working' }] });
  assert.deepEqual([off.aiCount, off.aiWorkingOnly, off.aiItems], [0, false, []]);
});

test('in-page menu placement stays inside the window', () => {
  const rows = [
    // anchor, menu size, window, {left, top, width, height}
    [[180, 40], [224, 340], [560, 636], { left: 180, top: 40, width: 224, height: 340 }],
    [[500, 40], [224, 340], [560, 636], { left: 330, top: 40, width: 224, height: 340 }],
    [[180, 500], [224, 340], [560, 636], { left: 180, top: 160, width: 224, height: 340 }],
    [[0, 0], [0, 0], [560, 636], { left: 6, top: 6, width: 224, height: 340 }],
    [[100, 100], [300, 900], [196, 298], { left: 6, top: 6, width: 184, height: 286 }],
    [[50, 200], [224, 340], [120, 100], { left: 6, top: 6, width: 160, height: 140 }],
    [[100, 200], [224.4, 150.2], [560, 300], { left: 100, top: 49, width: 225, height: 151 }],
  ];
  for (const [[x, y], [mw, mh], [winW, winH], want] of rows) {
    assert.deepEqual(menuPlacement({ x, y, menuWidth: mw, menuScrollHeight: mh, winW, winH }), want, JSON.stringify([x, y, mw, mh, winW, winH]));
  }
});

test('report-card command options and the fallback MCP configuration', () => {
  const rows = [
    ['action:zoma-card', null, false],
    ['action:zoma-card:light', 'light', false],
    ['action:zoma-card:light:next', 'light', true],
    ['action:zoma-card:next', null, true],
    ['action:zoma-card:dark:next', 'dark', true],
  ];
  for (const [text, theme, next] of rows) assert.deepEqual(zomaCardOptions(text), { theme, next }, text);
  assert.equal(
    fallbackMcpConfig('/usr/bin/nimbalo'),
    '{\n  "mcpServers": {\n    "nimbalo": {\n      "command": "/usr/bin/nimbalo",\n      "args": [\n        "--mcp"\n      ]\n    }\n  }\n}',
  );
});
