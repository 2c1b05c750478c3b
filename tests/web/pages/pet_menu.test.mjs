// The control-centre page against the fake shell: snapshots in, action records out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, clearCalls, fire, openPage, sent, useBrowser } from '../support/browser.js';
import { DEFAULT_BLUEPRINT, encodePetShareCode } from '../../../web/pet/pet-blueprint.js';

const env = useBrowser();

const XSS = '<img src=x onerror="window.__pwned=1">';

// Launch at login has no native side yet: its commands fail as unknown ones. `answers` are
// installed before the page's scripts run.
async function openMenu({ answers = {}, viewport = { width: 276, height: 560 } } = {}) {
  const setup = `(() => {
    const unknown = (cmd) => () => { throw 'unknown command ' + cmd; };
    window.__fakeShell.handle('get_autostart_state', unknown('get_autostart_state'));
    window.__fakeShell.handle('set_autostart_enabled', unknown('set_autostart_enabled'));
    for (const [cmd, value] of Object.entries(${JSON.stringify(answers)})) window.__fakeShell.handle(cmd, () => value);
  })();`;
  const { page, context, errors } = await openPage(env.browser, `${env.server.url}/pet-menu.html`, {
    label: 'pet-menu',
    locale: 'zh-CN',
    viewport,
    initScript: setup,
  });
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_pet_menu_state'));
  return { page, context, errors };
}

const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
const click = (page, selector) =>
  page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) throw new Error(`no element ${s}`);
    el.click();
  }, selector);

async function applySnapshot(page, state) {
  await fire(page, 'pet-menu-state', state);
  await frames(page);
}

// What the page shows, read in one go.
const view = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const on = (sel) => document.querySelector(sel).classList.contains('on');
    return {
      version: $('app-version').textContent,
      versionTitle: $('app-version').title,
      hasUpdate: $('app-version').classList.contains('has-update'),
      scale: $('scale-value').textContent,
      sizeDown: $('size-down').disabled,
      sizeUp: $('size-up').disabled,
      toggles: Object.fromEntries(
        ['keyboard', 'privacy', 'sfx', 'lock', 'peek', 'ai'].map((k) => [k, on(`[data-toggle="${k}"]`)]),
      ),
      mode: document.querySelector('[data-encourage-mode].active')?.dataset.encourageMode ?? null,
      breakOn: on('#encourage-break-btn'),
      breakMuted: $('encourage-break-btn').classList.contains('is-muted'),
      themeLabel: $('theme-label').textContent,
      themeKbd: $('theme-kbd').textContent,
      themeReset: !$('menu-theme-reset').hidden,
      perm: !$('menu-perm').hidden,
      aiList: !$('ai-menu-list').hidden,
      aiCount: $('ai-menu-count').hidden ? null : $('ai-menu-count').textContent,
      aiItems: [...$('ai-active-list').children].map((b) => b.title),
      aiSummary: $('ai-tools-summary').textContent,
      aiHint: $('ai-tools-hint').textContent,
      aiGrid: !$('ai-tools-grid').hidden,
      chips: [...$('ai-tools-grid').children].map((c) => `${c.textContent}${c.classList.contains('on') ? '+' : '-'}`),
      update: $('update-label').textContent,
      updateBadge: !$('update-badge').hidden,
      more: !$('menu-more').hidden,
      importOpen: !$('workshop-import-panel').hidden,
      hint: $('ws-imp-hint').textContent,
      hintErr: $('ws-imp-hint').classList.contains('is-err'),
      skins: [...document.querySelectorAll('[data-skin]')].filter((b) => !b.hidden).map((b) => b.textContent),
      activeSkin: document.querySelector('[data-skin].active')?.dataset.skin ?? null,
      moreBtn: $('skin-more-btn').hidden ? null : $('skin-more-btn').textContent,
      collapse: $('skin-collapse-btn').hidden ? null : $('skin-collapse-btn').textContent,
      spans: [...document.querySelectorAll('.is-span-full, .is-span-half')].map(
        (b) => `${b.textContent}:${b.classList.contains('is-span-full') ? 'full' : 'half'}`,
      ),
      pets: [...document.querySelectorAll('.cp-chip')].map((c) => `${c.textContent}${c.classList.contains('active') ? '*' : ''}`),
    };
  });

