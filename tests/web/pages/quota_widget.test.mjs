// The quota widget page against the fake shell: drawing, filters, countdowns on the native clock,
// the editor's round trip, looks, and outside text that must stay text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, openPage, useBrowser } from '../support/browser.js';
import { INJECT, NOW, board, fiveItems, item } from '../support/widget-fixtures.js';

const env = useBrowser();
const H = 3600000;

// The board the fake answers every board command with: window.__board (replaced by tests).
const answers = (b) => `(() => {
  window.__board = ${JSON.stringify(b)};
  for (const cmd of ['get_ai_quotas', 'save_ai_quota_item', 'delete_ai_quota_item', 'use_ai_reset_card'])
    window.__fakeShell.handle(cmd, (args) => {
      const r = window.__replies && window.__replies[cmd];
      if (r && 'reject' in r) return Promise.reject(r.reject);
      return JSON.parse(JSON.stringify(window.__board));
    });
  window.__fakeShell.handle('set_quota_widget_options', (args) => {
    const w = { ...window.__board.widget };
    if ('compact' in args) w.compact = args.compact;
    if ('alwaysOnTop' in args) w.always_on_top = args.alwaysOnTop;
    if ('theme' in args) w.theme = args.theme;
    if ('opacity' in args) w.opacity = args.opacity;
    window.__board.widget = w;
    return w;
  });
  window.__fakeShell.handle('plugin:window|scale_factor', () => 2);
  window.__fakeShell.handle('plugin:window|theme', () => 'dark');
})();`;

async function open(b, { mode = 'card', pageNow, height = 544 } = {}) {
  const r = await openPage(env.browser, `${env.server.url}/quota-widget.html?mode=${mode}`, {
    label: 'quota-widget',
    viewport: { width: 420, height },
    initScript: answers(b),
    clock: pageNow !== undefined ? { time: pageNow, paused: true } : undefined,
  });
  await r.page.waitForFunction(() => window.__NIMBALO_WIDGET_DEBUG);
  await r.page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_ai_quotas'));
  return r;
}

const entries = (page) =>
  page.$$eval('#list .entry', (els) =>
    els.map((e) => ({
      name: e.querySelector('.name').textContent,
      clock: e.querySelector('.clock').textContent,
      urgent: e.classList.contains('urgent'),
    })),
  );
const tabs = (page) => page.$$eval('#tabs .tab', (els) => els.map((e) => e.textContent + (e.classList.contains('on') ? '*' : '')));
const setBoard = (page, b) => page.evaluate((x) => (window.__board = x), b);

