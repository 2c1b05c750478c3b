import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ENCOURAGE_DAILY_KEY,
  ENCOURAGE_PREFS_KEY,
  createEncourageEngine,
  formatApproxWords,
  greetingForHour,
} from '../../../web/encourage-engine.js';

const MIN = 60 * 1000;

function memoryStorage(seed = {}) {
  const m = new Map(Object.entries(seed));
  return {
    map: m,
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
  };
}

const brokenStorage = {
  getItem() {
    throw new Error('denied');
  },
  setItem() {
    throw new Error('denied');
  },
};

// A local-time clock that tests move by hand, and an engine on it.
function setup({ seed = {}, randoms = [], at = new Date(2026, 11, 17, 9, 30).getTime(), storage } = {}) {
  const clock = { t: at };
  const store = storage || memoryStorage(seed);
  const recorded = [];
  const rolls = [...randoms];
  const engine = createEncourageEngine({
    storage: store,
    clock: () => clock.t,
    random: () => (rolls.length ? rolls.shift() : 0.99),
    onMilestoneRecorded: (id) => recorded.push(id),
  });
  return { engine, clock, store, recorded };
}

const calm = { idleSinceKeyMs: 10000 };

test('preferences: stored values, fallbacks for bad ones, changes are stored', () => {
  const rows = [
    [undefined, { mode: 'gentle', breakReminder: true }],
    ['{"mode":"off","breakReminder":false}', { mode: 'off', breakReminder: false }],
    ['{"mode":"ai_only"}', { mode: 'ai_only', breakReminder: true }],
    ['{"mode":"loud","breakReminder":"yes"}', { mode: 'gentle', breakReminder: true }],
    ['not json', { mode: 'gentle', breakReminder: true }],
  ];
  for (const [stored, want] of rows) {
    const { engine } = setup({ seed: stored === undefined ? {} : { [ENCOURAGE_PREFS_KEY]: stored } });
    assert.deepEqual(engine.getPrefs(), want, String(stored));
  }
  const { engine, store } = setup();
  engine.setMode('ai_only');
  engine.setMode('shout'); // not a mode: ignored
  engine.setBreakReminder(false);
  assert.deepEqual(JSON.parse(store.getItem(ENCOURAGE_PREFS_KEY)), { mode: 'ai_only', breakReminder: false });

  // storage that refuses everything: defaults, changes live in memory
  const broken = setup({ storage: brokenStorage });
  assert.deepEqual(broken.engine.getPrefs(), { mode: 'gentle', breakReminder: true });
  broken.engine.setMode('off');
  assert.equal(broken.engine.getPrefs().mode, 'off');
  assert.equal(broken.engine.checkMilestones({ keys: 600 }, calm), null, 'off says nothing');
});

test('the gate', () => {
  const rows = [
    // [mode, breakReminder, context, expected]
    ['gentle', true, { kind: 'milestone', ...calm }, true],
    ['gentle', true, { kind: 'milestone', idleSinceKeyMs: 1999 }, false],
    ['gentle', true, { kind: 'ai_done', idleSinceKeyMs: 0 }, true],
    ['off', true, { kind: 'ai_done', ...calm }, false],
    ['ai_only', true, { kind: 'ai_done', ...calm }, true],
    ['ai_only', true, { kind: 'greeting', ...calm }, false],
    ['gentle', false, { kind: 'break', ...calm }, false],
    ['gentle', false, { kind: 'greeting', ...calm }, true],
    ['gentle', true, { ...calm }, true], // kind defaults to "daily"
    ['gentle', true, { kind: 'ai_done', isObs: true }, false],
    ['gentle', true, { kind: 'ai_done', shield: true }, false],
    ['gentle', true, { kind: 'ai_done', privacy: true }, false],
    ['gentle', true, { kind: 'ai_done', dragging: true }, false],
    ['gentle', true, { kind: 'ai_done', menuOpen: true }, false],
    ['gentle', true, { kind: 'ai_done', hasExternalMessage: true }, false],
    ['gentle', true, { kind: 'pet_combo', sleeping: true, ...calm }, false],
    ['gentle', true, { kind: 'pet_combo', sleeping: true, wokenByEvent: true, ...calm }, true],
  ];
  for (const [mode, breakReminder, ctx, want] of rows) {
    const { engine } = setup({ seed: { [ENCOURAGE_PREFS_KEY]: JSON.stringify({ mode, breakReminder }) } });
    assert.equal(engine.canEmit(ctx), want, JSON.stringify([mode, breakReminder, ctx]));
  }
});

