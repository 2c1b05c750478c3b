import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, fire, sent, useBrowser, wait } from '../support/browser.js';
import { assertBubbleHolds, bubbleBottomAboveHead, openPetPage, engines, settledBubble } from '../support/pet-page.js';
import { normalizePetBlueprint } from '../../../web/pet/pet-blueprint.js';

const env = useBrowser();

const pillsOf = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#ai-bar .ai-pill:not(.leaving)')].map((p) => ({
      id: p.dataset.toolId,
      cls: ['working', 'attention', 'is-stacked'].filter((c) => p.classList.contains(c)),
      name: p.querySelector('.ai-name').textContent,
      detail: p.querySelector('.ai-detail').textContent,
      badge: p.querySelector('.ai-badge').hidden ? null : p.querySelector('.ai-badge').textContent,
      done: p.querySelector('.ai-badge').classList.contains('is-done'),
    })),
  );
const bubbleOf = (page) =>
  page.evaluate(() => {
    const b = document.getElementById('pet-bubble');
    return {
      show: b.classList.contains('show'),
      tone: [...b.classList].filter((c) => c !== 'pet-bubble' && c !== 'show' && c !== 'is-tight'),
      sender: b.querySelector('.pb-sender')?.textContent ?? null,
      text: b.querySelector('.pb-text')?.textContent ?? null,
    };
  });

const working = (id, detail = '正在改 src/app.ts', extra = {}) => ({ id, name: id === 'claude' ? 'Claude Code' : id, state: 'working', detail, installed: true, ...extra });
const attention = (id, detail) => ({ id, name: id === 'claude' ? 'Claude Code' : id, state: 'attention', detail, installed: true });

test('pills follow the status lists: waiting and done badges, stacking, leaving', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server);
  await sent(page);
  const rows = [
    // 14 characters fit one line
    [[working('claude')], [{ id: 'claude', cls: ['working'], name: 'Claude Code', detail: '正在改 src/app.ts', badge: null, done: false }]],
    [[attention('claude', '待确认 · 允许写入 permission 文件？')], [{ id: 'claude', cls: ['attention', 'is-stacked'], name: 'Claude Code', detail: '待确认 · 允许写入 permission 文件？', badge: '待拍板', done: false }]],
    // a finished task whose title mentions "permission" is done, not waiting
    [[attention('claude', '已完成 · Fix permission check')], [{ id: 'claude', cls: ['attention', 'is-stacked'], name: 'Claude Code', detail: '已完成 · Fix permission check', badge: '已完成', done: true }]],
    [[attention('claude', '已完成 · ok'), working('codex', 'go')], [
      { id: 'claude', cls: ['attention', 'is-stacked'], name: 'Claude Code', detail: '已完成 · ok', badge: '已完成', done: true },
      { id: 'codex', cls: ['working', 'is-stacked'], name: 'codex', detail: 'go', badge: null, done: false },
    ]],
    [[{ ...working('codex', 'go'), state: 'idle' }], []],
    ['not a list', []],
  ];
  for (const [i, [list, want]] of rows.entries()) {
    await fire(page, 'ai-status', list);
    await wait(page, 30);
    assert.deepEqual(await pillsOf(page), want, `row ${i}`);
  }
  await wait(page, 500);
  assert.equal(await page.evaluate(() => document.getElementById('ai-bar').hidden), true, 'bar hidden when the last pill left');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a finish celebrates once; a wait is not a finish', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { stub: { keepLast: true } });
  await sent(page);
  // the frame state's AI summary: when the last celebration started
  const celebratedAt = () =>
    page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(window.__stubEngines.at(-1).last.ai.celebrateAt)))),
    );
  const rows = [
    [[working('claude'), working('codex')], false],
    [[attention('claude', '待确认 · deploy?'), working('codex')], false],
    [[attention('claude', '已完成 · Fix permission check'), attention('codex', '已完成 · tests')], true],
    [[attention('claude', '已完成 · Fix permission check'), attention('codex', '已完成 · tests')], false],
    [[attention('claude', '已完成 · Fix permission check'), attention('codex', '待确认 · waiting for you')], false],
  ];
  let last = await celebratedAt();
  for (const [i, [list, celebrates]] of rows.entries()) {
    await fire(page, 'ai-status', list);
    const at = await celebratedAt();
    assert.equal(at !== last, celebrates, `row ${i}`);
    last = at;
  }
  await context.close();
});

