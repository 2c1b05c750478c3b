// The daily-usage widget page against the fake shell: figures from the day record and the usage
// reply, looks and preferences, the token poll, the shared angle, and outside text as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, openPage, useBrowser } from '../support/browser.js';
import { INJECT, dayRecord, usage } from '../support/widget-fixtures.js';
import { WEBSITE_PUBLIC_URL } from '../../../web/build-config.js';

const env = useBrowser();
const START = new Date(2026, 2, 10, 9, 30).getTime(); // local time, so the day key is fixed
const DAY_KEY = 'nimbalo.stats.2026-03-10';

// window.__prefs answers get_zoma_widget_prefs; window.__usage answers get_daily_ai_usage
// (a value, {reject}, or 'hang' for a call that never ends, resolved by window.__release()).
const shellScript = ({ prefs = {}, use = null, stats = null } = {}) => `(() => {
  if (!sessionStorage.getItem('seeded')) {
    localStorage.clear();
    ${stats ? `localStorage.setItem(${JSON.stringify(DAY_KEY)}, ${JSON.stringify(JSON.stringify(stats))});` : ''}
    sessionStorage.setItem('seeded', '1');
  }
  window.__prefs = ${JSON.stringify({ auto_open: false, always_on_top: false, compact: false, theme: 'dark', opacity: 92, x: null, y: null, ...prefs })};
  window.__usage = ${JSON.stringify(use)};
  window.__fakeShell.handle('get_zoma_widget_prefs', () => window.__prefs);
  window.__fakeShell.handle('get_daily_ai_usage', () => {
    if (window.__usage === 'hang') return new Promise((r) => (window.__release = () => r(null)));
    if (window.__usage && window.__usage.reject) return Promise.reject(window.__usage.reject);
    return window.__usage;
  });
  window.__fakeShell.handle('set_zoma_widget_options', (args) => {
    const p = { ...window.__prefs };
    if ('compact' in args) p.compact = args.compact;
    if ('alwaysOnTop' in args) p.always_on_top = args.alwaysOnTop;
    if ('autoOpen' in args) p.auto_open = args.autoOpen;
    if ('theme' in args) p.theme = args.theme;
    if ('opacity' in args) p.opacity = args.opacity;
    window.__prefs = p;
    return p;
  });
  window.__fakeShell.handle('plugin:window|scale_factor', () => 2);
  window.__fakeShell.handle('plugin:window|theme', () => 'light');
  window.__clip = [];
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => window.__clip.push(t) }, configurable: true });
})();`;

async function open(opts = {}, { context } = {}) {
  const r = await openPage(env.browser, `${env.server.url}/zoma-widget.html`, {
    label: 'zoma-widget',
    viewport: opts.compact ? { width: 254, height: 272 } : { width: 412, height: 324 },
    initScript: shellScript(opts),
    clock: { time: START, paused: true },
  });
  await r.page.clock.runFor(50);
  await r.page.waitForFunction(() => window.__NIMBALO_ZOMA_WIDGET_DEBUG);
  return r;
}

const text = (page, id) => page.textContent(`#${id}`);

test('figures, pills, tool bar and chips from the day record and the usage reply', async () => {
  const { page, context, errors } = await open({ stats: dayRecord('2026-03-10'), use: usage() });
  await page.waitForFunction(() => document.getElementById('tokens-num').textContent === '1.23M');
  assert.equal(await text(page, 'keys-num'), '12,840');
  assert.equal(await text(page, 'keys-sub'), '峰值 212 KPM · 点击 930');
  assert.match(await text(page, 'keys-pill'), /^≈\S/);
  assert.equal(await text(page, 'tokens-sub'), '输出 134.6K · 缓存 800.0K');
  assert.match(await text(page, 'tokens-pill'), /^写\S/);
  const segs = await page.$$eval('#track .seg', (els) => els.map((e) => [e.style.width, e.title]));
  assert.deepEqual(segs, [['73%', 'Claude Code: 900.0K (73%)'], ['26%', 'Codex: 322.2K (26%)'], ['4%', 'Orca: 12.3K (1%)']]);
  assert.equal(await text(page, 'legend'), 'Claude Code 73%Codex 26%Orca 1%');
  assert.equal(await page.$$eval('#chips .chip', (els) => els.length), 3);
  assert.match(await text(page, 'angle-count'), /^1\/\d+ ↻$/);
  assert.equal(await page.title(), 'Nimbalo · 今日战况桌面小组件');
  assert.deepEqual(errors, []);
  await context.close();
});

