import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, sent, useBrowser, wait } from '../support/browser.js';
import { openPetPage, engines } from '../support/pet-page.js';

const env = useBrowser();

test('tray commands change the pet and the tray gets the new state back', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { locale: 'zh-CN' });
  await sent(page, 'sync_tray_state');
  const base = {
    skin: 'capybara',
    scale: 0.5,
    keyboard: true,
    privacy: false,
    sfx: false,
    peeking: false,
    locked: false,
    permission: true,
    aiEnabled: true,
    autostartLabel: '开机自启动',
    updateVersion: null,
    updateLabel: null,
  };
  assert.deepEqual((await calls(page, 'sync_tray_state')).at(-1).args, base);
  const rows = [
    // command, tray changes, other command expected, stored key/value
    ['toggle:keyboard', { keyboard: false }],
    ['toggle:keyboard', { keyboard: true }],
    ['toggle:sfx', { sfx: true }, null, ['nimbalo.sfx', '1']],
    ['toggle:lock', { locked: true }, ['set_lock', { locked: true }]],
    ['toggle:ai', { aiEnabled: false }, ['set_ai_monitor_enabled', { enabled: false, disabledTools: [] }], ['nimbalo.aiMonitor', '0']],
    ['skin:dimo', { skin: 'dimo' }, null, ['nimbalo.skin', 'dimo']],
    ['skin:nope', {}, null, ['nimbalo.skin', 'dimo']],
    ['scale:1', { scale: 1 }, ['resize_window', { scale: 1 }]],
    ['toggle:peek', { peeking: true }],
    ['action:recenter', { peeking: false }, ['sync_geometry', {}]],
    // the bridge owns privacy: nothing changes until its event comes back
    ['toggle:privacy', null, ['set_bridge_privacy', { enabled: true }]],
    ['no:such-command', {}],
  ];
  let want = { ...base };
  for (const [cmd, change, other, stored] of rows) {
    await clearCalls(page);
    await fire(page, 'pet-command', cmd);
    await wait(page, 200);
    if (change !== null) await sent(page, 'sync_tray_state');
    if (other) await sent(page, other[0]);
    const tray = await calls(page, 'sync_tray_state');
    if (change === null) assert.equal(tray.length, 0, `${cmd}: no tray sync`);
    else {
      want = { ...want, ...change };
      assert.ok(tray.length >= 1, `${cmd}: tray synced`);
      assert.deepEqual(tray.at(-1).args, want, cmd);
    }
    if (other) assert.deepEqual((await calls(page, other[0])).at(-1)?.args, other[1], cmd);
    if (stored) assert.equal(await page.evaluate((k) => localStorage.getItem(k), stored[0]), stored[1], cmd);
  }
  // privacy comes back from the bridge as an agent event
  await fire(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'sync_tray_state' && c.args.privacy === true));
  assert.equal((await calls(page, 'sync_tray_state')).at(-1).args.privacy, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('hiding the keyboard releases held keys; keys then drive the rhythm, not the engine', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page, 'sync_tray_state');
  await fire(page, 'pet-input', { kind: 'keydown', label: 'a' });
  await fire(page, 'pet-command', 'toggle:keyboard');
  await fire(page, 'pet-input', { kind: 'keydown', label: 'b' });
  const e = (await engines(page)).at(-1);
  assert.deepEqual(e.presses, ['a']);
  assert.ok(e.releases.includes('a'));
  await context.close();
});

test('the bridge hears only about changes to what the overlay shows', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page, 'sync_tray_state');
  assert.equal((await calls(page, 'sync_tray_state')).at(-1).args.autostartLabel, 'Launch at Login');
  await wait(page, 150);
  const bridge = async () => (await calls(page, 'sync_bridge_state')).map((c) => c.args);
  assert.deepEqual(await bridge(), [{ skin: 'capybara', keyboard: true, theme: null, customPet: null }]);
  const rows = [
    ['toggle:sfx', 0],
    ['toggle:lock', 0],
    ['scale:0.8', 0],
    ['toggle:keyboard', 1],
    ['skin:usagi', 1],
    ['skin:usagi', 0],
    ['toggle:ai', 0],
  ];
  for (const [cmd, n] of rows) {
    await clearCalls(page);
    await fire(page, 'pet-command', cmd);
    if (n) await sent(page, 'sync_bridge_state');
    await wait(page, 200);
    assert.equal((await bridge()).length, n, cmd);
  }
  // AI updates keep arriving every few seconds: they never reach the bridge
  await clearCalls(page);
  for (let i = 0; i < 3; i++) {
    await fire(page, 'ai-status', [{ id: 'claude', name: 'Claude Code', state: 'working', detail: `step ${i}` }]);
    await wait(page, 100);
  }
  assert.equal((await bridge()).length, 0);
  assert.ok((await calls(page, 'sync_tray_state')).length >= 1);
  await context.close();
});
