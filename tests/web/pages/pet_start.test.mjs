import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, sent, useBrowser } from '../support/browser.js';
import { openPetPage, engines } from '../support/pet-page.js';

const env = useBrowser();

// The star prompt's record (written at its first read, with the time) and the day statistics
// (the streak record, written with today's date when the tracker starts) are left out.
const storageOf = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      Object.keys(localStorage)
        .filter((k) => k !== 'nimbalo.starPrompt.v1' && k !== 'nimbalo.streak.v1')
        .sort()
        .map((k) => [k, localStorage.getItem(k)]),
    ),
  );

test('start: skin and scale from storage, new and prior installs', async () => {
  const rows = [
    ['new install', {}, 'capybara', { 'nimbalo.skin': 'capybara' }, 0.5],
    ['legacy skin only', { 'tappix.skin': 'dimo' }, 'dimo', { 'tappix.skin': 'dimo' }, 0.5],
    ['prior install without a skin', { 'nimbalo.sfx': '1' }, 'dimo', { 'nimbalo.sfx': '1', 'nimbalo.skin': 'dimo' }, 0.5],
    ['unknown saved skin', { 'nimbalo.skin': 'ghost' }, 'capybara', { 'nimbalo.skin': 'capybara' }, 0.5],
    ['saved scale not a number', { 'nimbalo.skin': 'cat', 'nimbalo.scale': 'abc' }, 'cat', null, 0.5],
    ['saved scale too large', { 'nimbalo.skin': 'cat', 'nimbalo.scale': '3' }, 'cat', null, 2],
    ['legacy scale', { 'nimbalo.skin': 'cat', 'tappix.scale': '0.8' }, 'cat', null, 0.8],
    [
      'a custom pet shown last',
      { 'nimbalo.skin': 'cat', 'nimbalo.customPets': JSON.stringify([{ id: 'pip-1', name: 'Pip' }]), 'nimbalo.activeCustomPetId': 'pip-1' },
      'custom',
      null,
      0.5,
    ],
  ];
  for (const [name, storage, skin, wantStorage, scale] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { storage });
    await sent(page);
    const [engine] = await engines(page);
    assert.equal(engine.id, skin, name);
    // the stored pet is the only engine the page loads
    const modules = await page.evaluate(() =>
      performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname).filter((p) => p.startsWith('/pet/live3d-')),
    );
    assert.deepEqual(modules, [`/pet/live3d-${skin}.js`], name);
    if (wantStorage) assert.deepEqual(await storageOf(page), wantStorage, name);
    assert.deepEqual((await calls(page, 'resize_window')).map((c) => c.args), [{ scale }], name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});

test('start: the page\'s own menu takes part in layout only where it can open (no shell)', async () => {
  for (const [label, shell, boxes] of [['with the shell', true, 0], ['in a browser', false, 1]]) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { shell, storage: { 'nimbalo.skin': 'cat' } });
    await engines(page);
    const menu = await page.evaluate(() => {
      const el = document.getElementById('menu');
      return { boxes: el.getClientRects().length, filled: el.childElementCount > 0 };
    });
    assert.deepEqual(menu, { boxes, filled: true }, label);
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test('start: window placed at the bottom-right of the work area, geometry synced 260 ms later', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, {
    clock: true,
    monitor: [0, 25, 1920, 1055],
    scale: 2,
    position: [10, 10],
  });
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_app_version'));
  const seq = (await calls(page))
    .map((c) => c.cmd)
    .filter((c) => ['resize_window', 'plugin:window|set_position', 'sync_geometry', 'set_hit_shape'].includes(c));
  assert.deepEqual(seq.slice(0, 3), ['set_hit_shape', 'resize_window', 'plugin:window|set_position']);
  assert.deepEqual((await calls(page, 'plugin:window|set_position'))[0].args.value, { type: 'Logical', x: 1532, y: 618 });
  assert.deepEqual((await calls(page, 'resize_window'))[0].args, { scale: 0.65 });
  const syncs = (await calls(page, 'sync_geometry')).length;
  await page.clock.runFor(250);
  assert.equal((await calls(page, 'sync_geometry')).length, syncs, 'not before 260 ms');
  await page.clock.runFor(20);
  assert.equal((await calls(page, 'sync_geometry')).length, syncs + 1, 'the delayed sync');
  await context.close();
});

test('start: the stored theme reaches a built-in engine normalised; unreadable JSON is no theme', async () => {
  const rows = [
    [{ 'nimbalo.theme': JSON.stringify({ accessory: 'crown', name: ' 金冠 ' }) }, 'crown'],
    [{ 'nimbalo.theme': '{broken' }, null],
    [{ 'nimbalo.theme': '123' }, null],
  ];
  for (const [storage, accessory] of rows) {
    const { page, context } = await openPetPage(env.browser, env.server, { storage });
    await sent(page);
    const [engine] = await engines(page);
    assert.equal(engine.theme ? engine.theme.accessory : null, accessory);
    if (accessory) assert.equal(engine.theme.name, '金冠');
    await context.close();
  }
});

test('without the shell the page renders and sends nothing', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { shell: false });
  await page.waitForFunction(() => window.__stubEngines?.[0]?.frames > 3);
  assert.equal(await page.evaluate(() => document.body.classList.contains('fallback-2d')), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a missing engine module shows the default pet; no engine at all shows the 2D fallback', async () => {
  const missing = await openPetPage(env.browser, env.server, { storage: { 'nimbalo.skin': 'cat' }, missing: ['cat'] });
  await sent(missing.page);
  assert.deepEqual((await engines(missing.page)).map((e) => e.id), ['capybara']);
  assert.deepEqual(missing.errors, []);
  await missing.context.close();

  const { page, context, errors } = await openPetPage(env.browser, env.server, {
    storage: { 'nimbalo.skin': 'cat' },
    stub: { fail: ['cat'] },
  });
  await sent(page);
  assert.equal(await page.evaluate(() => document.body.classList.contains('fallback-2d')), true);
  assert.equal(await page.evaluate(() => document.getElementById('stage3d').hidden), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('served at /obs/ (the overlay), every asset still loads from the root', async () => {
  const context = await env.browser.newContext({ viewport: { width: 560, height: 520 } });
  const page = await context.newPage();
  const errors = [];
  const missing = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('response', (r) => {
    if (r.status() >= 400) missing.push(new URL(r.url()).pathname);
  });
  const index = await (await fetch(`${env.server.url}/index.html`)).text();
  // the bridge answers every unknown path below /obs/ with the page itself
  await page.route(/\/obs\/.*/, (r) => r.fulfill({ contentType: 'text/html', body: index }));
  await page.route(/\/pet\/live3d-[a-z]+\.js$/, (r) => r.fulfill({ status: 404, body: '' }));
  await page.goto(`${env.server.url}/obs/#key=0123456789abcdef0123456789abcdef`);
  await page.waitForFunction(() => document.body.classList.contains('obs-mode'));
  const look = await page.evaluate(() => ({
    menu: getComputedStyle(document.getElementById('menu')).display,
    grain: getComputedStyle(document.getElementById('menu')).backgroundImage.includes('/grain.png'),
    stored: localStorage.getItem('nimbalo.skin'),
  }));
  assert.deepEqual(look, { menu: 'none', grain: true, stored: null });
  // the event stream is the bridge's, not an asset
  assert.deepEqual(missing.filter((p) => !p.startsWith('/pet/live3d-') && p !== '/events'), []);
  assert.deepEqual(errors, []);
  await context.close();
});