test('empty day and fallbacks: zeros, the streak line and the waiting legend', async () => {
  const cases = [
    { stats: null, keysSub: '峰值 0 KPM · 摸头 0', tokensSub: '使用 Claude / Codex 自动汇总', legend: '等待本机 Claude / Codex / Antigravity / Orca 对话活动…' },
    { stats: { date: '2026-03-10', streakDays: 3 }, keysSub: '峰值 0 KPM · 摸头 0', tokensSub: '陪伴第 3 天 · 自动汇总 AI', lev: '陪伴第 3 天' },
    { stats: { date: '2026-03-10', focusMins: 25, pets: 2 }, keysSub: '峰值 0 KPM · 专注 25m', tokensSub: '专注 25m · 自动汇总 AI', legend: '今日专注 25m · 鼠标点击 0 次' },
    { stats: '{not json', keysSub: '峰值 0 KPM · 摸头 0', tokensSub: '使用 Claude / Codex 自动汇总' },
  ];
  for (const c of cases) {
    const { page, context } = await open({ stats: typeof c.stats === 'string' ? null : c.stats });
    if (typeof c.stats === 'string') {
      await page.evaluate(([k, v]) => localStorage.setItem(k, v), [DAY_KEY, c.stats]);
      await page.evaluate(() => window.__NIMBALO_ZOMA_WIDGET_DEBUG.cyclePerspective());
    }
    const label = JSON.stringify(c.stats);
    assert.equal(await text(page, 'keys-num'), '0', label);
    assert.equal(await text(page, 'tokens-num'), '0', label);
    assert.equal(await text(page, 'keys-sub'), c.keysSub, label);
    assert.equal(await text(page, 'tokens-sub'), c.tokensSub, label);
    if (c.legend) assert.equal(await text(page, 'legend'), c.legend, label);
    if (c.lev) assert.equal(await text(page, 'lev-pill'), c.lev, label);
    assert.equal(await page.isHidden('#keys-pill'), true, label);
    await context.close();
  }
});

test('outside text (tool names, day record) is shown as text', async () => {
  const evil = usage({
    tools: [
      { id: INJECT, name: INJECT, total_tokens: 1000000, turns: 1 },
      { id: 'codex', name: INJECT, total_tokens: 234567, turns: 1 },
    ],
  });
  const stats = dayRecord('2026-03-10', { aiRounds: { [INJECT]: 3 }, milestones: [INJECT], keys: INJECT });
  const { page, context } = await open({ stats, use: evil });
  await page.waitForFunction(() => document.querySelectorAll('#track .seg').length === 2);
  await page.evaluate(() => window.__NIMBALO_ZOMA_WIDGET_DEBUG.cyclePerspective());
  const seen = await page.evaluate(() => ({
    imgs: document.querySelectorAll('.card img:not(.logo)').length,
    pwned: window.__pwned,
    legend: document.getElementById('legend').textContent,
  }));
  assert.deepEqual([seen.imgs, seen.pwned], [0, undefined]);
  assert.ok(seen.legend.includes(INJECT));
  assert.equal(await text(page, 'keys-num'), '0', 'a key count that is not a number counts as none');
  await context.close();
});

