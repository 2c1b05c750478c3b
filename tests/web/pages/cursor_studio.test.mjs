// The cursor studio against the fake shell: which pack and size it shows at start, the race of
// two pack selections, the resize queue, adopting the applied status, and failures shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, useBrowser, calls, fire } from '../support/browser.js';

const env = useBrowser();

const APPLIED = (packId, packName, sizePx, sizeId = 'custom') => ({
  active: true, packId, packName, sizeId, sizePx, appliedAt: 1760000000, platform: 'linux', supported: true,
});
const DEFAULT_STATUS = {
  active: false, packId: null, packName: null, sizeId: null, sizePx: null, appliedAt: null, platform: 'linux', supported: true,
};
const TIP_APPLIED = '✨ 当前已启用：调整尺寸自动实时生效，无需再去系统设置';
const TIP_OTHER = '切换预览尺寸后，点击「一键应用指针」即可换装生效';
const TIP_NONE = '应用后切换尺寸将自动实时生效';

// `status`: the reply of get_cursor_theme_status (an Error rejects it); apply_cursor_pack and
// restore_system_cursors wait until the test settles them through window.__held.
async function openStudio({ query = '', status = DEFAULT_STATUS, storage = {}, noShell = false, viewport } = {}) {
  const init = `
    ${Object.entries(storage).map(([k, v]) => `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(v)});`).join('\n')}
    window.__held = [];
    const hold = (cmd) => (args) => new Promise((resolve, reject) => window.__held.push({ cmd, args, resolve, reject }));
    window.__fakeShell.handle('apply_cursor_pack', hold('apply_cursor_pack'));
    window.__fakeShell.handle('restore_system_cursors', hold('restore_system_cursors'));
    window.__fakeShell.handle('get_cursor_theme_status', () => ${status instanceof Error
    ? `Promise.reject(${JSON.stringify(status.message)})`
    : `(${JSON.stringify(status)})`});
    ${noShell ? 'delete window.__NIMBALO__;' : ''}
  `;
  const opened = await openPage(env.browser, `${env.server.url}/cursor-studio.html${query}`, {
    label: 'cursor-studio',
    viewport: viewport || { width: 940, height: 720 },
    initScript: init,
  });
  await waitDrawn(opened.page);
  if (!noShell) {
    await opened.page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_cursor_theme_status'));
  }
  return opened;
}

// The large preview shows a drawn frame.
const waitDrawn = (page) =>
  page.waitForFunction(() => {
    const c = document.getElementById('cs-hero-canvas');
    return c.getContext('2d').getImageData(0, 0, 256, 256).data.some((v, i) => i % 4 === 3 && v > 0);
  });

const view = (page) =>
  page.evaluate(() => {
    const t = (id) => document.getElementById(id).textContent;
    return {
      pack: document.body.dataset.pack,
      pill: t('cs-pill'),
      tip: t('cs-tip'),
      slider: document.getElementById('cs-slider').value,
      sliderText: t('cs-slider-value'),
      preset: [...document.querySelectorAll('.cs-size.is-on')].map((b) => b.dataset.size),
      feedback: t('cs-feedback'),
      tone: document.getElementById('cs-feedback').dataset.tone || '',
      apply: t('cs-apply-text'),
      busy: document.getElementById('cs-apply').disabled,
      storedPx: localStorage.getItem('nimbalo.cursor.sizePx'),
      storedPack: localStorage.getItem('nimbalo.cursor.pack'),
    };
  });

const held = (page) => page.evaluate(() => window.__held.filter((h) => !h.done).map((h) => h.cmd));
const waitHeld = (page, n) => page.waitForFunction((k) => window.__held.filter((h) => !h.done).length >= k, n);
// Settles the oldest held call with a value, or rejects it with a text.
const settle = (page, value, { reject = false } = {}) =>
  page.evaluate(([v, r]) => {
    const h = window.__held.find((x) => !x.done);
    h.done = true;
    (r ? h.reject : h.resolve)(v);
  }, [value, reject]);