test('tools finishing in one status list count one round of the day, in the first one\'s name', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  // the day's rounds as the stats keep them in local storage
  const rounds = () =>
    page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('nimbalo.stats.'));
      return key ? JSON.parse(localStorage.getItem(key)).aiRounds || {} : {};
    });
  const done = (id) => attention(id, '已完成 · ok');
  const rows = [
    [[working('claude'), working('codex'), working('orca')], {}],
    [[done('claude'), done('codex'), done('orca')], { 'Claude Code': 1 }],
    // the same finishes again are no new completion
    [[done('claude'), done('codex'), done('orca')], { 'Claude Code': 1 }],
    [[working('gemini'), working('kiro')], { 'Claude Code': 1 }],
    [[done('kiro'), done('gemini')], { 'Claude Code': 1, kiro: 1 }],
  ];
  for (const [i, [list, want]] of rows.entries()) {
    await fire(page, 'ai-status', list);
    await wait(page, 30);
    assert.deepEqual(await rounds(), want, `row ${i}`);
  }
  await context.close();
});

// The real capybara module, wrapped so the test can count its frames and read its pacing state.
const countedCapybara = `
import { createCapybaraLive as real } from './live3d-capybara.js?real';
export function createCapybaraLive(canvas) {
  const e = real(canvas);
  if (e) {
    const frame = e.frame;
    e.frameCount = 0;
    e.frame = (s) => { e.frameCount++; frame(s); };
    window.__realEngine = e;
  }
  return e;
}`;

test('the real engine cheers for a finish only: not at start, not when monitoring is switched off', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { realEngine: true });
  await page.route(/\/pet\/live3d-capybara\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: countedCapybara }));
  await page.reload();
  await sent(page);
  const cheer = () =>
    page.evaluate(() => {
      const { lastCelebrate, celebrateUntil } = window.__realEngine.debugState().lounge;
      return { lastCelebrate, celebrateUntil };
    });
  // lets the engine draw a few more frames (a key press keeps the frame loop at the active rate)
  const moreFrames = async (n = 6) => {
    await fire(page, 'pet-input', { kind: 'keydown', label: 'a' });
    await fire(page, 'pet-input', { kind: 'keyup', label: 'a' });
    const start = await page.evaluate(() => window.__realEngine.frameCount);
    await page.waitForFunction((k) => window.__realEngine.frameCount >= k, start + n, { timeout: 20000 });
  };
  await page.waitForFunction(() => window.__realEngine && window.__realEngine.frameCount > 0, null, { timeout: 20000 });
  await moreFrames();
  assert.deepEqual(await cheer(), { lastCelebrate: 0, celebrateUntil: -1e9 }, 'no cheer at start');

  await fire(page, 'ai-status', [working('claude')]);
  await fire(page, 'ai-status', [attention('claude', '已完成 · tests')]);
  await page.waitForFunction(() => window.__realEngine.debugState().lounge.lastCelebrate !== 0, null, { timeout: 20000 });
  const finished = await cheer();
  assert.ok(finished.celebrateUntil > 0, JSON.stringify(finished));

  await fire(page, 'pet-command', 'toggle:ai');
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'set_ai_monitor_enabled' && c.args.enabled === false));
  await moreFrames();
  assert.deepEqual(await cheer(), finished, 'switching monitoring off is no new cheer');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a grumpy reaction holds the engine in the grumpy mood for a while', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { stub: { keepLast: true } });
  await sent(page);
  const moodIs = (want) =>
    page.waitForFunction((w) => window.__stubEngines.at(-1).last?.moodDebug === w, want, { timeout: 20000 });
  await moodIs(null);
  await fire(page, 'pet-mcp', { action: 'react', reaction: 'grumpy' });
  await moodIs('grumpy');
  await moodIs(null);
  await fire(page, 'pet-mcp', { action: 'react', reaction: 'wave' });
  await wait(page, 200);
  assert.equal((await engines(page)).at(-1).last.moodDebug, null, 'other reactions leave the mood alone');
  await context.close();
});