test('key milestones: the highest new one only, lower ones recorded with it, typing pause and cooldown', () => {
  const { engine, clock, store, recorded } = setup();
  // 3200 keys before the first check: only the 3000 line
  assert.equal(engine.checkMilestones({ keys: 3200, skinId: 'capybara' }, { idleSinceKeyMs: 500 }), null, 'typing: waits');
  const line = engine.checkMilestones({ keys: 3200, skinId: 'capybara' }, calm);
  assert.deepEqual(
    { kind: line.kind, text: line.text, effect: line.effect, ms: line.durationMs, sender: line.sender },
    { kind: 'milestone', text: '高能输出中！今天已经敲满 3,000 键啦 🍊', effect: 'happy', ms: 5200, sender: '' },
  );
  assert.deepEqual(recorded, ['keys:500', 'keys:1500', 'keys:3000']);
  assert.deepEqual(JSON.parse(store.getItem(ENCOURAGE_DAILY_KEY)), { date: '2026-12-17', milestones: ['keys:500', 'keys:1500', 'keys:3000'] });
  assert.equal(engine.checkMilestones({ keys: 3300, peakKpmRefreshed: false }, calm), null, '500 and 1500 never pop up');

  // 6000 within 8 minutes of the last line waits
  clock.t += 7 * MIN;
  assert.equal(engine.checkMilestones({ keys: 6100, skinId: 'weird-skin' }, calm), null);
  clock.t += MIN + 1;
  assert.equal(engine.checkMilestones({ keys: 6100, skinId: 'weird-skin' }, calm).text, '今日 6,000 键达成！稳稳的创作节奏，太厉害了 ✨');

  // the statistics' own list counts as recorded; yesterday's record reads as empty
  const other = setup({ seed: { [ENCOURAGE_DAILY_KEY]: JSON.stringify({ date: '2026-12-16', milestones: ['keys:500'] }) } });
  assert.equal(other.engine.checkMilestones({ keys: 700, milestones: ['keys:1500'], skinId: 'usagi' }, calm).text, '手感渐入佳境！今天已经敲满 500 键啦 ⚡');
  assert.equal(other.engine.checkMilestones({ keys: 1600, milestones: ['keys:1500'] }, calm), null);
});

test('peak typing speed: raised this run, at least 120, once a day', () => {
  const rows = [
    [{ keys: 10, peakKpm: 130 }, '刚才手速飙到 130 KPM！灵感在线的感觉真棒 ⚡'],
    [{ keys: 10, peakKpm: 130, peakKpmRefreshed: true }, '刚才手速飙到 130 KPM！灵感在线的感觉真棒 ⚡'],
    [{ keys: 10, peakKpm: 130, peakKpmRefreshed: false }, null],
    [{ keys: 10, peakKpm: 119 }, null],
    [{ keys: 10, peakKpm: 150, milestones: ['peak_kpm'] }, null],
  ];
  for (const [snap, want] of rows) {
    const { engine } = setup();
    const line = engine.checkMilestones(snap, calm);
    assert.equal(line ? line.text : null, want, JSON.stringify(snap));
    if (line) assert.equal(line.durationMs, 5000);
  }
  // a pending key milestone closed by the gate leaves the peak alone
  const { engine } = setup();
  assert.equal(engine.checkMilestones({ keys: 600, peakKpm: 200 }, { idleSinceKeyMs: 0 }), null);
  assert.match(engine.checkMilestones({ keys: 600, peakKpm: 200 }, calm).text, /500 键/);
});

