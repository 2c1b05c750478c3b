import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { calls, fire, sent, useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';
import { REPO_PUBLIC_URL } from '../../../web/build-config.js';

const fakeAudio = path.join(path.dirname(fileURLToPath(import.meta.url)), '../support/fake-audio.js');

const env = useBrowser();

const key = (page, label = 'a') =>
  page.evaluate((l) => {
    window.__fakeShell.fire('pet-input', { kind: 'keydown', label: l });
    window.__fakeShell.fire('pet-input', { kind: 'keyup', label: l });
  }, label);
// Runs fn(page.fx, page.state) inside the page.
const inPage = (page, fn, arg) =>
  page.evaluate(
    async ([src, a]) => {
      const { page: p } = await import('/app.js');
      return new Function('fx', 'state', 'arg', `return (${src})(fx, state, arg);`)(p.fx, p.state, a);
    },
    [fn.toString(), arg],
  );
const bubbleOf = (page) =>
  page.evaluate(() => {
    const b = document.getElementById('pet-bubble');
    return {
      show: b.classList.contains('show'),
      cheer: b.classList.contains('cheer'),
      sender: b.querySelector('.pb-sender')?.textContent ?? null,
      text: b.querySelector('.pb-text')?.textContent ?? null,
      // what the texts made: elements besides the tail
      elements: b.querySelectorAll('*:not(.pb-tail)').length,
    };
  });
const toastOf = (page) =>
  page.evaluate(() => {
    const t = document.getElementById('update-toast');
    return {
      show: t.classList.contains('show'),
      kind: t.className,
      text: t.querySelector('.ut-text')?.textContent ?? null,
      buttons: [...t.querySelectorAll('button')].map((b) => b.textContent),
    };
  });
const stored = (page, k) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), k);

test('greeting: after 10 s, only once the typing pauses, then the mode switch hides it but not an agent bubble', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  for (let i = 0; i < 15; i++) {
    await key(page);
    await page.clock.runFor(1000);
  }
  assert.equal((await bubbleOf(page)).show, false, 'no line while the user types');
  await page.clock.runFor(2600);
  const b = await bubbleOf(page);
  assert.equal(b.show, true);
  assert.equal(b.cheer, true);
  assert.match(b.text, /～有水豚噜噜陪着，今天一切都会稳稳的 🍊$/);
  assert.deepEqual((await stored(page, 'nimbalo.encourage.daily.v1')).milestones, ['greeting']);

  await inPage(page, (fx) => fx.setEncourageMode('off'));
  assert.equal((await bubbleOf(page)).show, false);
  assert.deepEqual(await stored(page, 'nimbalo.encourage.prefs.v1'), { mode: 'off', breakReminder: true });

  await fire(page, 'pet-mcp', { action: 'say', text: '<img src=x onerror="window.__pwned=1">', sender: '<b>bot</b>' });
  await inPage(page, (fx) => fx.setEncourageMode('ai_only'));
  await inPage(page, (fx) => fx.setEncourageMode('off'));
  const agent = await bubbleOf(page);
  assert.deepEqual([agent.show, agent.text, agent.sender, agent.elements], [true, '<img src=x onerror="window.__pwned=1">', '<b>bot</b>', 2]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // switching the break reminder off hides a break bubble
  await inPage(page, (fx) => fx.showPetBubble({ text: '已经专注 50 分钟啦', kind: 'break' }));
  await inPage(page, (fx) => fx.toggleBreakReminder());
  assert.equal((await bubbleOf(page)).show, false);
  assert.deepEqual(await inPage(page, (fx) => fx.encourageSnapshot()), { mode: 'off', breakReminder: false });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a login-item start never greets', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  await inPage(page, (fx, state) => (state.silentStart = true));
  await page.clock.runFor(3000);
  await inPage(page, (fx, state) => (state.silentStart = false)); // an interactive permission check
  await page.clock.runFor(15000);
  assert.equal((await bubbleOf(page)).show, false);
  assert.equal(await stored(page, 'nimbalo.encourage.daily.v1'), null);
  await context.close();
});