test('a bubble under a pill keeps its whole text inside its box and the tail below it', async () => {
  const long = '测试全部通过了，typography gjpqy 下降字母也要完整显示，再多写几个字看看换行 gjpqy';
  const short = '测试全绿 ✅ typography gjpqy';
  // window sizes of the pet at 0.5 to 0.65, with a two-line pill above the bubble
  for (const [w, h] of [[300, 345], [320, 366], [330, 380], [364, 454]]) {
    const { page, context } = await openPetPage(env.browser, env.server, { viewport: { width: w, height: h } });
    await sent(page);
    await fire(page, 'ai-status', [working('claude')]);
    for (const text of [short, long]) {
      await fire(page, 'pet-mcp', { action: 'say', text, sender: 'Claude Code', tone: 'success', durationMs: 60000 });
      await wait(page, 400);
      const box = await page.evaluate(() => {
        const b = document.getElementById('pet-bubble');
        const r = b.getBoundingClientRect();
        const t = b.querySelector('.pb-text').getBoundingClientRect();
        const lines = b.querySelector('.pb-text');
        return { top: r.top, bottom: r.bottom, textBottom: t.bottom, clipped: lines.scrollHeight > lines.clientHeight + 1 && !b.classList.contains('is-tight') };
      });
      const label = `${w}x${h} ${text.length}`;
      assert.ok(box.textBottom <= box.bottom - 4, `${label}: the text ends inside the box above its padding ${JSON.stringify(box)}`);
      assert.equal(box.clipped, false, `${label}: lines are cut only by the two-line clamp`);
    }
    await context.close();
  }
});

test('an agent\'s bubble stays whole and above the head in the pet window at every size', async () => {
  const short = '我改好了登录页，等你看一眼';
  // the longest text an agent may send: 160 characters
  const long = '登录页改好了，typography gjpqy 也要完整显示。'.repeat(6).slice(0, 160);
  // the window at scale 0.65, 1, 1.5 and 2 (the largest)
  for (const [w, h] of [[364, 454], [560, 636], [840, 896], [1120, 1156]]) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { viewport: { width: w, height: h }, storage: { 'nimbalo.skin': 'cat' } });
    await sent(page);
    for (const text of [short, long]) {
      await fire(page, 'pet-mcp', { action: 'say', text, sender: 'Codex', durationMs: 60000 });
      const b = await settledBubble(page, text);
      const bottom = bubbleBottomAboveHead(w, h, 'cat');
      const label = `${w}x${h} ${text.length}`;
      assertBubbleHolds(b, { w, h, bottom, label });
      assert.ok(b.box.bottom <= bottom + 1, `${label}: above the head ${JSON.stringify(b)}`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('"测速中" ends when no usage figures come', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true });
  await page.clock.runFor(2000);
  const chip = () =>
    page.evaluate(() => {
      const r = document.querySelector('#ai-bar .ai-pill[data-tool-id="claude"] .ai-rate');
      return r && !r.hidden ? r.textContent : null;
    });
  const status = (tps) => [working('claude', '正在改 src/app.ts', { throughput: { output_tps: tps, recent_output: 0, supported: true } })];
  await fire(page, 'ai-status', status(0));
  await page.clock.runFor(100);
  assert.equal(await chip(), '测速中');
  await fire(page, 'ai-status', status(0)); // the same list again: still warming
  await page.clock.runFor(28000);
  assert.equal(await chip(), '测速中');
  await page.clock.runFor(3000);
  assert.equal(await chip(), null, 'no figures within the warming time: no speed shown');
  await fire(page, 'ai-status', status(42.5));
  await page.clock.runFor(100);
  assert.match(await chip(), /^42/);
  await context.close();
});

test('pill clicks: an attention pill is dismissed and its tool focused; close only dismisses', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  await fire(page, 'ai-status', [attention('claude', '已完成 · done'), working('codex', 'go')]);
  await wait(page, 400);
  await page.evaluate(() => (window.__fakeShell.calls.length = 0));
  await page.click('#ai-bar .ai-pill[data-tool-id="codex"]');
  await page.click('#ai-bar .ai-pill[data-tool-id="claude"] .ai-close');
  await wait(page, 30);
  const focusCalls = (await calls(page)).filter((c) => /ai_tool/.test(c.cmd)).map((c) => [c.cmd, c.args]);
  assert.deepEqual(focusCalls, [
    ['focus_ai_tool', { id: 'codex' }],
    ['dismiss_ai_tool', { id: 'claude' }],
  ]);
  await wait(page, 500);
  assert.deepEqual((await pillsOf(page)).map((p) => p.id), ['codex']);
  await context.close();
});