test('AI-done cheers: text, words, one cheer per 90 s, external messages win', () => {
  const rows = [
    [{ toolName: ' Claude Code ', todayRounds: 3, outputTokens: 5000 }, 'Claude Code 刚帮你搞定了约 4,000 字，今天第 3 轮啦 ✨', 'Claude Code'],
    [{ toolName: '通义灵码', todayRounds: 1, outputChars: 120 }, '通义灵码刚帮你搞定了约 100 字，快去验收成果吧 ✨', '通义灵码'],
    [{ toolName: 'Codex', todayRounds: 2.9, outputTokens: 10 }, 'Codex 搞定啦，今天第 2 轮协同达成 🎉', 'Codex'],
    [{ toolName: '', todayRounds: -4 }, 'AI 搞定啦，快去验收成果吧 🎉', 'AI'],
    [{ toolName: 'x', outputChars: 15000 }, 'x 刚帮你搞定了约 1.5 万字，快去验收成果吧 ✨', 'x'],
    [{ toolName: '<img src=x onerror=alert(1)>' }, '<img src=x onerror=alert(1)>搞定啦，快去验收成果吧 🎉', '<img src=x onerror=alert(1)>'],
  ];
  for (const [ev, text, sender] of rows) {
    const { engine } = setup();
    const line = engine.onAiDone(ev, { idleSinceKeyMs: 0 });
    assert.deepEqual([line.text, line.sender, line.kind, line.effect, line.durationMs], [text, sender, 'ai_done', 'celebrate', 5200]);
  }

  const { engine, clock } = setup({ seed: { [ENCOURAGE_PREFS_KEY]: '{"mode":"ai_only"}' } });
  assert.ok(engine.onAiDone({ toolName: 'Codex' }, {}));
  clock.t += 30 * 1000;
  assert.equal(engine.onAiDone({ toolName: 'Claude Code' }, {}), null, 'second tool 30 s later: no second cheer');
  clock.t += 60 * 1000;
  assert.equal(engine.onAiDone({ toolName: 'Codex', external: true }, {}), null, 'an agent message is on screen');
  assert.equal(engine.onAiDone({ toolName: 'Codex' }, { hasExternalMessage: true }), null);
  assert.ok(engine.onAiDone({ toolName: 'Codex' }, {}));
});

test('approximate words', () => {
  const rows = [
    [0, '0 字'],
    [99, '99 字'],
    [100, '100 字'],
    [174, '150 字'],
    [176, '200 字'],
    [999, '1000 字'],
    [1000, '1,000 字'],
    [1249, '1,200 字'],
    [9960, '10,000 字'],
    [10000, '1.0 万字'],
    [123456, '12.3 万字'],
  ];
  for (const [n, want] of rows) assert.equal(formatApproxWords(n), want, String(n));
});

test('focus: break reminders at 50 and 100 minutes, a long pause starts over', () => {
  const { engine, clock } = setup();
  const work = (minutes) => {
    for (let i = 0; i < minutes * 2; i++) {
      clock.t += 30 * 1000;
      engine.recordActivity(clock.t);
    }
  };
  assert.deepEqual(engine.recordActivity(clock.t), { deltaMs: 0, accumulatedMs: 0, focusMins: 0, rested: false });
  work(49);
  assert.equal(engine.checkFocusBreak({}, calm), null);
  work(1);
  const first = engine.checkFocusBreak({}, calm);
  assert.deepEqual([first.kind, first.text, first.durationMs, first.tone], ['break', '已经专注 50 分钟啦，起来喝口水、眨眨眼歇一下吧 💧', 7000, 'info']);
  work(10);
  assert.equal(engine.checkFocusBreak({}, calm), null, 'the next one is at 100 minutes');
  work(40);
  assert.equal(engine.checkFocusBreak({}, calm).text, '已经连续专注 100 分钟啦，起身伸个懒腰、喝口水歇一下吧 💧');

  // the gate closed (typing) keeps the reminder due
  work(50);
  assert.equal(engine.checkFocusBreak({}, { idleSinceKeyMs: 100 }), null);
  clock.t += 3000;
  assert.match(engine.checkFocusBreak({}, calm).text, /150 分钟/);

  clock.t += 5 * MIN + 1;
  assert.equal(engine.checkFocusBreak({}, calm), null);
  assert.equal(engine.getFocusSession(), null, 'idle over 5 minutes ends the session');
  assert.equal(engine.recordActivity(clock.t).deltaMs, 0);
  clock.t += 6 * MIN;
  assert.deepEqual(engine.recordActivity(clock.t), { deltaMs: 0, accumulatedMs: 0, focusMins: 0, rested: true });
});