test('outside text in every field reaches the page as text only', async () => {
  const evil = item({
    id: `${INJECT}::1`, provider: INJECT, name: INJECT, plan: INJECT, account_label: INJECT, usage_detail: INJECT,
    note: INJECT, expiring_hint: INJECT, window_label: INJECT, reset_at_ms: 0, extra_accounts_count: 1,
    secondary_window: { label: INJECT, remaining_pct: 50, reset_at_ms: NOW + H, window_minutes: 60 },
    reset_card: { enabled: true, label: INJECT, count: 1, expires_at_ms: null, cooldown_until_ms: null, cooldown_hours: 1 },
  });
  const unknown = item({ id: 'antigravity::x', provider: 'antigravity', name: INJECT, quota_known: false, note: INJECT });
  const b = board([evil, unknown, item({ id: 'a' }), item({ id: 'b' }), item({ id: 'c' })], {
    discovered_extras: [item({ id: 'x', name: INJECT, account_label: INJECT, usage_detail: INJECT })],
    recommendation: { primary_id: INJECT, primary_name: INJECT, urgency: INJECT, headline: INJECT, reason: INJECT, secondary_tip: INJECT },
  });
  const { page, context, errors } = await open(b);
  await page.waitForSelector('#list .entry');
  await page.evaluate(() => window.__NIMBALO_WIDGET_DEBUG.openEditor(null, 'add'));
  await page.evaluate(() => window.__fakeShell.calls.length);
  const seen = await page.evaluate(() => ({
    imgs: document.querySelectorAll('.card img:not(.logo)').length,
    pwned: window.__pwned,
    text: document.querySelector('.card').textContent,
    titles: [...document.querySelectorAll('[title]')].map((e) => e.title),
  }));
  assert.equal(seen.imgs, 0);
  assert.equal(seen.pwned, undefined);
  const count = seen.text.split(INJECT).length - 1;
  assert.ok(count >= 10, `the literal text is shown (${count} times)`);
  assert.ok(seen.titles.includes(INJECT), 'and used as tooltips');
  // a failing reset card shows the command's error text in the tip line, as text
  await page.evaluate((t) => (window.__replies = { use_ai_reset_card: { reject: t } }), INJECT);
  await page.keyboard.press('Escape');
  await page.click('#list .entry .use');
  await page.waitForFunction(() => !document.getElementById('rec-tip').hidden);
  assert.equal(await page.textContent('#rec-tip'), INJECT);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test('filter tabs: hidden up to four items, counted from five, falling back to all', async () => {
  const four = fiveItems().slice(0, 4);
  const { page, context } = await open(board(four));
  await page.waitForSelector('#list .entry');
  assert.equal(await page.isHidden('#tabs-wrap'), true);

  await setBoard(page, board(fiveItems()));
  await page.click('#btn-refresh');
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length > 0);
  assert.deepEqual(await tabs(page), ['全部 5*', '快过期 3', '有重置卡 2', 'Codex 2', 'Claude 1', 'Antigravity 1', 'Trae 1']);

  await page.click('#tabs .tab:has-text("有重置卡")');
  assert.deepEqual((await entries(page)).map((e) => e.name), ['Claude Code', 'Codex 工作号']);
  await page.click('#tabs .tab:has-text("Trae")');
  assert.deepEqual((await entries(page)).map((e) => e.name), ['Trae CN']);

  // Trae's only account is hidden: its tab goes and the filter returns to all
  const without = fiveItems().filter((it) => it.provider !== 'trae');
  await setBoard(page, board([...without, item({ id: 'extra', name: 'Extra' })]));
  await page.click('#list .entry .edit'); // the Trae filter shows only its one account
  await page.click('#ed-hide');
  await page.waitForFunction(() => !document.querySelector('#tabs .tab[data-key="p:trae"]'));
  assert.equal((await tabs(page))[0], '全部 5*');
  assert.equal((await entries(page)).length, 5);
  const hide = (await calls(page, 'delete_ai_quota_item'))[0];
  assert.equal(hide.args.id, 'trae::cn');
  assert.equal(typeof hide.args.sinceMs, 'number');
  assert.equal(await page.isHidden('#editor'), true);
  await context.close();
});

test('countdowns follow the native clock and switch to the fallback when a reset passes', async () => {
  const pageNow = NOW - 10 * 60000; // the page clock runs ten minutes behind the board's
  const b = board([
    item({ id: 'a', name: 'A', reset_at_ms: NOW + H }),
    item({ id: 'b', name: 'B', reset_at_ms: NOW + 26 * H }),
    item({ id: 'c', name: 'C', reset_at_ms: NOW + 59 * 60000 + 30000 }),
    item({ id: 'd', name: 'D', reset_at_ms: NOW + 1000, window_label: '7天窗' }),
    item({ id: 'e', name: 'E', reset_at_ms: NOW + 1000, window_label: '' }),
  ], { widget: { ...board().widget } });
  const { page, context } = await open(b, { pageNow });
  await page.waitForSelector('#list .entry');
  let shown = await entries(page);
  assert.deepEqual(shown.slice(0, 3).map((e) => e.clock), ['重置 01:00:00', '重置 1天 2小时', '重置 00:59:30']);
  assert.equal(shown[0].urgent, true, 'known, 64 % left and under six hours to go');
  assert.equal(shown[1].urgent, false);
  assert.equal(shown[3].clock, '重置 00:00:01');
  await page.clock.runFor(2000);
  shown = await entries(page);
  assert.equal(shown[3].clock, '7天窗');
  assert.equal(shown[4].clock, '窗口已重置');
  assert.equal(shown[0].clock, '重置 00:59:58');
  assert.equal((await calls(page, 'get_ai_quotas')).length, 1, 'the timer fetches nothing');
  await context.close();
});

test('editor: a measured item edited elsewhere keeps its figures; quota edits are sent as entered', async () => {
  const measured = item({
    id: 'codex::main', name: 'Codex 主号', plan: 'Pro', remaining_pct: 63.7, window_label: '7天窗', source: 'local-live',
    reset_at_ms: NOW + 2 * H + 17 * 60000 + 13000, cycle: 'weekly', note: '用于长任务',
    reset_card: { enabled: true, label: '周卡', count: 2, expires_at_ms: NOW + 40 * H + 123, cooldown_until_ms: null, cooldown_hours: 72 },
  });
  const { page, context } = await open(board([measured]), { pageNow: NOW });
  await page.waitForSelector('#list .entry');
  const save = async () => {
    await clearCalls(page);
    await page.click('#editor button[type="submit"]');
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'save_ai_quota_item'));
    return (await calls(page, 'save_ai_quota_item'))[0].args.item;
  };

  await page.click('#list .entry .edit');
  assert.equal(await page.textContent('#ed-title'), '编辑 · Codex 主号');
  await page.fill('#f-plan', 'Pro · 团队');
  let sent = await save();
  assert.equal(sent.plan, 'Pro · 团队');
  for (const k of ['remaining_pct', 'reset_at_ms', 'window_label', 'source', 'cycle', 'note', 'reset_card'])
    assert.deepEqual(sent[k], measured[k], k);
  assert.equal(Object.keys(sent).length, 29);
  assert.equal(await page.isHidden('#editor'), true);

  // the user sets the quota: the form's figures are sent
  await page.click('#list .entry .edit');
  await page.click('[data-pct="25"]');
  await page.fill('#f-hours', '1.5');
  sent = await save();
  assert.equal(sent.remaining_pct, 25);
  assert.equal(sent.source, 'manual');
  assert.equal(sent.window_label, 'weekly 窗');
  assert.equal(sent.reset_at_ms, NOW + 1.5 * H);

  // switching the quota off keeps the stored window label and reset time
  await page.click('#list .entry .edit');
  await page.uncheck('#f-quota');
  sent = await save();
  assert.equal(sent.quota_known, false);
  assert.equal(sent.window_label, '7天窗');
  assert.equal(sent.reset_at_ms, measured.reset_at_ms);

  // a new account without a provider; a card expiry in the past becomes 18 hours ahead
  await page.click('#add');
  assert.equal(await page.textContent('#ed-title'), '添加账号 / 本机发现');
  await page.fill('#f-name', '自建网关');
  await page.check('#f-card');
  await page.fill('#f-card-expiry', '2020-01-01T08:00');
  await page.fill('#f-hours', '0.1');
  sent = await save();
  assert.equal(sent.id, `custom::${NOW}`);
  assert.equal(sent.provider, 'custom');
  assert.equal(sent.plan, '订阅账号');
  assert.equal(sent.color, '#38bdf8');
  assert.equal(sent.window_label, '5h 窗');
  assert.equal(sent.reset_at_ms, NOW + 0.1 * H);
  assert.equal(sent.reset_card.expires_at_ms, NOW + 18 * H);
  assert.equal(sent.reset_card.cooldown_until_ms, null);
  await context.close();
});