test('monitoring switches: a disabled tool shows no pill and the settings are sent', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { storage: { 'nimbalo.aiDisabledTools': '["codex"]' } });
  await sent(page);
  assert.deepEqual((await calls(page, 'set_ai_monitor_enabled')).at(-1).args, { enabled: true, disabledTools: ['codex'] });
  await fire(page, 'ai-status', [working('claude'), working('codex')]);
  await wait(page, 30);
  assert.deepEqual((await pillsOf(page)).map((p) => p.id), ['claude']);
  await fire(page, 'pet-menu-action', { act: 'ai-tool-toggle', aiId: 'codex' });
  await wait(page, 30);
  assert.deepEqual((await pillsOf(page)).map((p) => p.id), ['claude', 'codex']);
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.aiDisabledTools')), null);
  await fire(page, 'pet-command', 'toggle:ai');
  await wait(page, 500);
  assert.deepEqual(await pillsOf(page), []);
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.aiMonitor')), '0');
  assert.deepEqual((await calls(page, 'set_ai_monitor_enabled')).at(-1).args, { enabled: false, disabledTools: [] });
  await context.close();
});

test('bubbles: sender cut, tones, privacy text, refused under the shield', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  const say = (p) => fire(page, 'pet-mcp', { action: 'say', ...p });
  const rows = [
    [() => say({ text: 'Claude Code 把测试修好了', sender: 'Claude Code', tone: 'success' }), { show: true, tone: ['success'], sender: 'Claude Code', text: '把测试修好了' }],
    [() => say({ text: 'Codex', sender: 'Codex', tone: 'loud' }), { show: true, tone: ['info'], sender: 'Codex', text: 'Codex' }],
    [() => fire(page, 'pet-mcp', { action: 'react', reaction: 'celebrate', message: '好耶', sender: 'bot' }), { show: true, tone: ['cheer'], sender: 'bot', text: '好耶' }],
    [() => fire(page, 'pet-mcp', { action: 'set_privacy', enabled: true }), null],
    [() => say({ text: '部署密码是 hunter2', sender: 'Claude Code' }), { show: true, tone: ['info'], sender: null, text: '收到一条新消息' }],
    [() => fire(page, 'pet-mcp', { action: 'set_privacy', enabled: false }), null],
    [() => fire(page, 'pet-privacy-shield', { active: true }), { show: false }],
    [() => say({ text: 'hello' }), { show: false }],
    [() => fire(page, 'pet-privacy-shield', { active: false }), { show: false }],
    [() => say({ text: 'hello', durationMs: 200 }), { show: true, tone: ['info'], sender: null, text: 'hello' }],
    [() => wait(page, 300), { show: false }],
    [() => fire(page, 'pet-mcp', ['say']), { show: false }],
  ];
  for (const [i, [step, want]] of rows.entries()) {
    await step();
    if (!want) continue;
    const got = await bubbleOf(page);
    if (want.show) assert.deepEqual(got, want, `row ${i}`);
    else assert.equal(got.show, false, `row ${i}`);
  }
  await context.close();
});

test('privacy generalises pill details and tooltips', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  await fire(page, 'ai-status', [working('claude', 'secret-repo/fix.ts'), attention('codex', '待确认 · rm secret')]);
  await fire(page, 'pet-mcp', { action: 'set_privacy', enabled: true });
  await wait(page, 30);
  // the one waiting for the user first
  assert.deepEqual((await pillsOf(page)).map((p) => p.detail), ['待处理', '运行中…']);
  const titles = await page.evaluate(() => [...document.querySelectorAll('#ai-bar .ai-pill')].map((p) => p.title).join('|'));
  assert.ok(!titles.includes('secret'), titles);
  await context.close();
});

test('agents: progress entries show at once, "say" speaks as the tool, reactions reach the engine', async () => {
  const { page, context } = await openPetPage(env.browser, env.server);
  await sent(page);
  await fire(page, 'pet-mcp', { action: 'ai_progress', id: 'my-agent', entry: { id: 'my-agent', name: 'My Agent', state: 'attention', detail: '待确认 · merge?' }, say: 'My Agent: 要合并吗' });
  await wait(page, 30);
  assert.deepEqual((await pillsOf(page)).map((p) => [p.id, p.name, p.badge]), [['my-agent', 'My Agent', '待拍板']]);
  assert.deepEqual(await bubbleOf(page), { show: true, tone: ['warn'], sender: 'My Agent', text: '要合并吗' });
  await fire(page, 'pet-mcp', { action: 'ai_progress', id: 'my-agent' });
  await wait(page, 500);
  assert.deepEqual(await pillsOf(page), []);
  for (const reaction of ['jump', 'spin', 'ear_twitch', 'tail_flick', 'nonsense', 'constructor']) {
    await fire(page, 'pet-mcp', { action: 'react', reaction });
  }
  assert.deepEqual((await engines(page)).at(-1).pokes, [['body', 0, 1], ['body', 0, 2], ['ear', 1, 1], ['tail', 1, 1]]);
  await context.close();
});