const tool = (id, name, state, detail) => ({ id, name, state, detail, installed: true });

test('AI done: tools finishing together count one round, for the first of them, one cheer, names as text, sounds only while sound is on', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const rows = [
    // [stored sfx, contexts made, oscillators: two AI-done sounds (the second without a line), a key, a stroke]
    [null, 0, 0],
    ['1', 1, 4 + 4 + 1 + 3],
  ];
  for (const [sfx, made, oscillators] of rows) {
    const storage = { 'nimbalo.encourage.prefs.v1': '{"mode":"ai_only","breakReminder":true}' };
    if (sfx) storage['nimbalo.sfx'] = sfx;
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      clock: true,
      storage,
      scripts: [fakeAudio],
      stub: { hitPart: 'head' },
    });
    await sent(page);
    await inPage(page, (fx) => {
      window.__rounds = [];
      fx.recordAiDone = (name) => window.__rounds.push(name);
      fx.statsSnapshot = () => ({ keys: 0, peakKpm: 0, milestones: [], streakDays: 1, aiTotal: window.__rounds.length });
    });
    await fire(page, 'ai-status', [tool('claude', evil, 'working', 'go'), tool('codex', 'Codex', 'working', 'go')]);
    await page.clock.runFor(100);
    await fire(page, 'ai-status', [tool('claude', evil, 'attention', '已完成 · a'), tool('codex', 'Codex', 'attention', '已完成 · b')]);
    await page.clock.runFor(100);
    assert.deepEqual(await page.evaluate(() => window.__rounds), [evil]);
    const b = await bubbleOf(page);
    // the bubble shows the sender on its own, not again at the start of the text
    assert.deepEqual([b.show, b.sender, b.text, b.elements], [true, evil, '搞定啦，快去验收成果吧 🎉', 2]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    // another tool 30 s later: no second cheer
    await page.clock.runFor(30000);
    await fire(page, 'ai-status', [tool('codex', 'Codex', 'working', 'again')]);
    await page.clock.runFor(100);
    await fire(page, 'ai-status', [tool('codex', 'Codex', 'attention', '已完成 · c')]);
    await page.clock.runFor(100);
    assert.equal((await bubbleOf(page)).show, false);

    // a key and a head stroke
    await key(page, 'q');
    await page.mouse.click(300, 300);
    await page.clock.runFor(100);
    const audio = await page.evaluate(() => ({
      made: window.__fakeAudio.made.length,
      oscillators: window.__fakeAudio.made.flatMap((c) => c.nodes).filter((n) => n.kind === 'oscillator').length,
    }));
    assert.deepEqual(audio, { made, oscillators }, `sfx ${sfx}`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the sound switch stores the setting and reaches the sound engine', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true, scripts: [fakeAudio] });
  await sent(page);
  await key(page, 'a');
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => window.__fakeAudio.made.length), 0);
  await fire(page, 'pet-command', 'toggle:sfx');
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.sfx')), '1');
  await key(page, 'b');
  await page.clock.runFor(100);
  assert.equal(await page.evaluate(() => window.__fakeAudio.made.length), 1);
  assert.equal((await calls(page, 'sync_tray_state')).at(-1).args.sfx, true);
  await inPage(page, (fx) => fx.setSfx(false));
  assert.equal(await page.evaluate(() => localStorage.getItem('nimbalo.sfx')), '0');
  await context.close();
});