test('discovered extras: listed for a new account only, the history button puts its provider first', async () => {
  const extras = [
    item({ id: 'codex::x', name: 'Codex 副号', account_label: 'b@example.com', remaining_pct: 40.4 }),
    item({ id: 'claude::x', provider: 'claude', name: 'Claude 副号', quota_known: false }),
  ];
  const owner = item({ id: 'claude::main', provider: 'claude', name: 'Claude', extra_accounts_count: 1 });
  const { page, context } = await open(board([owner], { discovered_extras: extras }));
  await page.waitForSelector('#list .entry');
  await page.click('#list .entry .r2 .mini-btn');
  const chips = await page.$$eval('#extras-list .extra', (els) => els.map((e) => e.textContent));
  assert.deepEqual(chips, ['+ Claude 副号', '+ Codex 副号 (b@example.com) · 40%']);
  await page.click('#extras-list .extra >> nth=1');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'save_ai_quota_item'));
  assert.deepEqual((await calls(page, 'save_ai_quota_item'))[0].args.item, extras[0]);
  await page.click('#list .entry .edit');
  assert.equal(await page.isHidden('#extras'), true, 'none for an existing item');
  await context.close();
});

test('looks: theme cycle, opacity, compact, layer, corners and window moves go to the native side', async () => {
  const b = board(fiveItems(), { widget: { ...board().widget, theme: 'auto', always_on_top: true } });
  const { page, context } = await open(b, { pageNow: NOW });
  await page.clock.runFor(100);
  await page.waitForSelector('#list .entry');
  const look = () =>
    page.evaluate(() => ({
      body: document.body.className,
      alpha: document.body.style.getPropertyValue('--card-alpha'),
      title: document.getElementById('btn-theme').title,
    }));
  assert.match((await look()).body, /resolved-dark/, 'auto follows the window theme');
  assert.equal((await look()).title, '外观：跟随系统（当前深色）· 点击切换');
  await page.click('#btn-theme');
  await page.clock.runFor(10);
  assert.match((await look()).body, /resolved-light/);
  assert.equal((await look()).title, '外观：浅色模式 · 点击切换');
  await page.click('#btn-theme');
  await page.clock.runFor(10);
  assert.deepEqual((await calls(page, 'set_quota_widget_options')).map((c) => c.args), [{ theme: 'light' }, { theme: 'dark' }]);

  await clearCalls(page);
  await page.click('#btn-guide');
  await page.$eval('#opacity', (el) => {
    for (const v of [80, 75, 70]) {
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  assert.equal((await look()).alpha, '0.70', 'applied at once');
  assert.equal((await calls(page, 'set_quota_widget_options')).length, 0);
  await page.clock.runFor(200);
  assert.deepEqual((await calls(page, 'set_quota_widget_options')).map((c) => c.args), [{ opacity: 70 }]);

  await clearCalls(page);
  await page.click('[data-snap="bottom-left"]');
  await page.click('#guide-done');
  await page.click('#btn-compact');
  await page.clock.runFor(10);
  assert.deepEqual((await entries(page)).map((e) => e.name), ['Codex 主号', 'Claude Code'], 'compact shows the first two');
  assert.equal(await page.isHidden('#tabs-wrap'), true);
  await page.click('#btn-layer');
  await page.clock.runFor(10);
  assert.equal(await page.getAttribute('#btn-layer', 'title'), '当前：贴桌面层级（点击置顶）');
  assert.deepEqual((await calls(page, 'set_quota_widget_options')).map((c) => c.args), [
    { snap: 'bottom-left' }, { compact: true }, { alwaysOnTop: false },
  ]);

  // a move on a 2x display is stored in logical points, 350 ms after the last move
  await clearCalls(page);
  await fire(page, 'window-moved', { label: 'quota-widget', x: 900, y: 300 });
  await fire(page, 'window-moved', { label: 'quota-widget', x: 1000, y: 400 });
  await page.clock.runFor(400);
  assert.deepEqual((await calls(page, 'set_quota_widget_options')).map((c) => c.args), [{ pos: [500, 200] }]);
  await context.close();
});

test('the look drawer is opaque at any card opacity; the empty list points only at controls on show', async () => {
  const rows = [
    // [compact, opacity, hint]
    [false, 65, '暂无账号，点左下角添加。'],
    [true, 100, '暂无账号，切换到完整卡片后点左下角添加。'],
  ];
  for (const [compact, opacity, hint] of rows) {
    const widget = { auto_open: false, always_on_top: true, compact, theme: 'dark', opacity, x: null, y: null };
    const { page, context, errors } = await open(board([], { widget }), { mode: 'guide' });
    await page.waitForFunction(() => document.querySelector('#list .empty'));
    assert.equal(await page.textContent('#list .empty'), hint, `compact ${compact}`);
    const alpha = await page.$eval('#guide', (e) => {
      const m = /rgba?\(([^)]*)\)/.exec(getComputedStyle(e).backgroundColor);
      const parts = m[1].split(',').map(Number);
      return parts.length === 4 ? parts[3] : 1;
    });
    assert.equal(alpha, 1, `drawer at card opacity ${opacity}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('modes: guide and add at load; the mode event refetches and closes the drawer', async () => {
  const guide = await open(board([]), { mode: 'guide' });
  assert.equal(await guide.page.isVisible('#guide'), true);
  assert.equal(await guide.page.textContent('#list .empty'), '暂无账号，点左下角添加。');
  await fire(guide.page, 'quota-widget-mode', 'desktop');
  await guide.page.waitForFunction(() => window.__fakeShell.calls.filter((c) => c.cmd === 'get_ai_quotas').length === 2);
  assert.equal(await guide.page.isHidden('#guide'), true);
  await guide.page.keyboard.press('Escape');
  await guide.context.close();

  const add = await open(board([]), { mode: 'add' });
  assert.equal(await add.page.isVisible('#editor'), true);
  await add.page.keyboard.press('Escape');
  assert.equal(await add.page.isHidden('#editor'), true);
  await add.context.close();
});

test('a board that cannot be read shows its error text instead of the scanning headline', async () => {
  const fault = '额度设置格式错误: expected value at line 1 column 1';
  const { page, context, errors } = await openPage(env.browser, `${env.server.url}/quota-widget.html?mode=card`, {
    label: 'quota-widget',
    viewport: { width: 420, height: 544 },
    initScript: `${answers(board([item({ id: 'a' })]))}; window.__replies = { get_ai_quotas: { reject: ${JSON.stringify(fault)} } };`,
  });
  await page.waitForFunction(() => document.getElementById('rec-headline').textContent === '额度设置格式错误');
  assert.equal(await page.getAttribute('#rec-headline', 'title'), fault);
  assert.equal(await page.textContent('#rec-reason'), 'expected value at line 1 column 1');
  // once a board is shown, a later failure keeps it and tells the error in the tip line
  await page.evaluate(() => (window.__replies = {}));
  await page.click('#btn-refresh');
  await page.waitForSelector('#list .entry');
  await page.evaluate((t) => (window.__replies = { get_ai_quotas: { reject: t } }), fault);
  await page.click('#btn-refresh');
  await page.waitForFunction((t) => document.getElementById('rec-tip').textContent === t, fault);
  assert.equal((await entries(page)).length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the look drawer shows every control without scrolling, in the mini card too; placeholders fit their fields', async () => {
  const rows = [
    // compact, window height (the mini and the full card)
    [true, 264],
    [false, 544],
  ];
  for (const [compact, height] of rows) {
    const widget = { ...board().widget, compact };
    const { page, context } = await open(board(fiveItems(), { widget }), { mode: 'guide', height });
    await page.waitForSelector('#list .entry', { state: 'attached' });
    const seen = await page.$eval('#guide', (drawer) => {
      const box = drawer.getBoundingClientRect();
      const cut = [...drawer.querySelectorAll('button, input, .switch, .group-label, .hint')]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return r.top < box.top || r.bottom > box.bottom + 0.5 || r.left < box.left || r.right > box.right + 0.5;
        })
        .map((el) => el.id || el.textContent.trim());
      return { cut, scrolls: drawer.scrollHeight > drawer.clientHeight + 1 };
    });
    assert.deepEqual(seen, { cut: [], scrolls: false }, `compact ${compact}`);
    await clearCalls(page);
    await page.click('#sw-compact');
    assert.deepEqual((await calls(page, 'set_quota_widget_options')).map((c) => c.args), [{ compact: !compact }], `compact ${compact}`);

    await page.evaluate(() => window.__NIMBALO_WIDGET_DEBUG.openEditor(null, 'add'));
    const overflowing = await page.$$eval('#editor input[placeholder]', (inputs) =>
      inputs
        .filter((input) => {
          input.value = input.placeholder;
          return input.scrollWidth > input.clientWidth;
        })
        .map((input) => input.placeholder),
    );
    assert.deepEqual(overflowing, [], `compact ${compact}: placeholders cut`);
    await context.close();
  }
});