test('outside text reaches the page only as text', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server);
  await sent(page);
  const evil = '<img src=x onerror="window.__pwned=1">';
  await page.evaluate(() => (window.__pwned = 0));
  await fire(page, 'ai-status', [{ id: evil, name: evil, state: 'attention', detail: evil, installed: true }]);
  await fire(page, 'pet-mcp', { action: 'say', text: evil, sender: evil });
  await wait(page, 50);
  const p = (await pillsOf(page))[0];
  assert.deepEqual([p.id, p.name, p.detail], [evil, evil, evil]);
  assert.deepEqual(await bubbleOf(page), { show: true, tone: ['info'], sender: evil, text: evil });
  await fire(page, 'pet-mcp', { action: 'react', reaction: 'wave', message: evil, sender: evil });
  await fire(page, 'pet-mcp', { action: 'ai_progress', id: 'x', entry: { id: 'x', name: evil, state: 'working', detail: evil }, say: evil });
  await wait(page, 100);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img:not(.menu-logo)').length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), 0);
  const b = await bubbleOf(page);
  assert.equal(b.sender, evil);
  assert.equal(b.text, evil);
  assert.deepEqual(errors, []);
  await context.close();
});

test('many agents: the pills that fit above the head, waiting ones first, and a "+N" pill naming the rest', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { viewport: { width: 448, height: 532 } });
  await sent(page);
  const ids = ['claude', 'codex', 'orca', 'antigravity', 'workbuddy', 'trae', 'devin', 'doubao'];
  const list = ids.map((id) => (id === 'trae' ? attention(id, '待确认 · 写入文件？') : working(id, 'go')));
  const bar = () =>
    page.evaluate(() => {
      const shown = [...document.querySelectorAll('#ai-bar .ai-pill')].filter((p) => !p.hidden && !p.classList.contains('leaving'));
      return {
        ids: shown.filter((p) => !p.classList.contains('ai-more')).map((p) => p.dataset.toolId),
        more: shown.filter((p) => p.classList.contains('ai-more')).map((p) => [p.querySelector('.ai-name').textContent, p.querySelector('.ai-detail').textContent]),
        bottom: Math.max(...shown.map((p) => p.getBoundingClientRect().bottom)),
        centre: (() => {
          const r = document.getElementById('ai-bar').getBoundingClientRect();
          return r.left + r.width / 2;
        })(),
      };
    });
  await fire(page, 'ai-status', list);
  await page.waitForFunction(() => document.querySelector('#ai-bar .ai-more'));
  let b = await bar();
  // the stub's head is at 116 + 104 x 0.8: the capybara's HUD stays above 199.2 - 11.2 - 12, plus 4 of slack
  assert.ok(b.bottom <= 180.5, `pills end above the head: ${b.bottom}`);
  assert.ok(b.ids.includes('trae'), `the one waiting for the user is among those shown: ${b.ids}`);
  const rest = ids.filter((id) => !b.ids.includes(id));
  assert.deepEqual(b.more, [[`+${rest.length}`, `还有 ${rest.length} 个：${rest.join('、')}`]]);
  assert.equal(b.ids.length + rest.length, 8);

  // three fit: no "+N" pill
  await fire(page, 'ai-status', list.slice(0, 2));
  await page.waitForFunction(() => !document.querySelector('#ai-bar .ai-more'));
  b = await bar();
  assert.deepEqual(b.ids, ['claude', 'codex']);
  assert.ok(Math.abs(b.centre - 224) < 1, `mid-window: ${b.centre}`);

  // tucked at an edge, the bar stands over the pet's strip there (stage x 100 or 460)
  await fire(page, 'pet-command', 'toggle:peek');
  await page.waitForFunction(() => document.body.classList.contains('peeking'));
  await page.waitForFunction(() => {
    const r = document.getElementById('ai-bar').getBoundingClientRect();
    const over = (document.body.classList.contains('peeking-left') ? 100 : 460) * 0.8;
    const half = r.width / 2 + 8;
    return Math.abs(r.left + r.width / 2 - Math.min(448 - half, Math.max(half, over))) < 1;
  });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a long agent name in a stacked pill ends in an ellipsis inside its box, clear of the badge', async () => {
  const name = 'A very long agent name that no pill can hold on one line at all';
  for (const viewport of [{ width: 364, height: 454 }, { width: 560, height: 636 }]) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { viewport });
    await sent(page);
    await fire(page, 'ai-status', [{ ...attention('claude', '待确认 · 写入文件？'), name }, working('codex')]);
    await page.waitForFunction(() => document.querySelectorAll('#ai-bar .ai-pill.is-stacked').length === 2);
    const look = await page.evaluate(() => {
      const pill = document.querySelector('#ai-bar .ai-pill[data-tool-id="claude"]');
      const nameEl = pill.querySelector('.ai-name');
      const n = nameEl.getBoundingClientRect();
      const b = pill.querySelector('.ai-badge').getBoundingClientRect();
      const p = pill.getBoundingClientRect();
      return { cut: nameEl.scrollWidth > nameEl.clientWidth, ellipsis: getComputedStyle(nameEl).textOverflow, nameRight: n.right, badgeLeft: b.left, pillRight: p.right, badgeRight: b.right, nameBottom: n.bottom, badgeTop: b.top };
    });
    assert.equal(look.cut, true, `${viewport.width}: the name is cut`);
    assert.equal(look.ellipsis, 'ellipsis', `${viewport.width}`);
    // beside the head the name has the top row to itself and the badge stands below it
    assert.ok(look.nameRight <= look.badgeLeft || look.nameBottom <= look.badgeTop, `${viewport.width}: the name ends before the badge (${look.nameRight} > ${look.badgeLeft})`);
    assert.ok(look.badgeRight <= look.pillRight, `${viewport.width}: the badge stays inside the pill`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('ended pills kept under the pointer fold into the same room as live ones', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { viewport: { width: 448, height: 532 } });
  await sent(page);
  const ids = ['claude', 'codex', 'orca', 'antigravity', 'workbuddy', 'trae', 'devin', 'doubao'];
  await fire(page, 'ai-status', ids.map((id) => (id === 'trae' ? attention(id, '待确认 · 写入文件？') : working(id, 'go'))));
  await page.waitForFunction(() => document.querySelector('#ai-bar .ai-more'));
  await page.hover('#ai-bar .ai-pill.attention .ai-close');
  await fire(page, 'ai-status', ids.map((id) => ({ id, name: id, state: 'idle', detail: '', installed: true })));
  const shown = () =>
    page.evaluate(() => {
      const pills = [...document.querySelectorAll('#ai-bar .ai-pill')].filter((p) => !p.hidden && !p.classList.contains('leaving'));
      return { n: pills.filter((p) => !p.classList.contains('ai-more')).length, more: !!document.querySelector('#ai-bar .ai-more'), bottom: Math.max(...pills.map((p) => p.getBoundingClientRect().bottom)) };
    });
  const kept = await shown();
  // the stub's head at 116 + 104 x 0.8: the capybara's HUD stays above 199.2 - 11.2 - 12, plus 4 of slack
  assert.ok(kept.bottom <= 180.5, `kept pills end above the head: ${JSON.stringify(kept)}`);
  assert.ok(kept.more && kept.n < 8, `the rest folded: ${JSON.stringify(kept)}`);
  // the pointer leaves: every ended pill goes
  await page.mouse.move(5, 520);
  await page.waitForFunction(() => document.getElementById('ai-bar').hidden);
  assert.deepEqual(errors, []);
  await context.close();
});

