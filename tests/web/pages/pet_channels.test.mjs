import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, sent, useBrowser, wait } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';
import { WORKSHOP_PUBLIC_URL } from '../../../web/pet/pet-blueprint.js';

const env = useBrowser();

const INJECTED = '<img src=x onerror="window.__injected=1">';
const names = async (page) => (await calls(page)).map((c) => c.cmd);
// What the page sends on its own (window settling after start, click-through shape), whatever a test does
const BACKGROUND = new Set(['sync_geometry', 'set_hit_shape']);
const lastArgs = async (page, cmd) => (await calls(page, cmd)).at(-1)?.args;
const toastText = (page) => page.evaluate(() => document.getElementById('update-toast').textContent);
const toastKind = (page) => page.evaluate(() => document.getElementById('update-toast').className);

// Records clipboard writes; `refuse` makes the web view's write fail so the copy command is used.
function fakeClipboard({ refuse = false } = {}) {
  window.__clip = [];
  const clip = {
    writeText: (t) => (refuse ? Promise.reject(new Error('denied')) : (window.__clip.push(t), Promise.resolve())),
    readText: () => Promise.resolve(''),
  };
  Object.defineProperty(navigator, 'clipboard', { value: clip, configurable: true });
  document.addEventListener('copy', (e) => {
    const el = document.activeElement;
    window.__clip.push(el && 'value' in el ? el.value.slice(el.selectionStart, el.selectionEnd) : '');
    e.preventDefault();
  });
}

// With `clock`, the page runs on the paused test clock: the silent update check 8 s after start
// (with its tray and menu syncs) then comes only when a test has run the clock that far, not in
// the middle of what it checks on a slow machine.
async function openWithShell(opts = {}) {
  const r = await openPetPage(env.browser, env.server, { locale: 'zh-CN', ...opts });
  if (opts.clock) {
    await r.page.clock.runFor(150); // the tray sync after start is debounced
    await sent(r.page, 'sync_tray_state');
    await r.page.clock.runFor(150);
  } else {
    await sent(r.page, 'sync_tray_state');
    await wait(r.page, 150);
  }
  return r;
}

test('tray and shortcut commands: what each sends and that the state goes back to the tray', async () => {
  const { page, context, errors } = await openWithShell({ clock: true, answers: { get_obs_url: 'http://127.0.0.1:4321/obs#key=k' } });
  const rows = [
    // command, expected call (or null), tray synced afterwards (first: before the update check)
    ['action:open-menu', ['open_pet_menu', undefined], false],
    ['action:open-menu', ['close_pet_menu', {}], false],
    ['action:cursor-studio', ['open_cursor_studio', {}], true],
    ['action:quota-widget', ['open_quota_widget', { mode: 'card' }], true],
    ['action:widget-guide', ['open_quota_widget', { mode: 'guide' }], true],
    ['action:zoma-widget', ['open_zoma_widget', { alwaysOnTop: null }], true],
    ['action:both-widgets', ['open_both_desktop_widgets', {}], true],
    ['action:workshop-paste', ['read_clipboard_text', {}], true],
    ['action:theme-import', ['pick_import_file', {}], true],
    ['action:obs-copy', ['get_obs_url', {}], true],
    ['action:mcp-copy', ['get_mcp_config', {}], true],
    ['action:perms', ['open_accessibility_settings', null], true],
    ['action:update', ['open_updater_window', { autoCheck: true }], true],
    ['action:quit', ['quit_app', {}], true],
    ['scale:1.25', ['resize_window', { scale: 1.25 }], true],
    ['scale:big', null, true],
    ['scale:', null, true],
    ['encourage:off', null, true],
    ['toggle:break-reminder', null, true],
    ['action:zoma-card:light:next', null, true],
    ['what:ever', null, true],
  ];
  for (const [cmd, call, tray] of rows) {
    await clearCalls(page);
    await fire(page, 'pet-command', cmd);
    // what must come is waited for; what must not come gets the same settling time
    await page.clock.runFor(200);
    if (call && call[1] !== null) await sent(page, call[0]);
    if (tray) await sent(page, 'sync_tray_state');
    const sentNow = await names(page);
    if (call && call[1] === null) assert.ok(!sentNow.includes(call[0]), `${cmd}: ${call[0]} not sent while permitted`);
    else if (call) {
      if (call[1] !== undefined) assert.deepEqual(await lastArgs(page, call[0]), call[1], cmd);
    } else {
      assert.ok(!sentNow.includes('resize_window'), `${cmd}: no resize`);
    }
    assert.equal(sentNow.includes('sync_tray_state'), tray, `${cmd}: tray sync (sent ${sentNow})`);
  }
  // the permission check asks the system and, when refused, opens its settings and the guide
  await page.evaluate(() => window.__fakeShell.handle('accessibility_trusted', () => false));
  await clearCalls(page);
  await fire(page, 'pet-command', 'action:perms');
  await page.clock.runFor(200);
  await sent(page, 'open_permission_guide');
  await sent(page, 'open_accessibility_settings');
  assert.deepEqual(await lastArgs(page, 'open_permission_guide'), { interactive: true });
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'sync_tray_state' && c.args.permission === false));
  assert.deepEqual(errors, []);
  await context.close();
});