test('preferences: theme words, opacity limits, compact parts and the pin title', async () => {
  const { page, context } = await open({ prefs: { theme: 'Obsidian ' } });
  await page.clock.runFor(10);
  const look = () =>
    page.evaluate(() => ({
      theme: document.body.classList.contains('resolved-dark') ? 'dark' : 'light',
      alpha: document.body.style.getPropertyValue('--card-alpha'),
      active: document.getElementById('tb-theme').classList.contains('active'),
      title: document.getElementById('tb-theme').title,
    }));
  assert.deepEqual(await look(), { theme: 'dark', alpha: '0.92', active: true, title: '外观：深色模式 · 点击切换' });
  const rows = [
    [{ theme: 'FROST' }, { theme: 'light', title: '外观：浅色模式 · 点击切换' }],
    [{ theme: 'sepia' }, { theme: 'light', title: '外观：跟随系统（当前浅色）· 点击切换', active: false }],
    [{ opacity: 0 }, { alpha: '0.92' }],
    [{ opacity: 'abc' }, { alpha: '0.92' }],
    [{ opacity: 50 }, { alpha: '0.65' }],
    [{ opacity: 100.4 }, { alpha: '1.00' }],
  ];
  for (const [prefs, want] of rows) {
    await fire(page, 'zoma-widget-prefs', prefs);
    const got = await look();
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${JSON.stringify(prefs)} ${k}`);
  }
  await fire(page, 'zoma-widget-prefs', { compact: true, always_on_top: true });
  const hidden = await page.evaluate(() =>
    ['.title', '#tools', '#chips', '#angle-tag', '#angle-count', '#copy'].map((s) => getComputedStyle(document.querySelector(s)).display === 'none'),
  );
  assert.deepEqual(hidden, [true, true, true, true, true, true]);
  assert.equal(await page.getAttribute('#tb-pin', 'title'), '当前：悬浮置顶（点击贴合桌面）');
  assert.equal(await page.isChecked('#sw-compact'), true);
  await context.close();
});

test('user changes go to the native side, the reply is applied', async () => {
  const { page, context } = await open();
  await page.clock.runFor(10);
  await clearCalls(page);
  await page.click('#tb-theme', { force: true }); // dark -> auto
  await page.click('#tb-pin', { force: true });
  await page.click('#tb-size', { force: true });
  await page.clock.runFor(10);
  await page.click('#tb-settings', { force: true });
  await page.click('[data-snap="top-right"]');
  await page.check('#sw-auto');
  await page.$eval('#opacity', (el) => {
    el.value = '70';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.clock.runFor(200);
  await fire(page, 'window-moved', { label: 'zoma-widget', x: 300, y: 800 });
  await page.clock.runFor(400);
  assert.deepEqual((await calls(page, 'set_zoma_widget_options')).map((c) => c.args), [
    { theme: 'auto' }, { alwaysOnTop: true }, { compact: true }, { snap: 'top-right' }, { autoOpen: true }, { opacity: 70 }, { pos: [150, 400] },
  ]);
  assert.equal(await page.evaluate(() => document.body.classList.contains('compact')), true);
  assert.equal(await page.evaluate(() => document.body.classList.contains('resolved-light')), true, 'auto takes the window theme');

  // share buttons ask the pet window for a card in the resolved theme; the link goes out natively
  await page.click('#drawer-done');
  await page.click('#tb-share', { force: true });
  const emitted = await page.evaluate(() => window.__fakeShell.emitted);
  assert.deepEqual(emitted.at(-1), { label: null, event: 'pet-command', payload: 'action:zoma-card:light' });
  await page.click('#brand');
  assert.deepEqual((await calls(page, 'open_external_url')).map((c) => c.args), [{ url: WEBSITE_PUBLIC_URL }]);
  await context.close();
});

test('token poll: every 15 s, never two calls at once, the last usage kept on failure', async () => {
  const { page, context } = await open({ use: 'hang' });
  const usageCalls = async () => (await calls(page, 'get_daily_ai_usage')).length;
  assert.equal(await usageCalls(), 1);
  const since = (await calls(page, 'get_daily_ai_usage'))[0].args.sinceMs;
  assert.equal(since, new Date(2026, 2, 10).getTime(), 'local midnight');
  await page.clock.runFor(60000);
  assert.equal(await usageCalls(), 1, 'a scan still running is not joined by another');
  await page.evaluate(() => {
    window.__usage = { total_tokens: 5000, output_tokens: 1000, cache_tokens: 0, total_turns: 1, tools: [] };
    window.__release();
  });
  await page.clock.runFor(15000);
  assert.equal(await usageCalls(), 2);
  await page.clock.runFor(10);
  assert.equal(await text(page, 'tokens-num'), '5.00K');
  await page.evaluate(() => (window.__usage = { reject: 'scan failed' }));
  await page.clock.runFor(15000);
  assert.equal(await usageCalls(), 3);
  assert.equal(await text(page, 'tokens-num'), '5.00K', 'kept');
  await context.close();
});

test('the angle index is shared: a click here moves the other page too', async () => {
  const a = await open({ stats: dayRecord('2026-03-10'), use: usage() });
  const other = await a.context.newPage();
  await other.goto(`${env.server.url}/zoma-card-win.html`); // any page of the same origin
  await a.page.clock.runFor(10);
  const before = await text(a.page, 'angle-count');
  await a.page.click('#angle');
  await a.page.waitForFunction((t) => document.getElementById('angle-count').textContent !== t, before);
  await other.waitForFunction(() => localStorage.getItem('nimbalo.payoffIdx') === '1');
  // a change made by another page reaches the widget through the storage notification
  await other.evaluate(() => localStorage.setItem('nimbalo.payoffIdx', '0'));
  await a.page.waitForFunction((t) => document.getElementById('angle-count').textContent === t, before);
  await a.context.close();
});

test('copy caption: the clipboard gets the caption and the button confirms for 1.8 s', async () => {
  const { page, context } = await open({ stats: dayRecord('2026-03-10'), use: usage() });
  await page.clock.runFor(10);
  await page.click('#copy');
  await page.clock.runFor(10);
  const clip = await page.evaluate(() => window.__clip);
  assert.equal(clip.length, 1);
  assert.match(clip[0], new RegExp(WEBSITE_PUBLIC_URL.replace(/[.]/g, '\\.')));
  assert.equal(await text(page, 'copy'), '已复制 ✓');
  await page.clock.runFor(1900);
  assert.equal(await text(page, 'copy'), '复制文案');
  await context.close();
});