const appliedSizes = async (page) => (await calls(page, 'apply_cursor_pack')).map((c) => c.args.payload.sizePx);
// Drawing a pack's strips takes a while on a loaded machine: a generous deadline.
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 60000 });

test('at start the page shows the stored or asked-for pack and adopts the applied status', async () => {
  const cases = [
    {
      name: 'applied pack is taken over without a query',
      status: APPLIED('rilakkuma', '轻松熊', 50),
      want: { pack: 'rilakkuma', pill: '已应用 · 轻松熊 (50px)', tip: TIP_APPLIED, slider: '50', sliderText: '50px', preset: [], storedPx: '50' },
    },
    {
      name: 'the query pack stays shown while another is applied',
      query: '?pack=rilakkuma',
      status: APPLIED('capybara', '水豚噜噜', 64, 'md'),
      want: { pack: 'rilakkuma', pill: '已应用 · 水豚噜噜 (中号 64px)', tip: TIP_OTHER, slider: '64', preset: ['md'] },
    },
    {
      name: 'a failed status call leaves the system default pill',
      status: new Error('boom'),
      storage: { 'nimbalo.cursor.pack': 'hellokitty', 'nimbalo.cursor.size': 'sm' },
      want: { pack: 'hellokitty', pill: '系统默认', tip: TIP_NONE, slider: '48', preset: ['sm'] },
    },
    {
      name: 'stored pixels win over the stored id; an unknown stored pack gives capybara',
      storage: { 'nimbalo.cursor.pack': 'nope', 'nimbalo.cursor.size': 'sm', 'nimbalo.cursor.sizePx': '84' },
      want: { pack: 'capybara', pill: '当前：系统默认', slider: '84', preset: ['lg'], storedPack: 'capybara' },
    },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openStudio(c);
    await until(page, (p) => document.body.dataset.pack === p, c.want.pack);
    if (c.status && !(c.status instanceof Error)) await until(page, () => document.getElementById('cs-pill').textContent !== '系统默认');
    const v = await view(page);
    for (const [k, want] of Object.entries(c.want)) assert.deepEqual(v[k], want, `${c.name}: ${k}`);
    // where a text names the platform, it is the one the studio runs on
    assert.equal(await page.locator('#cs-platform-badge').textContent(), 'Linux (X11) 原生动态引擎', c.name);
    assert.doesNotMatch(await page.locator('body').innerText(), /Windows|macOS/, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('of two quick pack selections only the last installs its renderer, whatever load ends first', async () => {
  for (const firstToLoad of ['capybara', 'hellokitty']) {
    const { page, context, errors } = await openStudio({ query: '?pack=usagi' });
    const gates = {};
    for (const id of ['capybara', 'hellokitty']) {
      let open;
      const gate = new Promise((r) => (open = r));
      gates[id] = open;
      await context.route(`**/cursor/${id}-renderer.js`, async (route) => {
        await gate;
        await route.continue();
      });
    }
    await page.click('.cs-tab[data-pack="capybara"]');
    await page.click('.cs-tab[data-pack="hellokitty"]');
    gates[firstToLoad]();
    await page.evaluate((id) => import(`/cursor/${id}-renderer.js`), firstToLoad);
    gates[firstToLoad === 'capybara' ? 'hellokitty' : 'capybara']();
    await page.evaluate(() => Promise.all([import('/cursor/capybara-renderer.js'), import('/cursor/hellokitty-renderer.js')]));
    // The large preview must show hellokitty's frames from now on, at every tick.
    const matchKitty = () =>
      page.evaluate(async () => {
        const kitty = (await import('/cursor/hellokitty-renderer.js')).drawHelloKittyCursorFrame;
        const capy = (await import('/cursor/capybara-renderer.js')).drawCapybaraCursorFrame;
        const hero = document.getElementById('cs-hero-canvas').getContext('2d').getImageData(0, 0, 256, 256).data;
        const c = document.createElement('canvas');
        c.width = 256;
        c.height = 256;
        const g = c.getContext('2d');
        const matches = (draw) => [0, 1, 2, 3, 4, 5, 6, 7].some((f) => {
          draw(g, 'normal', f, 256);
          const d = g.getImageData(0, 0, 256, 256).data;
          return d.every((v, i) => v === hero[i]);
        });
        return matches(kitty) ? 'hellokitty' : matches(capy) ? 'capybara' : 'other';
      });
    await until(page, () => document.body.dataset.pack === 'hellokitty');
    let seenKitty = 0;
    for (let i = 0; i < 40 && seenKitty < 6; i++) {
      const who = await matchKitty();
      assert.notEqual(who, 'capybara', `capybara frames shown (capybara loaded ${firstToLoad === 'capybara' ? 'first' : 'last'})`);
      if (who === 'hellokitty') seenKitty++;
    }
    assert.ok(seenKitty >= 6, 'the hellokitty renderer was installed');
    assert.equal(await page.locator('.cs-tab.is-on').getAttribute('data-pack'), 'hellokitty');
    assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.cursor.pack')), 'hellokitty');
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('sizes committed during a running resize wait, and only the last one follows it', async () => {
  const { page, context, errors } = await openStudio({ status: APPLIED('capybara', '水豚噜噜', 64, 'md') });
  await until(page, () => document.getElementById('cs-pill').textContent.startsWith('已应用'));
  await page.click('.cs-size[data-size="xs"]');
  await waitHeld(page, 1);
  let v = await view(page);
  assert.equal(v.apply, '正在应用到系统…');
  assert.equal(v.busy, true);
  // the size controls stay usable while busy
  await page.click('.cs-size[data-size="sm"]');
  await page.click('.cs-size[data-size="lg"]');
  v = await view(page);
  assert.equal(v.feedback, '已排队调整为 84px，当前步骤完成后立即生效…');
  assert.deepEqual(v.preset, ['lg']);
  await settle(page, APPLIED('capybara', '水豚噜噜', 36, 'xs'));
  await until(page, () => window.__fakeShell.calls.filter((c) => c.cmd === 'apply_cursor_pack').length === 2);
  await waitHeld(page, 1);
  await settle(page, APPLIED('capybara', '水豚噜噜', 84, 'lg'));
  await until(page, () => document.getElementById('cs-apply').disabled === false && window.__held.every((h) => h.done));
  v = await view(page);
  assert.deepEqual(await appliedSizes(page), [36, 84]);
  assert.equal(v.pill, '已应用 · 水豚噜噜 (大号 84px)');
  assert.equal(v.feedback, '已实时将「水豚噜噜」指针调整为 大号 84px ✨（无需再去系统设置，指针不会消失）');
  assert.equal(v.tone, 'ok');
  assert.equal(v.apply, '一键应用指针');
  assert.equal((await calls(page, 'switch_pet_skin')).length, 0, 'a resize leaves the pet alone');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a size committed during the first apply of a pack is only shown', async () => {
  const { page, context, errors } = await openStudio();
  await page.click('#cs-apply');
  await waitHeld(page, 1);
  await page.click('.cs-size[data-size="lg"]');
  assert.equal((await view(page)).feedback, '已选择指针大小 大号 84px，点击「一键应用指针」立即生效。');
  await settle(page, APPLIED('capybara', '水豚噜噜', 64, 'md'));
  await until(page, () => document.getElementById('cs-apply').disabled === false);
  assert.deepEqual(await appliedSizes(page), [64]);
  const v = await view(page);
  assert.equal(v.pill, '已应用 · 水豚噜噜 (中号 64px)');
  assert.deepEqual(v.preset, ['lg'], 'the shown size is kept while the apply reply arrives');
  assert.deepEqual(errors, []);
  await context.close();
});

test('an apply sends the strip payload and switches the pet only when asked', async () => {
  const cases = [
    { name: 'ticked', tick: true, pet: [{ skin: 'rilakkuma' }], text: '已整套应用「轻松熊」动态指针（小号 48px）并同步切换 3D 轻松熊 键鼠宠！关闭软件后指针依然会继续动 ✨' },
    { name: 'unticked', tick: false, pet: [], text: '已成功应用「轻松熊」动态指针（小号 48px，17 种动态状态）！现在把鼠标滑过下方体验区试试吧 ✨' },
    { name: 'pet switch fails', tick: true, petFails: true, pet: [{ skin: 'rilakkuma' }], text: '已整套应用「轻松熊」动态指针（小号 48px）并同步切换 3D 轻松熊 键鼠宠！关闭软件后指针依然会继续动 ✨' },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openStudio({ query: '?pack=rilakkuma', storage: { 'nimbalo.cursor.size': 'sm' } });
    if (c.petFails) await page.evaluate(() => window.__fakeShell.handle('switch_pet_skin', () => Promise.reject('no pet window')));
    if (!c.tick) await page.uncheck('#cs-sync');
    await page.click('#cs-apply');
    await waitHeld(page, 1);
    const [call] = await calls(page, 'apply_cursor_pack');
    const p = call.args.payload;
    assert.deepEqual(
      [p.packId, p.packName, p.sizeId, p.sizePx, p.bitmapPx, p.frameCount, p.frameDurationMs, p.states.length],
      ['rilakkuma', '轻松熊', 'sm', 48, 48, 8, 135, 17], c.name);
    assert.ok(p.states.every((s) => s.strip1xPng && s.strip2xPng && s.framesPng.length === 0), c.name);
    const alt = p.states.find((s) => s.id === 'alternate');
    assert.deepEqual([alt.hotX, alt.hotY], [16, 5], `${c.name}: the pack's own hot spot, scaled to 48 px`);
    await settle(page, APPLIED('rilakkuma', '轻松熊', 48, 'sm'));
    await until(page, () => document.getElementById('cs-feedback').dataset.tone === 'ok');
    const v = await view(page);
    assert.equal(v.feedback, c.text, c.name);
    assert.deepEqual((await calls(page, 'switch_pet_skin')).map((x) => x.args), c.pet, c.name);
    assert.equal(v.pill, '已应用 · 轻松熊 (小号 48px)', c.name);
    assert.equal(v.tip, TIP_APPLIED, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('the applied status from events is adopted when idle and kept out while busy', async () => {
  const { page, context, errors } = await openStudio({ status: APPLIED('capybara', '水豚噜噜', 64, 'md') });
  await until(page, () => document.getElementById('cs-pill').textContent.startsWith('已应用'));
  await fire(page, 'cursor-theme-changed', APPLIED('capybara', '水豚噜噜', 50));
  let v = await view(page);
  assert.deepEqual([v.pill, v.slider, v.sliderText, v.storedPx, v.preset], ['已应用 · 水豚噜噜 (50px)', '50', '50px', '50', []]);
  assert.equal(await page.locator('#cs-true-label').textContent(), '50px');
  // busy: a status with another size changes the pill, not the shown size
  await page.click('#cs-apply');
  await waitHeld(page, 1);
  await fire(page, 'cursor-theme-changed', APPLIED('capybara', '水豚噜噜', 84, 'lg'));
  v = await view(page);
  assert.deepEqual([v.pill, v.slider], ['已应用 · 水豚噜噜 (大号 84px)', '50']);
  await settle(page, APPLIED('capybara', '水豚噜噜', 50));
  await until(page, () => document.getElementById('cs-apply').disabled === false);
  // a restore made elsewhere (the tray) reaches the page as an event
  await fire(page, 'cursor-theme-changed', DEFAULT_STATUS);
  v = await view(page);
  assert.deepEqual([v.pill, v.tip], ['当前：系统默认', TIP_NONE]);
  // an absent payload is ignored
  await fire(page, 'cursor-theme-changed', null);
  assert.equal((await view(page)).pill, '当前：系统默认');
  assert.deepEqual(errors, []);
  await context.close();
});

test('failures and outside texts are shown as plain text, and the busy state always ends', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">boom';
  const cases = [
    { name: 'apply', click: '#cs-apply', held: true, text: `应用失败：${evil}` },
    { name: 'restore', click: '#cs-restore', held: true, text: `恢复失败：${evil}` },
    { name: 'pet', click: '#cs-pet', held: false, text: `切换桌宠失败：${evil}` },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openStudio({ status: APPLIED('capybara', evil, 64, 'md') });
    await until(page, () => document.getElementById('cs-pill').textContent.startsWith('已应用'));
    assert.equal((await view(page)).pill, `已应用 · ${evil} (中号 64px)`, c.name);
    if (!c.held) await page.evaluate((e) => window.__fakeShell.handle('switch_pet_skin', () => Promise.reject(e)), evil);
    await page.click(c.click);
    if (c.held) {
      await waitHeld(page, 1);
      const v = await view(page);
      assert.equal(v.busy, true, c.name);
      assert.ok(await page.locator('.cs-tab[data-pack="usagi"]').isDisabled(), c.name);
      assert.ok(await page.locator('#cs-slider').isEnabled(), c.name);
      await settle(page, evil, { reject: true });
    }
    await until(page, () => document.getElementById('cs-feedback').dataset.tone === 'fail');
    const v = await view(page);
    assert.equal(v.feedback, c.text, c.name);
    assert.equal(v.busy, false, c.name);
    assert.equal(v.apply, '一键应用指针', c.name);
    assert.equal(v.pill, `已应用 · ${evil} (中号 64px)`, `${c.name}: the applied status stays`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('img:not([alt="Nimbalo"])').length), 0, c.name);
    assert.equal(await page.evaluate(() => window.__pwned), undefined, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('a restore reports the system default and the tip for no applied pack', async () => {
  const { page, context, errors } = await openStudio({ status: APPLIED('hellokitty', 'Hello Kitty', 64, 'md') });
  await until(page, () => document.body.dataset.pack === 'hellokitty');
  await page.click('#cs-restore');
  await waitHeld(page, 1);
  assert.equal((await view(page)).feedback, '正在恢复系统默认鼠标指针…');
  assert.equal((await view(page)).apply, '一键应用指针');
  await settle(page, DEFAULT_STATUS);
  await until(page, () => document.getElementById('cs-feedback').dataset.tone === 'ok');
  const v = await view(page);
  assert.deepEqual([v.feedback, v.pill, v.tip, v.busy], ['已一键恢复为系统默认鼠标指针！', '当前：系统默认', TIP_NONE, false]);
  assert.deepEqual(await held(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('in an ordinary browser the actions only explain themselves', async () => {
  const { page, context, errors } = await openStudio({ noShell: true });
  const cases = [
    ['#cs-apply', '当前处于浏览器预览模式，请在 Nimbalo 桌面应用中点击「一键应用指针」。'],
    ['#cs-restore', '当前处于浏览器预览模式，请在 Nimbalo 桌面应用中恢复系统默认指针。'],
    ['#cs-pet', '当前处于浏览器预览模式，请在 Nimbalo 桌面应用中切换 水豚噜噜 键鼠宠。'],
    ['.cs-size[data-size="sm"]', '已选择指针大小 小号 48px，点击「一键应用指针」立即生效。'],
  ];
  for (const [sel, text] of cases) {
    await page.click(sel);
    assert.equal((await view(page)).feedback, text, sel);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('choosing a state card shows it large and marks it', async () => {
  const { page, context, errors } = await openStudio();
  await page.click('.cs-state[data-state="busy"]');
  assert.equal(await page.locator('#cs-state-tag').textContent(), '04 忙碌');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.cs-state.is-on')].map((c) => c.dataset.state)), ['busy']);
  const cursors = await page.evaluate(() => [...document.querySelectorAll('.cs-state')].map((c) => c.style.cursor));
  assert.equal(cursors.length, 17);
  assert.equal(cursors[14], 'pointer');
  assert.deepEqual(errors, []);
  await context.close();
});