test('star prompt: shown after a skin switch and 90 s; star, close and fade', async () => {
  const rows = [
    // [what the user does, status after, shown count, a thanks bubble]
    ['star', 'starred', 1, true],
    ['close', 'dismissed', 1, false],
    ['fade', 'snoozed', 1, false],
  ];
  for (const [act, status, shownCount, thanks] of rows) {
    const { page, context, errors } = await openPetPage(env.browser, env.server, {
      clock: true,
      storage: { 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' },
    });
    await sent(page);
    await inPage(page, (fx) => fx.noteUserSkinSwitch());
    await page.clock.runFor(76000);
    assert.equal((await toastOf(page)).show, false, 'not before 90 s');
    await page.clock.runFor(25000);
    assert.deepEqual(await toastOf(page), { show: true, kind: 'update-toast star show', text: '开源免费 · 喜欢求个 Star', buttons: ['★ 点 Star', '×'] });
    if (act === 'star') await page.click('#update-toast .ut-btn');
    if (act === 'close') await page.click('#update-toast .toast-close');
    if (act === 'fade') await page.clock.runFor(14100);
    await page.clock.runFor(300);
    assert.equal((await toastOf(page)).show, false, act);
    const s = await stored(page, 'nimbalo.starPrompt.v1');
    assert.deepEqual([s.status, s.shownCount], [status, shownCount], act);
    const opened = (await calls(page, 'open_external_url')).map((c) => c.args);
    assert.deepEqual(opened, act === 'star' ? [{ url: REPO_PUBLIC_URL }] : [], act);
    const b = await bubbleOf(page);
    assert.equal(b.show && b.text === '谢谢你的 Star！我会继续陪你写代码 ✨', thanks, act);
    // no second showing in this run (14 days, or finished)
    await page.clock.runFor(51000);
    assert.equal((await toastOf(page)).show, false, act);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('star prompt: a new cursor theme asks after 2.2 s; the tray opening the page ends it', async () => {
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true });
  await sent(page);
  await page.clock.runFor(31000);
  await fire(page, 'cursor-theme-changed', { active: false, packId: 'x' });
  await page.clock.runFor(3000);
  assert.equal((await toastOf(page)).show, false, 'an inactive theme');
  await fire(page, 'cursor-theme-changed', { active: true, packId: 'capy' });
  await page.clock.runFor(2100);
  assert.equal((await toastOf(page)).show, false);
  await page.clock.runFor(200);
  assert.equal((await toastOf(page)).text, '开源免费 · 喜欢求个 Star');

  const other = await openPetPage(env.browser, env.server, { clock: true });
  await sent(other.page);
  await fire(other.page, 'github-opened', null);
  await inPage(other.page, (fx) => fx.noteUserSkinSwitch());
  await other.page.clock.runFor(101000);
  assert.equal((await toastOf(other.page)).show, false);
  assert.equal((await stored(other.page, 'nimbalo.starPrompt.v1')).status, 'starred');
  await other.context.close();
  await context.close();
});

test('key milestones from the day statistics: recorded there, the pet cheers and hops; focus time reaches them', async () => {
  // a pet that does not fall asleep (a sleeping pet says nothing)
  const { page, context } = await openPetPage(env.browser, env.server, { clock: true, stub: { sleepIdleSec: 1e6 } });
  await sent(page);
  await inPage(page, (fx) => {
    window.__recorded = [];
    window.__focus = [];
    fx.recordMilestone = (id) => window.__recorded.push(id);
    fx.recordFocusMs = (ms) => window.__focus.push(ms);
    fx.statsSnapshot = () => ({ keys: 1600, peakKpm: 130, milestones: ['greeting'], streakDays: 2, aiTotal: 0 });
  });
  for (let i = 0; i < 4; i++) {
    await key(page, 'k');
    await page.clock.runFor(1000);
  }
  assert.deepEqual(await page.evaluate(() => window.__focus), [1000, 1000, 1000]);
  await page.clock.runFor(2600);
  const b = await bubbleOf(page);
  assert.deepEqual([b.show, b.text], [true, '稳步推进中，今日突破 1,500 键，节奏很棒 🍊']);
  assert.deepEqual(await page.evaluate(() => window.__recorded), ['keys:500', 'keys:1500']);
  assert.deepEqual(await page.evaluate(() => window.__stubEngines.at(-1).pokes), [['body', 0, 1]]);
  // the peak waits for its own day's cooldown and for a raise during this run
  await inPage(page, (fx, state) => (state.peakKpmRaised = true));
  // (the day's cooldown runs from the last cheer; the check comes round every 2.5 s)
  await page.clock.runFor(8 * 60 * 1000 + 5000);
  assert.deepEqual(await page.evaluate(() => window.__recorded), ['keys:500', 'keys:1500', 'peak_kpm']);
  await context.close();
});
