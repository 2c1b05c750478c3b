// Agents cycling through their states for a working day restyle, reorder and hide the pills again
// and again. What the page keeps for them must come back to its level after every round: in
// WebKit an animation that a script has seen stays alive while it has a timeline, and a new style
// for an element that has a custom property in its inline style leaves memory behind, so both
// are counted here after many rounds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sent, useBrowser } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';

const env = useBrowser();

const AGENTS = [
  ['claude', 'Claude Code', 'rgb(212, 126, 99)'],
  ['codex', 'Codex', 'rgb(107, 157, 123)'],
  ['trae', 'Trae', 'rgb(114, 174, 142)'],
];
const ATTENTION_DOT = 'rgb(223, 132, 70)';
const DETAIL = { working: '正在改 src/app.ts', waiting: '待确认 · 允许写入？', done: '已完成 · 测试通过' };

// Round r of the cycle: each agent one state further than the one before it, so the pills change
// their order (waiting first, then done, then working) every round.
function round(r, agents = AGENTS) {
  return agents.map(([id, name], k) => {
    const word = ['working', 'waiting', 'done'][(r + k) % 3];
    return { id, name, state: word === 'working' ? 'working' : 'attention', detail: `${DETAIL[word]} ${r}`, installed: true };
  });
}

// No encouragement: its bubbles would come and go between the rounds.
const QUIET = { 'nimbalo.encourage.prefs.v1': '{"mode":"off","breakReminder":true}' };

test('agent cycles on a software rasteriser: the animations that ended leave the timeline', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true, query: '?perf=low', storage: QUIET });
  await sent(page);
  await page.evaluate(() => (window.__seen = new Set()));
  // every animation listed once, and how many are listed now
  const look = () =>
    page.evaluate(() => {
      const now = document.getAnimations();
      for (const a of now) window.__seen.add(a);
      return now.length;
    });
  const counts = [];
  for (let r = 0; r < 24; r++) {
    await page.evaluate((list) => window.__fakeShell.fire('ai-status', list), round(r));
    // past the pills' entrances and the bar's moves, the stepper moving them with the frames
    for (let i = 0; i < 6; i++) {
      await page.clock.runFor(100);
      await look();
    }
    counts.push(await look());
  }
  const left = await page.evaluate(() => {
    const now = new Set(document.getAnimations());
    const gone = [...window.__seen].filter((a) => !now.has(a));
    return { seen: window.__seen.size, gone: gone.length, onTimeline: gone.filter((a) => a.timeline !== null).map((a) => a.animationName || a.transitionProperty) };
  });
  assert.ok(left.gone > 24, `the rounds ended animations: ${JSON.stringify(left)}`);
  assert.deepEqual(left.onTimeline, [], 'every animation that left the document is off the timeline');
  // the pills' own animations only: as many after the last round as after the third
  assert.ok(counts.at(-1) <= Math.max(...counts.slice(2, 5)), `listed per round: ${counts.join(' ')}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('agent cycles: no pill carries a custom property in its inline style, the dots keep their colours', async () => {
  // a narrow window: one pill scrolls its detail until others join and the pills stack
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true, query: '?perf=low', viewport: { width: 380, height: 500 }, storage: QUIET });
  await sent(page);
  const inlineVars = () =>
    page.evaluate(() =>
      [document.getElementById('ai-bar'), ...document.querySelectorAll('#ai-bar *')]
        .filter((e) => [...e.style].some((p) => p.startsWith('--')))
        .map((e) => e.className),
    );
  const dots = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('#ai-bar .ai-pill:not(.ai-more):not(.leaving)')].map((p) => [
        p.dataset.toolId,
        p.classList.contains('attention'),
        getComputedStyle(p.querySelector('.ai-dot')).backgroundColor,
      ]),
    );
  const colour = new Map(AGENTS.map(([id, , rgb]) => [id, rgb]));

  const long = { id: 'claude', name: 'An agent whose name takes up most of the pill', state: 'working', detail: '正在改写全部的测试用例和说明', installed: true };
  await page.evaluate((s) => window.__fakeShell.fire('ai-status', [s]), long);
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => document.querySelector('.ai-pill').classList.contains('scrolling')), true, 'the lone pill scrolls');
  assert.deepEqual(await dots(), [['claude', false, colour.get('claude')]]);

  for (let r = 0; r < 12; r++) {
    await page.evaluate((list) => window.__fakeShell.fire('ai-status', list), round(r));
    await page.clock.runFor(700);
    assert.deepEqual(await inlineVars(), [], `round ${r}`);
    for (const [id, attention, fill] of await dots()) assert.equal(fill, attention ? ATTENTION_DOT : colour.get(id), `round ${r}: ${id}`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a bubble following the head: its tail stands under it in its tone, and no custom property is written inline', async () => {
  const { page, context, errors } = await openPetPage(env.browser, env.server, { clock: true, query: '?perf=low', storage: QUIET });
  await sent(page);
  const look = () =>
    page.evaluate(() => {
      const b = document.getElementById('pet-bubble');
      const tail = b.querySelector('.pb-tail');
      const box = b.getBoundingClientRect();
      const t = tail?.getBoundingClientRect();
      return {
        inline: [b, ...b.querySelectorAll('*')].filter((e) => [...e.style].some((p) => p.startsWith('--'))).map((e) => e.className),
        tail: t && { mid: (t.left + t.right) / 2, bottom: t.bottom, fill: getComputedStyle(tail).backgroundColor },
        box: { left: box.left, right: box.right, bottom: box.bottom },
        text: b.querySelector('.pb-text')?.textContent,
      };
    });
  const rows = [
    ['success', 'Claude Code 把测试修好了', 'rgb(226, 244, 232)'],
    ['warn', '需要你确认一下', 'rgb(254, 237, 216)'],
  ];
  for (const [tone, text, fill] of rows) {
    await page.evaluate((p) => window.__fakeShell.fire('pet-mcp', p), { action: 'say', text, sender: 'Codex', tone, durationMs: 60000 });
    // frames of the pet breathing and swaying: the bubble follows the head
    for (let i = 0; i < 20; i++) await page.clock.runFor(100);
    const b = await look();
    assert.equal(b.text, text);
    assert.deepEqual(b.inline, [], `${tone}: no custom property inline`);
    assert.ok(b.tail, `${tone}: the bubble has its tail`);
    assert.ok(b.tail.mid > b.box.left && b.tail.mid < b.box.right && b.tail.bottom > b.box.bottom, `${tone}: the tail under the bubble ${JSON.stringify(b)}`);
    assert.equal(b.tail.fill, fill, tone);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