test('a clicked break bubble restarts the session', () => {
  const { engine, clock } = setup({ seed: { [ENCOURAGE_PREFS_KEY]: '{"mode":"gentle","breakReminder":true}' } });
  engine.recordActivity(clock.t);
  for (let i = 0; i < 100; i++) engine.recordActivity((clock.t += 30 * 1000));
  assert.ok(engine.checkFocusBreak({}, calm));
  engine.acknowledgeBreak(clock.t);
  assert.equal(engine.getFocusSession().accumulatedMs, 0);
  clock.t += 9 * MIN; // past the cooldown
  for (let i = 0; i < 98; i++) engine.recordActivity((clock.t += 30 * 1000));
  assert.equal(engine.checkFocusBreak({}, calm), null, '49 minutes since the click');
});

test('daily greeting: after 10 s of page time, once a day, by persona, hour and streak', () => {
  const rows = [
    [9, 'capybara', 3, '早安～陪伴第 3 天啦，别急慢慢来，有我陪着稳得很 🍊'],
    [12, ' Rilakkuma ', 1, '午安～辛苦啦，今天由轻松熊陪你松弛推进 🍯'],
    [15, 'usagi', 2.7, 'YAHA! 下午好～陪伴第 2 天啦，今天也超元气 ✨'],
    [20, 'hellokitty', 0, '晚上好～认真专注的你超闪亮的，今天顺顺利利 🎀'],
    [2, 'custom', 5, '夜深了，辛苦啦，陪伴第 5 天啦，今天也要顺顺利利 ✨'],
    [23, 'default', undefined, '夜深了，辛苦啦，今天也由我陪你顺顺利利 ✨'],
  ];
  for (const [hour, skinId, streakDays, want] of rows) {
    const { engine, clock } = setup({ at: new Date(2026, 11, 17, hour, 5).getTime() });
    assert.equal(engine.checkDailyGreeting({ skinId, streakDays, uptimeMs: 9999 }, calm), null);
    const line = engine.checkDailyGreeting({ skinId, streakDays, uptimeMs: 10000 }, calm);
    assert.deepEqual([line.text, line.effect, line.kind], [want, 'hearts', 'greeting']);
    clock.t += 30 * MIN; // past the cooldown, same day
    assert.equal(engine.checkDailyGreeting({ skinId, streakDays, uptimeMs: 1e7 }, calm), null, 'once a day');
  }
  // recorded in the statistics' list: no greeting; a new engine on the same day neither
  const { engine, store } = setup();
  assert.equal(engine.checkDailyGreeting({ uptimeMs: 1e6, milestones: ['greeting'] }, calm), null);
  engine.checkDailyGreeting({ uptimeMs: 1e6 }, calm);
  const restarted = createEncourageEngine({ storage: store, clock: () => new Date(2026, 11, 17, 18).getTime() });
  assert.equal(restarted.checkDailyGreeting({ uptimeMs: 1e6 }, calm), null);
  const tomorrow = createEncourageEngine({ storage: store, clock: () => new Date(2026, 11, 18, 8).getTime() });
  assert.match(tomorrow.checkDailyGreeting({ uptimeMs: 1e6 }, calm).text, /^早安/);
  assert.equal(greetingForHour(4), '夜深了，辛苦啦');
  assert.equal(greetingForHour(5), '早安');
  assert.equal(greetingForHour(22), '晚上好');
});

test('head strokes: three in a row roll for a praise line, one roll per 4 s', () => {
  const { engine, clock } = setup({ randoms: [0.5, 0.44, 0.1] });
  const woken = { ...calm, sleeping: true, wokenByEvent: true };
  assert.equal(engine.onPetHead({ combo: 2, skinId: 'capybara' }, woken), null);
  assert.equal(engine.onPetHead({ combo: 3, skinId: 'capybara' }, woken), null, 'rolled 0.5: nothing');
  clock.t += 3999;
  assert.equal(engine.onPetHead({ combo: 4, skinId: 'capybara' }, woken), null, 'within 4 s: no roll');
  clock.t += 1;
  const line = engine.onPetHead({ combo: 5, skinId: 'capybara' }, woken);
  assert.deepEqual([line.text, line.kind, line.durationMs, line.effect], ['别急，慢慢来，有我陪着稳得很 🍊', 'pet_combo', 4200, 'hearts']);
  clock.t += 8 * MIN;
  assert.equal(engine.onPetHead({ combo: 3, skinId: 'capybara' }, woken).text, '头顶小橘子稳稳的，今天的你也稳得很 🍊', 'lines in turn');
});
