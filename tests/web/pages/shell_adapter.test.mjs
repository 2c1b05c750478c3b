import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useBrowser } from '../support/browser.js';

const env = useBrowser();

test('the page adapter routes calls and events through the injected shell', async () => {
  const { page, errors } = await openPage(env.browser, `${env.server.url}/index.html`, { label: 'pet-menu' });
  const result = await page.evaluate(async () => {
    const shell = await import('/shell.js');
    window.__fakeShell.handle('get_app_version', () => '1.6.11');
    window.__fakeShell.handle('nope', () => {
      throw 'Command nope not found';
    });
    const seen = [];
    const unlisten = await shell.listen('ai-status', (e) => seen.push(e.payload));
    window.__fakeShell.fire('ai-status', [{ id: 'codex' }]);
    unlisten();
    window.__fakeShell.fire('ai-status', [{ id: 'late' }]);
    const version = await shell.invoke('get_app_version');
    const failure = await shell.invoke('nope').catch((e) => e);
    await shell.currentWindow().setPosition(10, 20);
    return { version, failure, seen, calls: window.__fakeShell.calls, label: shell.currentWindow().label };
  });
  assert.equal(result.version, '1.6.11');
  assert.equal(result.failure, 'Command nope not found');
  assert.deepEqual(result.seen, [[{ id: 'codex' }]]);
  assert.equal(result.label, 'pet-menu');
  assert.deepEqual(result.calls.at(-1), {
    cmd: 'plugin:window|set_position',
    args: { label: 'pet-menu', value: { type: 'Logical', x: 10, y: 20 } },
  });
  assert.deepEqual(errors, []);
});

test('without a shell (the overlay) calls reject and listening is a no-op', async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(`${env.server.url}/index.html`);
  const result = await page.evaluate(async () => {
    const shell = await import('/shell.js');
    const unlisten = await shell.listen('x', () => {});
    unlisten();
    return { has: shell.hasShell(), err: await shell.invoke('get_app_version').catch((e) => e) };
  });
  assert.deepEqual(result, { has: false, err: 'no desktop shell' });
  await context.close();
});