// What of the bar shows on the screen: the window's position on it and every shown pill's box.
const shownPills = (page) =>
  page.evaluate(() => ({
    win: { x: window.__fakeWin.x, y: window.__fakeWin.y },
    pills: [...document.querySelectorAll('#ai-bar .ai-pill:not(.leaving)')]
      .filter((p) => !p.hidden)
      .map((p) => {
        const r = p.getBoundingClientRect();
        return { id: p.dataset.toolId || 'more', tag: p.classList.contains('is-tag'), top: r.top, left: r.left, right: r.right, bottom: r.bottom };
      }),
  }));

test('a window taller or wider than the screen stands with its pet whole and its cards on screen', async () => {
  const rows = [
    // [monitor work area, window position the page settles on]
    [[0, 0, 1920, 1050], { x: 800 - 24, y: -106 }], // 1920 x 1080, a 30-point panel: 106 past the top
    [[0, 0, 1024, 738], { x: -48, y: -(116 + 1040 * 0.242) }], // 1024 x 768: wider too, centred
  ];
  for (const [monitor, settledAt] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      viewport: { width: 1120, height: 1156 },
      monitor,
      storage: { 'nimbalo.scale': '2', 'nimbalo.skin': 'capybara' },
    });
    await sent(page);
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'plugin:window|set_position'));
    await fire(page, 'ai-status', [working('claude'), attention('codex', '待确认 · 合并吗？'), working('trae')]);
    await page.waitForFunction(() => document.querySelectorAll('#ai-bar .ai-pill.attention').length === 1);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    const { win, pills } = await shownPills(page);
    const at = JSON.stringify(monitor);
    assert.ok(Math.abs(win.x - Math.max(settledAt.x, (monitor[2] - 1120) / 2)) < 1 || monitor[2] >= 1120, `${at}: across ${win.x}`);
    assert.ok(Math.abs(win.y - settledAt.y) < 1, `${at}: settled at y ${win.y}`);
    assert.ok(pills.some((p) => p.id === 'codex'), `${at}: the waiting card shows`);
    for (const p of pills) {
      assert.ok(win.y + p.top >= monitor[1], `${at}: ${p.id} below the screen's top (${win.y + p.top})`);
      assert.ok(win.x + p.left >= monitor[0] && win.x + p.right <= monitor[0] + monitor[2], `${at}: ${p.id} inside across`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a custom pet\'s hat keeps the cards above it', async () => {
  const bottoms = {};
  for (const accessory of ['none', 'tophat']) {
    const pet = normalizePetBlueprint({ id: 'p-1', name: 'Hat', body: { archetype: 'plush' }, parts: { ears: 'bunny', accessory } });
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      viewport: { width: 448, height: 532 },
      storage: { 'nimbalo.customPets': JSON.stringify([pet]), 'nimbalo.activeCustomPetId': 'p-1' },
    });
    await sent(page);
    await fire(page, 'ai-status', [working('claude')]);
    await page.waitForFunction(() => document.querySelector('#ai-bar .ai-pill:not(.entering)'));
    await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));
    bottoms[accessory] = await page.evaluate(() => document.querySelector('#ai-bar .ai-pill').getBoundingClientRect().bottom);
    assert.deepEqual(errors, []);
    await context.close();
  }
  // 34 stage units of head-wear at 80%
  assert.ok(Math.abs(bottoms.none - bottoms.tophat - 34 * 0.8) < 1, JSON.stringify(bottoms));
});

