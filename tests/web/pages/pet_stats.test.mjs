// The pet page with its real statistics tracker: what the page counts reaches the day record in
// local storage, and the cheers and the star prompt read it back from there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fire, sent, useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';
import { STATS_PREFIX, STREAK_KEY, todayKey } from '../../../web/zoma-card.js';

const env = useBrowser();

// the page's clock starts here (see openPetPage)
const START = 1_005_000;
const DAY = STATS_PREFIX + todayKey(new Date(START));
const YESTERDAY = todayKey(new Date(START - 86400000));

const key = (page, label) =>
  page.evaluate((l) => {
    window.__fakeShell.fire('pet-input', { kind: 'keydown', label: l });
    window.__fakeShell.fire('pet-input', { kind: 'keyup', label: l });
  }, label);
const record = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), DAY);
const bubbleText = (page) =>
  page.evaluate(() => {
    const b = document.getElementById('pet-bubble');
    return b.classList.contains('show') ? b.querySelector('.pb-text')?.textContent ?? '' : null;
  });
const toastText = (page) =>
  page.evaluate(() => {
    const t = document.getElementById('update-toast');
    return t.classList.contains('show') ? t.querySelector('.ut-text')?.textContent ?? '' : null;
  });
const tool = (id, name, state, detail) => ({ id, name, state, detail, installed: true });

test('keys, clicks, head pats and strikes reach the day record; 66 keys bring the star prompt', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, {
    clock: true,
    storage: { 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":false}' },
    stub: { hitPart: 'head', sleepIdleSec: 1e6 },
  });
  await sent(page);
  for (let i = 0; i < 70; i++) {
    await key(page, `k${i % 7}`);
    await page.clock.runFor(120);
  }
  for (let i = 0; i < 3; i++) {
    await fire(page, 'pet-input', { kind: 'mousedown', button: 'left' });
    await fire(page, 'pet-input', { kind: 'mouseup', button: 'left' });
  }
  await page.mouse.click(300, 300);
  await page.clock.runFor(500);
  await page.evaluate(() => (window.__stubEngineConfig.mood = { annoy: 1, grumpy: 1, strike: 0.8, dir: 1 }));
  await page.clock.runFor(300);
  await page.evaluate(() => (window.__stubEngineConfig.mood = null));
  await page.clock.runFor(1000);
  const r = await record(page);
  assert.deepEqual([r.keys, r.peakKpm, r.clicks, r.pets, r.strikes], [70, 70, 3, 1, 1]);
  assert.equal(r.focusMins, 0);
  assert.ok(r.focusMs > 0, 'key activity counts as focus time');

  assert.equal(await toastText(page), null);
  // the star check runs every 25 s: the one at 200 s finds 3 minutes of page time and a quiet keyboard
  await page.clock.runFor(195000);
  await page.waitForFunction(() => document.getElementById('update-toast').classList.contains('show'));
  assert.equal(await toastText(page), '开源免费 · 喜欢求个 Star');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the streak greeting and the AI-done cheer read the stored day', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, {
    clock: true,
    storage: {
      'nimbalo.encourage.prefs.v1': '{"mode":"gentle","breakReminder":false}',
      [STREAK_KEY]: JSON.stringify({ lastDate: YESTERDAY, days: 4 }),
      [DAY]: JSON.stringify({ keys: 3, aiRounds: { Codex: 2 } }),
    },
    stub: { sleepIdleSec: 1e6 },
  });
  await sent(page);
  await page.clock.runFor(13000);
  assert.match((await bubbleText(page)) ?? '', /陪伴第 5 天/);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('nimbalo.streak.v1'))), {
    lastDate: todayKey(new Date(START)),
    days: 5,
  });
  assert.deepEqual((await record(page)).milestones, ['greeting']);

  await page.clock.runFor(6000);
  await fire(page, 'ai-status', [tool('codex', 'Codex', 'working', 'go')]);
  await page.clock.runFor(100);
  await fire(page, 'ai-status', [tool('codex', 'Codex', 'attention', '已完成 · a')]);
  await page.clock.runFor(100);
  assert.equal(await bubbleText(page), '搞定啦，今天第 3 轮协同达成 🎉');
  assert.deepEqual((await record(page)).aiRounds, { Codex: 3 });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the report card: poster, names, summary and caption go to the card window; a star prompt follows', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, {
    clock: true,
    storage: {
      'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":false}',
      [DAY]: JSON.stringify({ keys: 250, peakKpm: 42 }),
    },
    answers: {
      get_daily_ai_usage: { total_tokens: 600000, input_tokens: 0, output_tokens: 200000, cache_tokens: 0, total_turns: 2, tools: [] },
    },
  });
  await sent(page);
  await page.clock.runFor(31000);
  await fire(page, 'pet-command', 'action:zoma-card:light:next');
  await sent(page, 'open_zoma_card_window');
  const date = todayKey(new Date(START));
  const usage = await page.evaluate(() => window.__fakeShell.calls.find((c) => c.cmd === 'get_daily_ai_usage').args);
  assert.equal(usage.sinceMs, new Date(new Date(START).setHours(0, 0, 0, 0)).getTime());
  const call = await page.evaluate(() => window.__fakeShell.calls.find((c) => c.cmd === 'open_zoma_card_window').args);
  assert.match(call.data, /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
  assert.equal(call.filename, `Nimbalo-Report-${date}.png`);
  assert.equal(call.date, date);
  assert.equal(call.summary, `${date} · 600.0K Token · 250 键（约 100 字） · 峰值 42 KPM`);
  assert.equal(call.posterTheme, 'light');
  assert.equal(call.angleLabel, '2/6');
  assert.match(call.caption, /^今日 Zoma Coding 战报 🐾【人机合一中 ✨】\n手敲 250 键（约 100 字）撬动 600\.0K Token（手打 100 字 \+ AI 16\.0万字 · 约 11\.1K 行代码）/);
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem('nimbalo.posterTheme'), localStorage.getItem('nimbalo.payoffIdx')]),
    ['light', '1'],
  );
  assert.equal(await toastText(page), null);
  await page.clock.runFor(2500);
  assert.equal(await toastText(page), '开源免费 · 喜欢求个 Star');
  assert.deepEqual(errors, []);
  await context.close();
});