const DEFAULT_VIEW = {
  version: 'v1.6.11',
  versionTitle: '点击检查版本更新',
  hasUpdate: false,
  scale: '100%',
  sizeDown: false,
  sizeUp: false,
  toggles: { keyboard: false, privacy: false, sfx: false, lock: false, peek: false, ai: true },
  mode: 'gentle',
  breakOn: true,
  breakMuted: false,
  themeLabel: '导入角色 / 主题文件',
  themeKbd: 'JSON',
  themeReset: false,
  perm: true,
  aiList: true,
  aiCount: null,
  aiItems: [],
  aiSummary: '监控子项 · 10/10',
  aiHint: '单独开关',
  aiGrid: false,
  update: '检查更新',
  updateBadge: false,
  more: false,
  importOpen: false,
  hint: '粘贴工坊链接 (#pet=zq1...)、微信分享文案或 JSON：',
  hintErr: false,
  skins: ['小黑', '迪莫', '帽兜娃娃', '乌萨奇', 'Kitty'],
  activeSkin: null,
  moreBtn: '更多 +2▾',
  collapse: null,
  spans: [],
  pets: [],
};

test('before any snapshot the page shows its markup; an empty snapshot shows every default', async () => {
  const { page, context, errors } = await openMenu();
  await frames(page);
  const first = await view(page);
  assert.equal(first.version, 'v1.6.11');
  assert.equal(first.perm, false, 'the permission entry waits for a snapshot');
  assert.equal(first.moreBtn, '更多 +2▾', 'the character grid starts collapsed');
  assert.equal(first.activeSkin, null);
  assert.equal(first.more || first.importOpen || first.aiGrid, false);
  assert.ok((await calls(page, 'get_autostart_state')).length >= 1, 'launch at login is asked at start');

  await applySnapshot(page, {});
  const got = await view(page);
  const { chips, ...rest } = got;
  assert.deepEqual(rest, DEFAULT_VIEW);
  assert.equal(chips.length, 10, 'the catalogue fills the tool grid');
  assert.ok(chips.every((c) => c.endsWith('+')), 'every catalogue tool is enabled');

  for (const junk of [42, 'text', null, [1, 2]]) {
    await applySnapshot(page, junk);
    assert.deepEqual((({ chips: _, ...r }) => r)(await view(page)), DEFAULT_VIEW, `ignored: ${JSON.stringify(junk)}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a snapshot drives every mark; outside text stays text', async () => {
  const { page, context, errors } = await openMenu({
    answers: { get_pet_menu_state: { appVersion: '2.0.0', skin: 'dimo' } },
  });
  await frames(page);
  assert.equal((await view(page)).version, 'v2.0.0', 'the stored snapshot is applied at start');
  assert.equal((await view(page)).activeSkin, 'dimo');

  const rows = [
    [
      'switches, size limits, muted break reminder',
      {
        scale: 1.254,
        canSizeDown: false,
        canSizeUp: true,
        toggles: { keyboard: true, lock: true, ai: false, breakReminder: false },
        encourage: { mode: 'off' },
        permission: true,
      },
      {
        scale: '125%',
        sizeDown: true,
        sizeUp: false,
        toggles: { keyboard: true, privacy: false, sfx: false, lock: true, peek: false, ai: false },
        mode: 'off',
        breakOn: false,
        breakMuted: true,
        perm: false,
        aiList: false,
        aiItems: [],
      },
    ],
    [
      'update being downloaded, theme loaded, panels opened by the pet',
      {
        updateInfo: { available: true, version: '1.7.0', installing: true, percent: 42.4 },
        customThemeName: '樱花粉',
        menuMoreOpen: true,
        menuImportOpen: true,
        menuImportHint: '导入失败',
        menuImportHintErr: true,
      },
      {
        hasUpdate: true,
        versionTitle: '发现新版本 v1.7.0，点击立即升级',
        update: '正在下载更新 42%…',
        updateBadge: true,
        themeLabel: '主题：樱花粉',
        themeKbd: '已应用',
        themeReset: true,
        more: true,
        importOpen: true,
        hint: '导入失败',
        hintErr: true,
      },
    ],
    ['update ready', { updateInfo: { available: true, version: '1.7.0' } }, { update: '升级到 v1.7.0', updateBadge: true }],
    ['update installing', { updateInfo: { installing: true, phase: 'installing' } }, { update: '正在自动安装更新…' }],
    ['update restarting', { updateInfo: { installing: true, phase: 'restarting' } }, { update: '安装完成，正在重启…' }],
    ['checking', { updateInfo: { checking: true } }, { update: '正在检查更新…', updateBadge: false }],
    ['latest, with a message', { updateInfo: { message: '已是最新版本' } }, { update: '已是最新版本' }],
    [
      'AI tools with active items',
      {
        aiCount: 2,
        aiWorkingOnly: true,
        menuAiToolsOpen: true,
        aiItems: [
          { id: 'claude', name: 'Claude Code', state: 'working', detail: '编辑 app.cpp' },
          { id: 'codex', name: 'Codex', state: 'attention', detail: '' },
        ],
        aiTools: [
          { id: 'claude', name: 'Claude Code', shortName: 'Claude', installed: true, enabled: true },
          { id: 'codex', name: 'Codex', installed: false, enabled: false },
        ],
      },
      {
        aiCount: '2',
        aiItems: ['Claude Code · 编辑 app.cpp', 'Codex'],
        aiSummary: '监控子项 · 1/2',
        aiHint: '已检 1 款',
        aiGrid: true,
        chips: ['Claude+', 'Codex-'],
      },
    ],
    [
      'characters expanded with a custom pet active',
      {
        skin: 'capybara',
        menuSkinsOpen: true,
        customPets: [{ id: 'p1', name: '小蓝', color: '#38bdf8' }],
        activeCustomPetId: 'p1',
      },
      {
        skins: ['小黑', '迪莫', '帽兜娃娃', '乌萨奇', 'Kitty', '轻松熊', '水豚噜噜'],
        activeSkin: null,
        moreBtn: null,
        collapse: '收起角色（共 8 个）▴',
        pets: ['小蓝✎×*'],
      },
    ],
  ];
  for (const [name, snapshot, want] of rows) {
    await applySnapshot(page, snapshot);
    const got = await view(page);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${name}: ${k}`);
  }

  // Outside text from other tools, agents, theme and pet files and the update manifest.
  await applySnapshot(page, {
    customThemeName: XSS,
    customPets: [{ id: 'evil', name: XSS, color: `red;background:url(x)` }],
    aiItems: [{ id: 'claude', name: XSS, state: 'working', detail: XSS }],
    aiTools: [{ id: XSS, name: XSS, shortName: XSS, color: XSS, installed: true, enabled: true }],
    updateInfo: { message: XSS },
    menuImportOpen: true,
    menuImportHint: XSS,
  });
  const got = await view(page);
  assert.equal(got.themeLabel, `主题：${XSS}`);
  assert.equal(got.update, XSS);
  assert.equal(got.hint, XSS);
  assert.deepEqual(got.aiItems, [`${XSS} · ${XSS}`]);
  assert.deepEqual(got.chips, [`${XSS}+`]);
  assert.deepEqual(got.pets, [`${XSS}✎×`]);
  await applySnapshot(page, { updateInfo: { available: true, version: XSS } });
  assert.equal((await view(page)).update, `升级到 v${XSS}`);
  const dom = await page.evaluate(() => ({
    images: document.querySelectorAll('img').length,
    pwned: window.__pwned ?? null,
  }));
  assert.deepEqual(dom, { images: 1, pwned: null }, 'only the logo is an image');
  assert.deepEqual(errors, []);
  await context.close();
});