test('cards over a pet tucked at an edge keep their whole border inside the window', async () => {
  const rows = [
    // viewport, scale, work area (a narrow one puts the pet left of its middle: it tucks left)
    [224, 324, '0.4', [0, 0, 1440, 900], 'right'],
    [224, 324, '0.4', [0, 0, 250, 900], 'left'],
    [280, 376, '0.5', [0, 0, 300, 900], 'left'],
  ];
  for (const [w, h, scale, monitor, side] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, { viewport: { width: w, height: h }, monitor, storage: { 'nimbalo.scale': scale, 'nimbalo.skin': 'capybara' } });
    await sent(page);
    await fire(page, 'ai-status', [working('claude'), attention('codex', '待确认 · 合并吗？'), working('trae')]);
    await fire(page, 'pet-command', 'toggle:peek');
    await page.waitForFunction((s) => document.body.classList.contains(`peeking-${s}`), side);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 800)));
    const boxes = await page.evaluate(() =>
      [...document.querySelectorAll('#ai-bar .ai-pill')].filter((p) => !p.hidden && !p.classList.contains('leaving')).map((p) => {
        const r = p.getBoundingClientRect();
        return [r.left, r.right];
      }),
    );
    assert.ok(boxes.length > 0);
    for (const [l, r] of boxes) assert.ok(l >= 0 && r <= w, `${w}, tucked ${side}: a card at ${l}..${r}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});