test('control-centre actions: what each sends and whether the control centre closes', async () => {
  const { page, context, errors } = await openWithShell({
    clock: true,
    answers: { get_obs_url: 'http://127.0.0.1:4321/obs#key=k', get_mcp_config: '{"mcpServers":{}}' },
  });
  const rows = [
    // record, expected call (or null), closes
    [{ act: 'ai-focus', aiId: 'claude' }, ['focus_ai_tool', { id: 'claude' }], true],
    [{ act: 'ai-focus' }, null, true],
    [{ act: 'toggle-ai-tools', open: true }, null, false],
    [{ act: 'ai-tool-toggle', aiId: 'codex' }, ['set_ai_monitor_enabled', { enabled: true, disabledTools: ['codex'] }], false],
    [{ act: 'size-reset' }, ['sync_geometry', {}], false],
    [{ act: 'size-up' }, ['resize_window', { scale: 0.65 }], false],
    [{ act: 'size-down' }, ['resize_window', { scale: 0.5 }], false],
    [{ act: 'skin', skin: 'dimo' }, null, true],
    [{ act: 'custom-pet', petId: 'unknown' }, null, true],
    [{ act: 'custom-pet-edit', petId: 'unknown' }, ['open_external_url', { url: WORKSHOP_PUBLIC_URL }], true],
    [{ act: 'custom-pet-del', petId: 'unknown' }, null, false],
    [{ act: 'toggle-import', open: true }, null, false],
    [{ act: 'workshop-import-text', text: 'not a pet' }, null, true],
    [{ act: 'import-submit' }, null, false],
    [{ act: 'workshop-open' }, ['open_external_url', { url: WORKSHOP_PUBLIC_URL }], true],
    [{ act: 'recenter' }, ['sync_geometry', {}], true],
    [{ act: 'keyboard' }, null, true],
    [{ act: 'privacy' }, ['set_bridge_privacy', { enabled: true }], false],
    [{ act: 'sfx' }, null, true],
    [{ act: 'peek' }, ['sync_geometry', {}], true],
    [{ act: 'peek' }, ['sync_geometry', {}], true],
    [{ act: 'ai' }, ['set_ai_monitor_enabled', { enabled: false, disabledTools: ['codex'] }], true],
    [{ act: 'ai' }, ['set_ai_monitor_enabled', { enabled: true, disabledTools: ['codex'] }], true],
    [{ act: 'lock' }, ['set_lock', { locked: true }], true],
    [{ act: 'lock' }, ['set_lock', { locked: false }], true],
    [{ act: 'cursor-studio' }, ['open_cursor_studio', {}], true],
    [{ act: 'zoma-card' }, null, true],
    [{ act: 'quota-widget' }, ['open_quota_widget', { mode: 'card' }], true],
    [{ act: 'quota-widget-desktop' }, ['open_quota_widget', { mode: 'desktop' }], true],
    [{ act: 'widget-guide' }, ['open_quota_widget', { mode: 'guide' }], true],
    [{ act: 'zoma-widget' }, ['open_zoma_widget', { alwaysOnTop: null }], true],
    [{ act: 'both-widgets' }, ['open_both_desktop_widgets', {}], true],
    [{ act: 'close-widgets' }, ['close_all_desktop_widgets', {}], true],
    [{ act: 'toggle-skins', open: true }, null, false],
    [{ act: 'toggle-more' }, null, false],
    [{ act: 'theme-import' }, ['pick_import_file', {}], true],
    [{ act: 'theme-reset' }, null, true],
    [{ act: 'encourage-mode', mode: 'off' }, null, false],
    [{ act: 'encourage-break' }, null, false],
    [{ act: 'perm' }, ['accessibility_trusted', {}], false],
    [{ act: 'autostart' }, ['set_autostart_enabled', { enabled: true }], false],
    [{ act: 'obs-copy' }, ['get_obs_url', {}], true],
    [{ act: 'mcp-copy' }, ['get_mcp_config', {}], true],
    [{ act: 'update' }, ['open_updater_window', { autoCheck: true }], true],
    [{ act: 'github' }, null, true],
    [{ act: 'quit' }, ['quit_app', {}], true],
    [{ act: 'no-such-act' }, null, true],
  ];
  for (const [rec, call, closes] of rows) {
    await fire(page, 'pet-menu-closed', true);
    await fire(page, 'pet-command', 'action:open-menu');
    await clearCalls(page);
    await fire(page, 'pet-menu-action', rec);
    await page.clock.runFor(250);
    if (call) await sent(page, call[0]);
    if (closes) await sent(page, 'close_pet_menu');
    const sentNow = await names(page);
    const label = JSON.stringify(rec);
    if (call) assert.deepEqual(await lastArgs(page, call[0]), call[1], label);
    assert.equal(sentNow.includes('close_pet_menu'), closes, `${label}: closes (sent ${sentNow})`);
    if (closes) assert.deepEqual(await lastArgs(page, 'set_menu_open'), { open: false }, label);
  }
  // acts that keep the control centre open push their new state to it
  const rowsState = [
    [{ act: 'toggle-ai-tools', open: true }, 'menuAiToolsOpen', true],
    [{ act: 'toggle-skins' }, 'menuSkinsOpen', true],
    [{ act: 'toggle-more', open: true }, 'menuMoreOpen', true],
    [{ act: 'toggle-import', open: true }, 'menuImportOpen', true],
    [{ act: 'toggle-import', open: false }, 'menuImportOpen', false],
  ];
  await fire(page, 'pet-menu-closed', true);
  await fire(page, 'pet-command', 'action:open-menu');
  for (const [rec, field, value] of rowsState) {
    await clearCalls(page);
    await fire(page, 'pet-menu-action', rec);
    await page.clock.runFor(100);
    await sent(page, 'sync_pet_menu_state');
    assert.equal((await lastArgs(page, 'sync_pet_menu_state')).state[field], value, JSON.stringify(rec));
  }
  // a record without act does nothing at all
  await clearCalls(page);
  await fire(page, 'pet-menu-action', { skin: 'cat' });
  await fire(page, 'pet-menu-action', null);
  await page.clock.runFor(150);
  assert.deepEqual((await names(page)).filter((c) => !BACKGROUND.has(c)), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('every switch of the control centre reaches the tray, and the overlay where it shows there', async () => {
  const { page, context, errors } = await openWithShell({ clock: true });
  const rows = [
    // record, the tray state's field and value after it, the bridge state's (or null: not its business)
    [{ act: 'keyboard' }, ['keyboard', false], ['keyboard', false]],
    [{ act: 'keyboard' }, ['keyboard', true], ['keyboard', true]],
    [{ act: 'sfx' }, ['sfx', true], null],
    [{ act: 'sfx' }, ['sfx', false], null],
    [{ act: 'lock' }, ['locked', true], null],
    [{ act: 'lock' }, ['locked', false], null],
    [{ act: 'peek' }, ['peeking', true], null],
    [{ act: 'peek' }, ['peeking', false], null],
    [{ act: 'ai' }, ['aiEnabled', false], null],
    [{ act: 'ai' }, ['aiEnabled', true], null],
    [{ act: 'skin', skin: 'cat' }, ['skin', 'cat'], ['skin', 'cat']],
    [{ act: 'size-up' }, ['scale', 0.65], null],
    [{ act: 'size-down' }, ['scale', 0.5], null],
  ];
  for (const [rec, [field, value], bridge] of rows) {
    await fire(page, 'pet-menu-closed', true);
    await fire(page, 'pet-command', 'action:open-menu');
    await page.clock.runFor(100);
    await clearCalls(page);
    await fire(page, 'pet-menu-action', rec);
    await page.clock.runFor(250);
    const label = JSON.stringify(rec);
    await sent(page, 'sync_tray_state');
    assert.equal((await lastArgs(page, 'sync_tray_state'))[field], value, `${label}: tray ${field}`);
    if (bridge) {
      await sent(page, 'sync_bridge_state');
      assert.equal((await lastArgs(page, 'sync_bridge_state'))[bridge[0]], bridge[1], `${label}: bridge ${bridge[0]}`);
    } else assert.equal(await lastArgs(page, 'sync_bridge_state'), undefined, `${label}: nothing new for the overlay`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('clipboard import without a pet opens the control centre on the import panel with the hint', async () => {
  const { page, context } = await openWithShell({ answers: { read_clipboard_text: 'hello' } });
  await fire(page, 'pet-command', 'action:open-menu');
  await clearCalls(page);
  await fire(page, 'pet-menu-action', { act: 'import-clip' });
  // the control centre closes for the clipboard read, then opens again on the import panel
  await page.waitForFunction(() => {
    const cmds = window.__fakeShell.calls.map((c) => c.cmd);
    const closed = cmds.indexOf('close_pet_menu');
    return closed >= 0 && cmds.lastIndexOf('open_pet_menu') > closed;
  });
  const snap = (await lastArgs(page, 'open_pet_menu')).state;
  assert.equal(snap.menuImportOpen, true);
  assert.equal(snap.menuImportHintErr, true);
  assert.match(snap.menuImportHint, /剪贴板未检测到工坊链接/);
  await context.close();
});

test('privacy from the control centre changes nothing until the bridge answers', async () => {
  const { page, context } = await openWithShell();
  await fire(page, 'pet-command', 'action:open-menu');
  await clearCalls(page);
  await fire(page, 'pet-menu-action', { act: 'privacy' });
  await sent(page, 'set_bridge_privacy');
  assert.deepEqual(await lastArgs(page, 'set_bridge_privacy'), { enabled: true });
  await wait(page, 150);
  // nothing the page sends (menu, tray, bridge state) shows privacy on yet
  const privacyOn = (c) => /"privacy":true/.test(JSON.stringify(c.args ?? null));
  assert.deepEqual((await calls(page)).filter(privacyOn), []);
  await fire(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
  await page.waitForFunction(() =>
    window.__fakeShell.calls.some((c) => c.cmd === 'sync_pet_menu_state' && c.args.state.toggles.privacy === true),
  );
  await context.close();
});

test('the snapshot sent to the control centre', async () => {
  const { page, context } = await openWithShell({ answers: { get_app_version: '2.3.4' } });
  await fire(page, 'ai-status', [
    { id: 'claude', name: INJECTED, state: 'working', detail: 'Editing app.js' },
    { id: 'codex', name: 'Codex', state: 'attention', detail: '待确认 · run tests?' },
    { id: 'trae', name: 'Trae', state: 'idle', detail: '', installed: true },
  ]);
  await fire(page, 'pet-command', 'scale:1.25');
  await wait(page, 150);
  await clearCalls(page);
  await fire(page, 'pet-command', 'action:open-menu');
  const snap = (await lastArgs(page, 'open_pet_menu')).state;
  assert.deepEqual(Object.keys(snap), [
    'appVersion', 'skin', 'scale', 'canSizeDown', 'canSizeUp', 'toggles', 'encourage', 'customThemeName',
    'customPets', 'activeCustomPetId', 'menuMoreOpen', 'menuSkinsOpen', 'menuImportOpen', 'menuAiToolsOpen',
    'menuImportHint', 'menuImportHintErr', 'aiCount', 'aiWorkingOnly', 'aiItems', 'aiTools', 'updateInfo', 'permission',
  ]);
  assert.equal(snap.appVersion, '2.3.4');
  assert.equal(snap.skin, 'capybara');
  assert.equal(snap.scale, 1.25);
  assert.deepEqual(snap.toggles, { keyboard: true, privacy: false, sfx: false, peek: false, ai: true, lock: false, breakReminder: true });
  assert.equal(snap.aiCount, 2);
  assert.equal(snap.aiWorkingOnly, false);
  assert.deepEqual(snap.aiItems, [
    { id: 'claude', name: INJECTED, state: 'working', detail: 'Editing app.js' },
    { id: 'codex', name: 'Codex', state: 'attention', detail: '待确认 · run tests?' },
  ]);
  assert.equal(snap.aiTools.length, 10);
  assert.equal(snap.aiTools.find((t) => t.id === 'trae').installed, true);
  assert.equal(snap.updateInfo, null);
  assert.equal(snap.permission, true);
  // privacy generalises the details shown in the menu
  await clearCalls(page);
  await fire(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
  await sent(page, 'sync_pet_menu_state');
  const priv = (await lastArgs(page, 'sync_pet_menu_state')).state;
  assert.deepEqual(priv.aiItems.map((i) => i.detail), ['运行中…', '待处理']);
  // the in-page list shows the tool names as text
  const list = await page.evaluate(() => ({
    text: document.getElementById('ai-active-list').textContent,
    imgs: document.querySelectorAll('#menu img:not(.menu-logo)').length,
    injected: window.__injected ?? null,
  }));
  assert.ok(list.text.includes(INJECTED));
  assert.deepEqual([list.imgs, list.injected], [0, null]);
  // the control centre hid itself: the page stops pushing state
  await fire(page, 'pet-menu-closed', true);
  await fire(page, 'pet-menu-closed', true);
  assert.deepEqual((await calls(page, 'set_menu_open')).map((c) => c.args), [{ open: false }]);
  await clearCalls(page);
  await fire(page, 'pet-command', 'toggle:sfx');
  await wait(page, 150);
  assert.ok(!(await names(page)).includes('sync_pet_menu_state'));
  await context.close();
});

test('update events drive the tray label and the menu button', async () => {
  const { page, context } = await openWithShell({ answers: { get_app_version: '1.7.0' } });
  const rows = [
    // event, payload, tray {updateVersion, updateLabel}, in-page button label
    ['update-status', {}, [null, null], '检查更新'],
    ['update-status', { available: false, current: '1.7.0', message: '已是最新版本' }, [null, '检查更新（已是最新 v1.7.0）'], '已是最新版本'],
    ['update-status', { available: false, message: '连接更新服务器超时' }, [null, '检查更新（检查失败，点击重试）'], '连接更新服务器超时'],
    ['update-status', { available: true, version: '2.0.0', current: '1.7.0' }, ['2.0.0', '升级到 v2.0.0…'], '升级到 v2.0.0'],
    ['update-progress', { phase: 'downloading', percent: 37 }, ['2.0.0', '正在下载更新 37%…'], '正在下载更新 37%…'],
    ['update-progress', { phase: 'installing' }, ['2.0.0', '正在自动安装更新…'], '正在自动安装更新…'],
    ['update-progress', { finished: true }, ['2.0.0', '升级到 v2.0.0…'], '升级到 v2.0.0'],
    ['update-progress', { phase: 'downloading', percent: 100 }, ['2.0.0', '正在下载更新 100%…'], '正在下载更新 100%…'],
    // the installation failed: the release is offered again
    ['update-failed', { message: '安装包下载或校验失败: signature check failed' }, ['2.0.0', '升级到 v2.0.0…'], '升级到 v2.0.0'],
  ];
  for (const [event, payload, [version, label], button] of rows) {
    await clearCalls(page);
    await fire(page, event, payload);
    if (Object.keys(payload).length === 0) {
      await wait(page, 90);
      assert.equal(await lastArgs(page, 'sync_tray_state'), undefined, 'an empty status is ignored');
    } else {
      await sent(page, 'sync_tray_state');
      const tray = await lastArgs(page, 'sync_tray_state');
      assert.deepEqual([tray.updateVersion, tray.updateLabel], [version, label], JSON.stringify(payload));
    }
    assert.equal(await page.evaluate(() => document.getElementById('update-label').textContent), button, JSON.stringify(payload));
  }
  // the update action asks the updater to check only when nothing is known to be available
  await clearCalls(page);
  await fire(page, 'pet-command', 'action:update');
  await sent(page, 'open_updater_window');
  assert.deepEqual(await lastArgs(page, 'open_updater_window'), { autoCheck: false });
  // a failing updater window falls back to an interactive check
  await page.evaluate(() => window.__fakeShell.handle('open_updater_window', () => Promise.reject('no window')));
  await clearCalls(page);
  await fire(page, 'pet-menu-action', { act: 'update' });
  await page.waitForFunction(() => window.__fakeShell.calls.filter((c) => c.cmd === 'open_updater_window').length >= 2);
  await wait(page, 100);
  assert.equal((await calls(page, 'open_updater_window')).length, 2);
  // the message is shown as text
  await fire(page, 'update-status', { available: false, message: `检查失败 ${INJECTED}` });
  await page.waitForFunction(() => document.getElementById('update-label').textContent.startsWith('检查失败'));
  const shown = await page.evaluate(() => ({
    label: document.getElementById('update-label').textContent,
    imgs: document.querySelectorAll('#menu-update img').length,
  }));
  assert.deepEqual(shown, { label: `检查失败 ${INJECTED}`, imgs: 0 });
  await context.close();
});

test('silent update check 8 s after start', async () => {
  const rows = [
    // check reply (or a rejection), autostart launch, updater shown, tray label
    [{ available: true, version: '2.0.0' }, false, true, '升级到 v2.0.0…'],
    [{ available: true, version: '2.0.0' }, true, false, '升级到 v2.0.0…'],
    [{ available: false, current: '1.6.11' }, false, false, '检查更新（已是最新 v1.6.11）'],
    ['reject', false, false, '检查更新（检查失败，点击重试）'],
  ];
  for (const [reply, login, shown, label] of rows) {
    const { page, context } = await openPetPage(env.browser, env.server, {
      clock: true,
      answers: {
        get_autostart_state: { supported: true, enabled: login, launchedByAutostart: login, canEnable: true },
        ...(reply === 'reject' ? {} : { check_for_update: reply }),
      },
    });
    if (reply === 'reject') await page.evaluate(() => window.__fakeShell.handle('check_for_update', () => Promise.reject('网络失败')));
    await page.clock.runFor(7000);
    assert.equal((await calls(page, 'check_for_update')).length, 0);
    await page.clock.runFor(1500);
    assert.equal((await calls(page, 'check_for_update')).length, 1, JSON.stringify(reply));
    assert.equal((await calls(page, 'open_updater_window')).length, shown ? 1 : 0, JSON.stringify([reply, login]));
    if (shown) assert.deepEqual(await lastArgs(page, 'open_updater_window'), { autoCheck: false });
    await page.clock.runFor(100);
    assert.equal((await lastArgs(page, 'sync_tray_state')).updateLabel, label, JSON.stringify(reply));
    await context.close();
  }
});

test('without the shell the update entry says only the desktop app updates', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { shell: false });
  await page.waitForTimeout(300);
  await page.mouse.click(280, 420, { button: 'right' });
  await page.waitForTimeout(200);
  await page.click('#menu-update');
  await page.waitForTimeout(100);
  assert.equal((await toastText(page)).replace(/×$/, ''), '仅桌面版支持在线升级');
  assert.match(await toastKind(page), /error/);
  assert.equal(await page.evaluate(() => document.getElementById('update-label').textContent), '仅桌面版支持在线升级');
  assert.equal(await page.evaluate(() => document.getElementById('menu').classList.contains('open')), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('overlay address and MCP configuration copies go through the shell\'s clipboard', async () => {
  const MCP = '{\n  "mcpServers": {}\n}';
  const FALLBACK = '{\n  "mcpServers": {\n    "nimbalo": {\n      "command": "nimbalo",\n      "args": [\n        "--mcp"\n      ]\n    }\n  }\n}';
  const URL = 'http://127.0.0.1:4321/obs#key=abc';
  const rows = [
    // act, answers ('reject' makes the command fail), copied (null: nothing), toast
    ['obs-copy', { get_obs_url: URL }, URL, '已复制专属 OBS 地址，请粘贴到浏览器源'],
    ['obs-copy', { get_obs_url: URL, write_clipboard_text: 'reject' }, null, '无法复制 OBS 地址，请确认桌面桥接已启动'],
    ['obs-copy', { get_obs_url: null }, null, '无法复制 OBS 地址，请确认桌面桥接已启动'],
    ['obs-copy', { get_obs_url: 'reject' }, null, '无法复制 OBS 地址，请确认桌面桥接已启动'],
    ['mcp-copy', { get_mcp_config: MCP }, MCP, '已复制 MCP 配置 JSON（可粘贴到 Claude/Cursor）'],
    ['mcp-copy', { get_mcp_config: 'reject' }, FALLBACK, '已复制 MCP 配置 JSON（可粘贴到 Claude/Cursor）'],
    ['mcp-copy', { get_mcp_config: MCP, write_clipboard_text: 'reject' }, null, '复制 MCP 配置失败'],
  ];
  for (const [act, answers, copied, toast] of rows) {
    // the web view's own clipboard is never used inside the shell
    const { page, context } = await openPetPage(env.browser, env.server, { locale: 'zh-CN' });
    await page.addInitScript(`(${fakeClipboard})(${JSON.stringify({ refuse: false })})`);
    await page.reload();
    await sent(page, 'sync_tray_state');
    for (const [cmd, v] of Object.entries(answers)) {
      await page.evaluate(
        ([c, val]) => window.__fakeShell.handle(c, () => (val === 'reject' ? Promise.reject('refused') : val)),
        [cmd, v],
      );
    }
    await fire(page, 'pet-menu-action', { act });
    await page.waitForFunction(() => !document.getElementById('update-toast').hidden);
    const label = `${act} ${JSON.stringify(answers)}`;
    const written = (await calls(page, 'write_clipboard_text')).map((c) => c.args.text);
    // a refused write was tried once; without an address nothing is written
    if (copied === null) assert.equal(written.length, 'write_clipboard_text' in answers ? 1 : 0, label);
    else assert.deepEqual(written, [copied], label);
    assert.deepEqual(await page.evaluate(() => window.__clip), [], `${label}: the web view's clipboard stays untouched`);
    assert.equal((await toastText(page)).replace(/×$/, ''), toast, label);
    assert.match(await toastKind(page), copied === null ? /error/ : /latest/, label);
    await context.close();
  }
});

test('in a browser the page copies with its own clipboard, else the copy command', async () => {
  for (const refuse of [false, true]) {
    const { page, context } = await openPetPage(env.browser, env.server, { shell: false });
    await page.addInitScript(`(${fakeClipboard})(${JSON.stringify({ refuse })})`);
    await page.reload();
    await page.waitForFunction(() => document.readyState === 'complete');
    const ok = await page.evaluate(async () => (await import('/pet-channels.js')).copyText('复制 🐹'));
    assert.equal(ok, true, `refuse=${refuse}`);
    assert.deepEqual(await page.evaluate(() => window.__clip), ['复制 🐹'], `refuse=${refuse}`);
    await context.close();
  }
});

test('launch at login: the tray toggle\'s failures and changes reach the switch and the toast line', async () => {
  const { page, context } = await openWithShell();
  const notice = () =>
    page.evaluate(() => {
      const n = document.getElementById('autostart-notice');
      return { text: n.textContent, cls: n.className, hidden: n.hidden };
    });
  await fire(page, 'autostart-error', { code: 'dmg_volume', message: 'x', messageEn: 'y' });
  await page.waitForFunction(() => !document.getElementById('autostart-notice').hidden);
  assert.deepEqual(await notice(), {
    text: '请先将 Nimbalo 拖入「应用程序」文件夹后再开启开机自启动',
    cls: 'autostart-notice is-warn',
    hidden: false,
  });
  await fire(page, 'autostart-changed', { supported: true, enabled: true, launchedByAutostart: false, canEnable: true, blockReason: null });
  await page.waitForFunction(() => document.getElementById('menu-autostart').classList.contains('on'));
  assert.equal(await page.evaluate(() => document.getElementById('menu-autostart').classList.contains('on')), true);
  assert.equal((await notice()).hidden, true);
  await fire(page, 'autostart-error', {
    code: 'enable_failed',
    message: `开启开机自启动失败：${INJECTED}`,
    messageEn: 'Failed',
    state: { supported: true, enabled: false, canEnable: true },
  });
  await page.waitForFunction(() => !document.getElementById('update-toast').hidden);
  assert.equal((await toastText(page)).replace(/×$/, ''), `开启开机自启动失败：${INJECTED}`);
  assert.match(await toastKind(page), /error/);
  const dom = await page.evaluate(() => ({
    imgs: document.querySelectorAll('#update-toast img, #autostart-notice img').length,
    on: document.getElementById('menu-autostart').classList.contains('on'),
    injected: window.__injected ?? null,
  }));
  assert.deepEqual(dom, { imgs: 0, on: false, injected: null });
  await context.close();
});

test('launch-at-login commands that reject: the page reads the state again and shows the reason', async () => {
  const { page, context } = await openWithShell();
  await page.evaluate(() => {
    window.__fakeShell.handle('set_autostart_enabled', () => Promise.reject('unknown command set_autostart_enabled'));
    window.__fakeShell.handle('get_autostart_state', () => Promise.reject('unknown command get_autostart_state'));
  });
  await fire(page, 'pet-menu-action', { act: 'autostart' });
  await page.waitForFunction(() => document.getElementById('autostart-notice').textContent !== '');
  const n = await page.evaluate(() => document.getElementById('autostart-notice').textContent);
  assert.equal(n, 'unknown command set_autostart_enabled');
  assert.equal(await page.evaluate(() => document.getElementById('menu-autostart').getAttribute('aria-checked')), 'false');
  await context.close();
});

test('in-page menu without the shell: right click, placement, panels, dismissal', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { shell: false });
  await page.waitForTimeout(300);
  const menu = () =>
    page.evaluate(() => {
      const m = document.getElementById('menu');
      const r = m.getBoundingClientRect();
      return { open: m.classList.contains('open'), left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) };
    });
  // a right click on the pet opens the menu at the pointer, inside the window
  await page.mouse.click(500, 100, { button: 'right' });
  await page.waitForTimeout(250);
  let m = await menu();
  assert.equal(m.open, true);
  assert.ok(m.left >= 6 && m.right <= 560 - 6 && m.top >= 6 && m.bottom <= 636 - 6, JSON.stringify(m));
  // a panel toggle keeps it open and shows the panel
  await page.click('#menu-more-toggle');
  await page.waitForTimeout(100);
  assert.equal((await menu()).open, true);
  assert.equal(await page.evaluate(() => document.getElementById('menu-more').hidden), false);
  // a switch closes it; the next opening starts with the panels shut
  await page.click('[data-act="keyboard"]');
  await page.waitForTimeout(100);
  assert.equal((await menu()).open, false);
  await page.mouse.click(300, 300, { button: 'right' });
  await page.waitForTimeout(250);
  assert.equal(await page.evaluate(() => document.getElementById('menu-more').hidden), true);
  assert.equal(
    await page.evaluate(() => document.querySelector('[data-toggle="keyboard"]').getAttribute('aria-checked')),
    'false',
  );
  // Escape closes; a right click toggles it closed again; a press outside closes
  await page.keyboard.press('Escape');
  assert.equal((await menu()).open, false);
  await page.mouse.click(300, 300, { button: 'right' });
  await page.waitForTimeout(250);
  assert.equal((await menu()).open, true);
  await page.mouse.click(100, 300, { button: 'right' });
  await page.waitForTimeout(250);
  assert.equal((await menu()).open, false);
  await page.mouse.click(300, 300, { button: 'right' });
  await page.waitForTimeout(250);
  await page.mouse.click(20, 600);
  assert.equal((await menu()).open, false);
  // size steps keep it open at the top
  await page.mouse.click(300, 300, { button: 'right' });
  await page.waitForTimeout(250);
  await page.click('#size-down');
  await page.waitForTimeout(100);
  assert.equal((await menu()).open, true);
  assert.equal(await page.evaluate(() => document.getElementById('scale-value').textContent), '80%');
  assert.deepEqual(errors, []);
  await context.close();
});