const FULL_SNAPSHOT = {
  skin: 'capybara',
  customPets: [{ id: 'p1', name: '小蓝', color: '#38bdf8' }],
  activeCustomPetId: '',
  customThemeName: '樱花粉',
  menuMoreOpen: true,
  aiCount: 1,
  aiItems: [{ id: 'claude', name: 'Claude Code', state: 'working', detail: 'x' }],
  toggles: { ai: true },
};

test('every act dispatches its record and closes the window unless it keeps it open', async () => {
  const { page, context, errors } = await openMenu();
  await applySnapshot(page, FULL_SNAPSHOT);
  const rows = [
    // selector, dispatched record, window closes
    ['#app-version', { act: 'update' }, true],
    ['#menu-update', { act: 'update' }, true],
    ['[data-skin="usagi"]', { act: 'skin', skin: 'usagi' }, true],
    ['#skin-more-btn', { act: 'toggle-skins', open: true }, false],
    ['.cp-chip-btn', { act: 'custom-pet', petId: 'p1' }, true],
    ['.cp-edit', { act: 'custom-pet-edit', petId: 'p1' }, true],
    ['.cp-del', { act: 'custom-pet-del', petId: 'p1' }, false],
    ['#skin-collapse-btn', { act: 'toggle-skins', open: false }, false],
    ['.quick-bar [data-act="workshop-open"]', { act: 'workshop-open' }, true],
    ['#ws-import-toggle', { act: 'toggle-import', open: true }, false],
    ['#ws-import-toggle', { act: 'toggle-import', open: false }, false],
    ['.ws-imp-actions [data-act="theme-import"]', { act: 'theme-import' }, true],
    ['#menu-more [data-act="theme-import"]', { act: 'theme-import' }, true],
    ['#menu-theme-reset', { act: 'theme-reset' }, true],
    ['[data-act="zoma-card"]', { act: 'zoma-card' }, true],
    ['[data-act="cursor-studio"]', { act: 'cursor-studio' }, true],
    ['[data-act="quota-widget"]', { act: 'quota-widget' }, true],
    ['[data-act="zoma-widget"]', { act: 'zoma-widget' }, true],
    ['[data-act="keyboard"]', { act: 'keyboard' }, true],
    ['[data-act="privacy"]', { act: 'privacy' }, true],
    ['[data-act="sfx"]', { act: 'sfx' }, true],
    ['[data-act="lock"]', { act: 'lock' }, true],
    ['[data-act="peek"]', { act: 'peek' }, true],
    ['[data-act="ai"]', { act: 'ai' }, true],
    ['[data-encourage-mode="ai_only"]', { act: 'encourage-mode', mode: 'ai_only' }, false],
    ['#encourage-break-btn', { act: 'encourage-break' }, false],
    ['#size-down', { act: 'size-down' }, false],
    ['#size-up', { act: 'size-up' }, false],
    ['[data-act="recenter"]', { act: 'recenter' }, true],
    ['.ai-active-item', { act: 'ai-focus', aiId: 'claude' }, true],
    ['#ai-tools-toggle', { act: 'toggle-ai-tools', open: true }, false],
    ['.ai-tool-chip[data-ai-id="orca"]', { act: 'ai-tool-toggle', aiId: 'orca' }, false],
    ['#menu-perm', { act: 'perm' }, false],
    ['#menu-more-toggle', { act: 'toggle-more', open: false }, false],
    ['#menu-more-toggle', { act: 'toggle-more', open: true }, false],
    ['[data-act="both-widgets"]', { act: 'both-widgets' }, true],
    ['[data-act="close-widgets"]', { act: 'close-widgets' }, true],
    ['#menu-more [data-act="workshop-open"]', { act: 'workshop-open' }, true],
    ['[data-act="workshop-paste"]', { act: 'workshop-paste' }, true],
    ['[data-act="obs-copy"]', { act: 'obs-copy' }, true],
    ['[data-act="mcp-copy"]', { act: 'mcp-copy' }, true],
    ['[data-act="github"]', { act: 'github' }, true],
    ['[data-act="quit"]', { act: 'quit' }, true],
    ['#menu-autostart', null, false],
  ];
  for (const [selector, record, closes] of rows) {
    await clearCalls(page);
    await click(page, selector);
    await frames(page);
    const sent = (await calls(page, 'dispatch_pet_menu_action')).map((c) => c.args.payload);
    assert.deepEqual(sent, record ? [record] : [], selector);
    assert.equal((await calls(page, 'close_pet_menu')).length, closes ? 1 : 0, `${selector}: closes`);
  }

  await clearCalls(page);
  await page.dblclick('#scale-value');
  await page.keyboard.press('Escape');
  await frames(page);
  assert.deepEqual(
    (await calls(page, 'dispatch_pet_menu_action')).map((c) => c.args.payload),
    [{ act: 'size-reset' }],
  );
  assert.equal((await calls(page, 'close_pet_menu')).length, 1, 'Escape closes');

  // A disabled size button sends nothing.
  await applySnapshot(page, { ...FULL_SNAPSHOT, canSizeUp: false });
  await clearCalls(page);
  await click(page, '#size-up');
  assert.deepEqual(await calls(page, 'dispatch_pet_menu_action'), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('optimistic marks: tool switches, encouragement mode and break reminder change at once', async () => {
  const { page, context } = await openMenu();
  await applySnapshot(page, {
    toggles: { ai: true },
    encourage: { mode: 'gentle', breakReminder: true },
    aiCount: 2,
    aiItems: [
      { id: 'claude', name: 'Claude Code', state: 'working', detail: 'a' },
      { id: 'codex', name: 'Codex', state: 'working', detail: 'b' },
    ],
  });
  const rows = [
    // click, expected view subset
    ['.ai-tool-chip[data-ai-id="claude"]', { aiCount: '1', aiItems: ['Codex · b'], aiSummary: '监控子项 · 9/10' }],
    ['.ai-tool-chip[data-ai-id="claude"]', { aiCount: '1', aiItems: ['Codex · b'], aiSummary: '监控子项 · 10/10' }],
    ['[data-encourage-mode="ai_only"]', { mode: 'ai_only', breakOn: true, breakMuted: true }],
    ['#encourage-break-btn', { mode: 'ai_only', breakOn: false, breakMuted: true }],
    ['[data-encourage-mode="gentle"]', { mode: 'gentle', breakOn: false, breakMuted: false }],
  ];
  for (const [selector, want] of rows) {
    await click(page, selector);
    await frames(page);
    const got = await view(page);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${selector}: ${k}`);
  }
  await context.close();
});

// The window is given the height the page asks for (within 380..760, as the native side clamps
// it); then the menu's content either fits in it or scrolls inside the card.
async function sizeWindow(page, height) {
  await page.setViewportSize({ width: 276, height: Math.min(Math.max(height, 380), 760) });
  await frames(page);
}

// Where the card and the menu stand, whether the menu has content out of sight, and how far the
// document and the menu are scrolled.
const layout = (page) =>
  page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, left: r.left, right: r.right, bottom: r.bottom };
    };
    const menu = document.getElementById('menu');
    return {
      card: box(document.querySelector('.menu-card')),
      menu: box(menu),
      hidden: menu.scrollHeight - menu.clientHeight,
      docScroll: document.scrollingElement.scrollTop + document.body.scrollTop,
      menuScroll: menu.scrollTop,
    };
  });

test('an agent row with a long name ends the name in an ellipsis and keeps its detail', async () => {
  const { page, context, errors } = await openMenu();
  await applySnapshot(page, {
    aiCount: 2,
    aiItems: [
      { id: 'my-agent', name: 'My Agent (long name for the list of agents)', state: 'working', detail: '编辑 src/app.cpp 的登录页' },
      { id: 'codex', name: 'Codex', state: 'attention', detail: '待确认 · 写入文件？' },
    ],
  });
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('#ai-active-list .ai-active-item')].map((b) => {
      const name = b.querySelector('.ai-name');
      const detail = b.querySelector('.ai-detail');
      const box = b.getBoundingClientRect();
      const d = detail.getBoundingClientRect();
      return {
        nameCut: name.scrollWidth > name.clientWidth,
        ellipsis: getComputedStyle(name).textOverflow,
        detailW: d.width,
        detailInside: d.right <= box.right + 0.5,
      };
    }),
  );
  assert.equal(rows[0].nameCut, true, 'the long name is cut');
  assert.equal(rows[0].ellipsis, 'ellipsis');
  for (const r of rows) {
    assert.ok(r.detailW >= 30, `the detail keeps room: ${JSON.stringify(rows)}`);
    assert.ok(r.detailInside, JSON.stringify(rows));
  }
  assert.equal(rows[1].nameCut, false, 'a short name whole');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the window follows the content height, growing and shrinking', async () => {
  const { page, context } = await openMenu();
  const lastHeight = async () => (await calls(page, 'resize_pet_menu')).at(-1)?.args.height;
  await applySnapshot(page, {});
  const closed = await lastHeight();
  await sizeWindow(page, closed);
  assert.equal((await layout(page)).hidden, 0, 'the closed menu fits its window');
  const rows = [
    // opener, closer: opened, the asked height grows and the content then fits (up to 760);
    // closed again, it is back to the first height
    ['#menu-more-toggle', '#menu-more-toggle'],
    ['#ai-tools-toggle', '#ai-tools-toggle'],
    ['#skin-more-btn', '#skin-collapse-btn'],
  ];
  for (const [selector, closer] of rows) {
    for (const [opening, ok] of [
      [true, (h) => h > closed],
      [false, (h) => h === closed],
    ]) {
      await clearCalls(page);
      await click(page, opening ? selector : closer);
      await frames(page);
      const h = await lastHeight();
      assert.equal((await calls(page, 'resize_pet_menu')).length, 1, `${selector}: one resize per change`);
      assert.ok(ok(h), `${selector} ${opening ? 'opened' : 'closed'}: ${h} against ${closed}`);
      await sizeWindow(page, h);
      if (h <= 760) assert.equal((await layout(page)).hidden, 0, `${selector}: the content fits the window`);
    }
  }
  await context.close();
});

// The window is transparent and painted in software, where a translucent part that moves (the
// card's shadow and rounded edge) leaves copies behind: scrolling moves only the menu, which lies
// in the card's opaque inside, never the document.
test('a menu taller than the window scrolls inside the card, the document stays', async () => {
  const { page, context } = await openMenu();
  await applySnapshot(page, {});
  for (const selector of ['#menu-more-toggle', '#ai-tools-toggle', '#skin-more-btn']) await click(page, selector);
  await frames(page);
  const asked = (await calls(page, 'resize_pet_menu')).at(-1).args.height;
  assert.ok(asked > 760, `the page asks for its whole height: ${asked}`);
  await sizeWindow(page, asked);
  const before = await layout(page);
  assert.ok(before.hidden > 0, 'the content is taller than the window');
  await page.mouse.move(138, 300);
  for (let i = 0; i < 6; i++) await page.mouse.wheel(0, 120);
  await page.waitForFunction(() => document.getElementById('menu').scrollTop > 0);
  await page.evaluate(() => {
    document.scrollingElement.scrollTop = 10000;
    document.body.scrollTop = 10000;
  });
  const after = await layout(page);
  assert.equal(after.docScroll, 0, 'the document does not scroll');
  assert.ok(after.menuScroll > 0, 'the menu scrolls');
  assert.deepEqual(after.card, before.card, 'the card stays in place');
  assert.deepEqual(after.menu, before.menu, 'the menu box stays in place');
  // the card's corners are rounded by 16 px: 10 px in from each side is inside the round
  const { card, menu } = after;
  for (const [side, gap] of Object.entries({
    top: menu.top - card.top,
    left: menu.left - card.left,
    right: card.right - menu.right,
    bottom: card.bottom - menu.bottom,
  }))
    assert.ok(gap >= 10, `the menu stands ${gap} px inside the card's ${side} edge`);
  await context.close();
});

const SHARE_CODE = encodePetShareCode(DEFAULT_BLUEPRINT);

test('import panel: hints, submit, clipboard and dropped files', async () => {
  const { page, context, errors } = await openMenu();
  await applySnapshot(page, {});
  await page.evaluate(() => {
    window.__browserClipboard = '';
    Object.defineProperty(navigator, 'clipboard', {
      value: { readText: () => Promise.resolve(window.__browserClipboard) },
      configurable: true,
    });
  });
  await click(page, '#ws-import-toggle');
  const hintOf = () => page.evaluate(() => [document.getElementById('ws-imp-hint').textContent, document.getElementById('ws-imp-hint').classList.contains('is-err')]);
  const EMPTY = '请先粘贴工坊链接、分享文案或 JSON，或点右侧「读剪贴板 / 选文件」';
  const UNKNOWN = '未识别到有效的 Nimbalo 角色链接 (#pet=zq1...) 或 JSON，请重新复制';
  const CLIP_EMPTY = '剪贴板为空，请先去工坊点「复制链接」再回来点我哦';
  const rows = [
    // name, text area text, how, native clipboard answer (undefined: failing), browser clipboard,
    // expected hint (null: panel closed), dispatched import text
    ['empty submit', '   ', 'submit', '', '', EMPTY, null],
    ['unrecognised text', 'hello there', 'submit', '', '', UNKNOWN, null],
    ['Shift+Enter is a new line', 'hello', 'shift-enter', '', '', UNKNOWN, null],
    ['Enter submits', 'nope', 'enter', '', '', UNKNOWN, null],
    ['empty clipboard everywhere', '', 'clip', '', '', CLIP_EMPTY, null],
    ['failing native clipboard, blank browser clipboard', '', 'clip', undefined, '  \n', CLIP_EMPTY, null],
    ['clipboard with unrecognised text', '', 'clip', 'just words', '', UNKNOWN, null],
    ['native clipboard with a share code', '', 'clip', `  ${SHARE_CODE}\n`, '', null, SHARE_CODE],
    ['browser clipboard when the native one fails', '', 'clip', undefined, SHARE_CODE, null, SHARE_CODE],
    ['share code submitted with Enter', ` ${SHARE_CODE} `, 'enter', '', '', null, SHARE_CODE],
  ];
  for (const [name, text, how, nativeClip, browserClip, hint, imported] of rows) {
    await page.evaluate(
      ([t, n, b]) => {
        const panel = document.getElementById('workshop-import-panel');
        if (panel.hidden) document.getElementById('ws-import-toggle').click();
        document.getElementById('ws-imp-text').value = t;
        window.__browserClipboard = b;
        window.__fakeShell.handle('read_clipboard_text', () => {
          if (n === null) throw 'no clipboard';
          return n;
        });
      },
      [text, nativeClip === undefined ? null : nativeClip, browserClip],
    );
    await clearCalls(page);
    if (how === 'submit') await click(page, '[data-act="import-submit"]');
    if (how === 'clip') await click(page, '[data-act="import-clip"]');
    if (how === 'enter' || how === 'shift-enter') {
      await page.focus('#ws-imp-text');
      await page.keyboard.press(how === 'enter' ? 'Enter' : 'Shift+Enter');
    }
    await frames(page);
    const sent = (await calls(page, 'dispatch_pet_menu_action')).map((c) => c.args.payload);
    const closes = (await calls(page, 'close_pet_menu')).length;
    const open = await page.evaluate(() => !document.getElementById('workshop-import-panel').hidden);
    if (how === 'shift-enter') {
      assert.deepEqual(sent, [], name);
      assert.equal(await page.inputValue('#ws-imp-text'), 'hello\n', name);
      continue;
    }
    if (imported) {
      assert.deepEqual(sent, [{ act: 'workshop-import-text', text: imported }], name);
      assert.equal(closes, 1, `${name}: closes`);
      assert.equal(open, false, `${name}: panel closed`);
      assert.equal(await page.inputValue('#ws-imp-text'), '', `${name}: text area cleared`);
      assert.deepEqual(await hintOf(), ['粘贴工坊链接 (#pet=zq1...)、微信分享文案或 JSON：', false], name);
    } else {
      assert.deepEqual(sent, [], name);
      assert.equal(closes, 0, `${name}: stays`);
      assert.deepEqual(await hintOf(), [hint, true], name);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'ws-imp-text', `${name}: focus`);
    }
  }

  // Closing the panel brings the default hint back.
  await click(page, '#ws-import-toggle');
  await click(page, '[data-act="import-submit"]');
  assert.deepEqual(await hintOf(), [EMPTY, true]);
  await click(page, '#ws-import-toggle');
  assert.deepEqual(await hintOf(), ['粘贴工坊链接 (#pet=zq1...)、微信分享文案或 JSON：', false]);

  const MiB = 1024 * 1024;
  const TOO_LARGE = '文件过大（上限 2 MB），请确认是有效的 Nimbalo 蓝图或主题文件';
  const drops = [
    // file name, content (or its size in bytes), dispatched, error hint shown
    ['PET.NIMBALO', '{"a":1}', true, null],
    ['cat.Json', 'x', true, null],
    ['notes.txt', '{"a":1}', false, null],
    ['pet.nimbalo.bak', '{}', false, null],
    ['empty.json', '', false, null],
    ['exactly-2mib.json', 2 * MiB, true, null],
    ['one-byte-more.json', 2 * MiB + 1, false, TOO_LARGE],
  ];
  for (const [fileName, content, dispatched, hint] of drops) {
    await clearCalls(page);
    await page.evaluate(
      ([n, c]) => {
        const dt = new DataTransfer();
        dt.items.add(new File([typeof c === 'number' ? 'x'.repeat(c) : c], n, { type: 'application/json' }));
        document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      },
      [fileName, content],
    );
    if (dispatched) await sent(page, 'dispatch_pet_menu_action');
    else if (hint) await page.waitForFunction(() => document.getElementById('ws-imp-hint').classList.contains('is-err'));
    else await page.waitForTimeout(50);
    const text = typeof content === 'number' ? 'x'.repeat(content) : content;
    const got = (await calls(page, 'dispatch_pet_menu_action')).map((c) => c.args.payload);
    assert.ok(
      dispatched ? got.length === 1 && got[0].text === text && got[0].fileName === fileName && got[0].act === 'workshop-import-text' : got.length === 0,
      fileName,
    );
    assert.equal((await calls(page, 'close_pet_menu')).length, dispatched ? 1 : 0, `${fileName}: closes`);
    if (hint) assert.deepEqual(await hintOf(), [hint, true], `${fileName}: hint`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('launch at login: shown from the native side, failures shown as the controller words them', async () => {
  const { page, context, errors } = await openMenu();
  await applySnapshot(page, {});
  const sw = () =>
    page.evaluate(() => {
      const b = document.getElementById('menu-autostart');
      const n = document.getElementById('autostart-notice');
      return { label: document.getElementById('autostart-label').textContent, on: b.classList.contains('on'), notice: n.hidden ? null : n.textContent };
    });
  assert.deepEqual(await sw(), { label: '开机自启动', on: false, notice: null });

  // The commands do not exist yet: a toggle fails and says so, and the switch stays off.
  await click(page, '#menu-autostart');
  await page.waitForFunction(() => !document.getElementById('autostart-notice').hidden);
  assert.deepEqual(await sw(), { label: '开机自启动', on: false, notice: 'unknown command set_autostart_enabled' });
  assert.deepEqual(await calls(page, 'dispatch_pet_menu_action'), []);
  assert.deepEqual(await calls(page, 'close_pet_menu'), []);

  const state = { supported: true, enabled: true, launchedByAutostart: false, canEnable: true, blockReason: null, blockMessage: null, blockMessageEn: null };
  const rows = [
    // event, payload, expected switch
    ['pet-menu-opened', true, { label: '开机自启动', on: false, notice: null }],
    ['autostart-changed', state, { label: '开机自启动', on: true, notice: null }],
    ['autostart-error', { code: 'enable_failed', message: '开启开机自启动失败：x', messageEn: 'x', state: { ...state, enabled: false } }, { label: '开机自启动', on: false, notice: '开启开机自启动失败：x' }],
  ];
  for (const [event, payload, want] of rows) {
    await clearCalls(page);
    await fire(page, event, payload);
    await frames(page);
    assert.deepEqual(await sw(), want, event);
  }
  // Opening refreshes from the native side, focus at most once per 400 ms.
  await clearCalls(page);
  await fire(page, 'pet-menu-opened', true);
  await page.evaluate(() => {
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('focus'));
  });
  await frames(page);
  assert.equal((await calls(page, 'get_autostart_state')).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('character grid: collapsed and expanded layouts, last row spans', async () => {
  const { page, context } = await openMenu();
  const pets = [
    { id: 'p1', name: '小蓝', color: '#38bdf8' },
    { id: 'p2', name: '小红' },
  ];
  const rows = [
    [
      'collapsed, capybara active',
      { skin: 'capybara', menuSkinsOpen: false },
      { skins: ['小黑', '迪莫', '帽兜娃娃', '乌萨奇', '水豚噜噜'], activeSkin: 'capybara', moreBtn: '更多 +2▾', collapse: null, spans: [], pets: [] },
    ],
    [
      'expanded: capybara alone on the last row',
      { skin: 'capybara', menuSkinsOpen: true },
      {
        skins: ['小黑', '迪莫', '帽兜娃娃', '乌萨奇', 'Kitty', '轻松熊', '水豚噜噜'],
        moreBtn: null,
        collapse: '收起角色（共 7 个）▴',
        spans: ['水豚噜噜:full'],
      },
    ],
    [
      'collapsed with a custom pet active',
      { skin: 'capybara', menuSkinsOpen: false, customPets: pets, activeCustomPetId: 'p2' },
      { skins: ['小黑', '迪莫', '帽兜娃娃', '乌萨奇', 'Kitty'], activeSkin: null, moreBtn: '更多 +3▾', spans: [], pets: ['小红✎×*'] },
    ],
    [
      'expanded with two custom pets',
      { skin: 'cat', menuSkinsOpen: true, customPets: pets, activeCustomPetId: '' },
      { activeSkin: 'cat', collapse: '收起角色（共 9 个）▴', spans: ['水豚噜噜:full'], pets: ['小蓝✎×', '小红✎×'] },
    ],
  ];
  for (const [name, snapshot, want] of rows) {
    await applySnapshot(page, snapshot);
    const got = await view(page);
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, `${name}: ${k}`);
  }
  const dots = await page.evaluate(() => [...document.querySelectorAll('.cp-dot')].map((d) => d.style.backgroundColor));
  assert.deepEqual(dots, ['rgb(56, 189, 248)', 'rgb(56, 189, 248)'], 'a pet without a colour gets the default one');
  await context.close();
});
