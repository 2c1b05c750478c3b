import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import {
  STATS_PREFIX,
  STREAK_KEY,
  computeBadge,
  createStatsTracker,
  diffDateDays,
  estimateAiOutputChars,
  estimateTypedChars,
  formatChineseWords,
  formatCompactCount,
  formatFocusMinutes,
  formatHours,
  formatTokens,
  formatUsd,
  todayKey,
} from '../../../web/zoma-card.js';

const L = (n) => n.toLocaleString();

// A Storage look-alike over a Map, with the listing calls the tracker's pruning uses.
function memoryStorage(seed = {}) {
  const m = new Map(Object.entries(seed));
  return {
    map: m,
    getItem: (k) => (m.has(k) ? m.get(k) : null),
    setItem: (k, v) => m.set(k, String(v)),
    removeItem: (k) => m.delete(k),
    key: (i) => [...m.keys()][i] ?? null,
    get length() {
      return m.size;
    },
  };
}

const at = (y, mo, d, h = 12, mi = 0, s = 0, ms = 0) => new Date(y, mo - 1, d, h, mi, s, ms).getTime();
const dayKey = (y, mo, d) => todayKey(new Date(y, mo - 1, d));

function setup(seed = {}, start = at(2026, 3, 10)) {
  const clock = { t: start };
  const storage = memoryStorage(seed);
  const tracker = createStatsTracker({ storage, now: () => clock.t });
  const stored = (date = todayKey(new Date(clock.t))) => JSON.parse(storage.getItem(STATS_PREFIX + date));
  return { clock, storage, tracker, stored };
}

test('number formats at the unit borders', () => {
  const rows = [
    [formatTokens, 999, '999'],
    [formatTokens, 1000, '1.00K'],
    [formatTokens, 9999, '10.00K'],
    [formatTokens, 12345, '12.3K'],
    [formatTokens, 999_949, '999.9K'],
    [formatTokens, 999_950, '1.00M'], // carried, never "1000.0K"
    [formatTokens, 1_500_000, '1.50M'],
    [formatTokens, 999_995_000, '1.00B'],
    [formatTokens, 2_000_000_000, '2.00B'],
    [formatTokens, -5, '-5'],
    [formatTokens, 'x', '0'],
    [formatChineseWords, 0, '0 字'],
    [formatChineseWords, -3, '0 字'],
    [formatChineseWords, 9999, `${L(9999)} 字`],
    [formatChineseWords, 10000, '1.00万字'],
    [formatChineseWords, 123456, '12.3万字'],
    [formatCompactCount, 9999, L(9999)],
    [formatCompactCount, 10000, '10.0K'],
    [formatCompactCount, 12345.6, '12.3K'],
    [formatUsd, 0, '$0'],
    [formatUsd, 0.0421, '$0.042'],
    [formatUsd, 0.125, '$0.13'],
    [formatUsd, 12.25, '$12.3'],
    [formatUsd, 150.5, '$151'],
    [formatHours, 0.001, '1m'],
    [formatHours, 0.5, '30m'],
    [formatHours, 16.66, '16.7h'],
    [formatFocusMinutes, 45, '45m'],
    [formatFocusMinutes, 90, '1.5h'],
    [formatFocusMinutes, 120, '2h'],
    [formatFocusMinutes, -4, '0m'],
    [estimateTypedChars, 0, 0],
    [estimateTypedChars, 1, 1],
    [estimateTypedChars, 250, 100],
    [estimateAiOutputChars, 1000, 800],
    [estimateAiOutputChars, -1, 0],
  ];
  for (const [fn, input, want] of rows) assert.equal(fn(input), want, `${fn.name}(${input})`);
  const compact = [
    [10000, '1.0万字'],
    [2500, '2.5千字'],
    [999, `${L(999)} 字`],
    [9960, '1.0万字'], // no "10.0千字"
  ];
  for (const [input, want] of compact) assert.equal(formatChineseWords(input, { compact: true }), want, `compact ${input}`);
});

test('titles with and without AI activity', () => {
  const rows = [
    [{}, '佛系陪伴中 🐾'],
    [{ totalTokens: 60_000_000 }, 'Token 焚烧炉 🔥'],
    [{ totalTokens: 12_000_000, strikes: 5 }, '赛博包工头 👑'],
    [{ totalTokens: 2_000_000, strikes: 3 }, '把宠敲罢工了 💢'],
    [{ totalTokens: 2_000_000 }, 'Zoma 架构师 ⚡'],
    [{ aiTotal: 2 }, '人机合一中 ✨'],
    [{ aiTotal: 1 }, '热身写码中 ☕'],
    [{ peakKpm: 200 }, '手速小马达 ⚡'],
    [{ peakKpm: 260 }, '把宠敲罢工了 💢'],
    [{ focusMins: 180 }, '高能输出达人 🌟'],
    [{ keys: 1000 }, '专注码字中 ✨'],
    [{ clicks: 200 }, '稳步推进中 ☕'],
    [{ keys: 99, clicks: 199 }, '佛系陪伴中 🐾'],
  ];
  for (const [input, want] of rows) assert.equal(computeBadge(input), want, JSON.stringify(input));
});

test('date keys and differences', () => {
  assert.equal(todayKey(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
  assert.equal(diffDateDays('2026-02-28', '2026-03-01'), 1);
  assert.equal(diffDateDays('2026-03-10', '2026-03-07'), -3);
  assert.ok(Number.isNaN(diffDateDays('2026-3-1', '2026-03-01')));
});

test('keys: a 60-second window raises the peak; a pause empties it and the peak stays', () => {
  const { clock, tracker } = setup();
  let last;
  for (let i = 0; i < 300; i++) {
    last = tracker.recordKey();
    clock.t += 150; // 300 presses in 45 s
  }
  assert.deepEqual(last, { keys: 300, peakKpm: 300, peakRefreshed: true });
  clock.t += 61000;
  const r = tracker.recordKey();
  assert.deepEqual(r, { keys: 301, peakKpm: 300, peakRefreshed: false });
  clock.t += 61000;
  const s = tracker.getSnapshot();
  assert.equal(s.liveKpm, 0);
  assert.equal(s.peakKpm, 300);
});

test('counters are saved 900 ms later, at most once per delay; milestones and AI rounds at once', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const { tracker, stored, storage } = setup();
    tracker.recordKey();
    tracker.recordClick();
    assert.equal(stored(), null);
    mock.timers.tick(899);
    assert.equal(stored(), null);
    mock.timers.tick(1);
    assert.deepEqual([stored().keys, stored().clicks], [1, 1]);
    tracker.recordPet();
    assert.equal(tracker.recordMilestone('keys:500'), true);
    assert.equal(stored().pets, 1, 'the direct write carries the pending change');
    assert.deepEqual(stored().milestones, ['keys:500']);
    const writes = [];
    const set = storage.setItem;
    storage.setItem = (k, v) => (writes.push(k), set(k, v));
    mock.timers.tick(900);
    assert.deepEqual(writes, [], 'the direct write cancelled the pending save');
  } finally {
    mock.timers.reset();
  }
});

test('midnight: each key lands in its own day; the old day is written when the new one starts', () => {
  const { clock, tracker, stored } = setup({}, at(2026, 3, 10, 23, 59, 59, 900));
  tracker.recordKey();
  clock.t = at(2026, 3, 11, 0, 0, 0, 100);
  tracker.recordKey();
  assert.equal(stored(dayKey(2026, 3, 10)).keys, 1);
  const s = tracker.getSnapshot();
  assert.deepEqual([s.date, s.keys, s.liveKpm], [dayKey(2026, 3, 11), 1, 1]);
  tracker.flush();
  assert.equal(stored(dayKey(2026, 3, 11)).keys, 1);
});

test('streak from the streak record, or from older day records', () => {
  const today = dayKey(2026, 3, 10);
  const rows = [
    [{ [STREAK_KEY]: JSON.stringify({ lastDate: dayKey(2026, 3, 9), days: 4 }) }, 5],
    [{ [STREAK_KEY]: JSON.stringify({ lastDate: today, days: 4.7 }) }, 4],
    [{ [STREAK_KEY]: JSON.stringify({ lastDate: dayKey(2026, 3, 7), days: 9 }) }, 1],
    [{ [STREAK_KEY]: JSON.stringify({ lastDate: dayKey(2026, 3, 12), days: 6 }) }, 6], // clock went back
    [{ [STREAK_KEY]: JSON.stringify({ lastDate: 'soon', days: 6 }) }, 6],
    [
      {
        [STATS_PREFIX + dayKey(2026, 3, 9)]: '{}',
        [STATS_PREFIX + dayKey(2026, 3, 8)]: '{}',
        [STATS_PREFIX + dayKey(2026, 3, 6)]: '{}',
      },
      3,
    ],
    [{ [STATS_PREFIX + today]: JSON.stringify({ streakDays: 12 }) }, 12],
    [{ [STREAK_KEY]: 'not json' }, 1],
  ];
  for (const [seed, want] of rows) {
    const { tracker, storage } = setup(seed);
    assert.equal(tracker.getSnapshot().streakDays, want, JSON.stringify(seed));
    assert.deepEqual(JSON.parse(storage.getItem(STREAK_KEY)), { lastDate: today, days: want });
  }
});

test('a stored record is normalised and keeps unknown fields', () => {
  const key = STATS_PREFIX + dayKey(2026, 3, 10);
  const { tracker, stored } = setup({
    [key]: JSON.stringify({
      keys: '12.9',
      clicks: -4,
      peakKpm: 'fast',
      focusMins: 30,
      milestones: ['a', ' ', 3, 'a', 'b'],
      aiRounds: [1],
      theme: 'kept',
    }),
  });
  const s = tracker.getSnapshot();
  assert.deepEqual([s.keys, s.clicks, s.peakKpm, s.focusMins, s.milestones, s.aiRounds], [12, 0, 0, 30, ['a', 'b'], {}]);
  tracker.flush();
  const r = stored();
  assert.equal(r.focusMs, 1800000);
  assert.equal(r.theme, 'kept');
  for (const bad of ['[1,2]', 'nope', '7']) {
    const t = setup({ [key]: bad }).tracker.getSnapshot();
    assert.equal(t.keys, 0, bad);
  }
});

test('focus steps are limited to 5 minutes; bad deltas add nothing', () => {
  const { tracker } = setup();
  const rows = [
    [600000, 5],
    [-1, 5],
    ['x', 5],
    [NaN, 5],
    [59999, 5],
    [1, 6],
  ];
  for (const [delta, mins] of rows) assert.equal(tracker.recordFocusMs(delta), mins, String(delta));
});

test('AI rounds: one per tool per 25 s; a blank name counts as AI', () => {
  const { clock, tracker } = setup();
  tracker.recordAiDone('Codex');
  clock.t += 20000;
  tracker.recordAiDone('Codex');
  clock.t += 1000;
  tracker.recordAiDone('Claude Code');
  tracker.recordAiDone('  ');
  tracker.recordAiDone();
  clock.t += 5000;
  tracker.recordAiDone(' Codex ');
  const s = tracker.getSnapshot();
  assert.deepEqual(s.aiRounds, { Codex: 2, 'Claude Code': 1, AI: 1 });
  assert.equal(s.aiTotal, 4);
  assert.equal(s.topAi, 'Codex');
  assert.equal(s.badge, '人机合一中 ✨');
  assert.equal(setup().tracker.getSnapshot().topAi, '待触发');
});

test('milestones: blank ids refused, each id once', () => {
  const { tracker } = setup();
  assert.equal(tracker.recordMilestone('  '), false);
  assert.equal(tracker.recordMilestone('greeting'), true);
  assert.equal(tracker.recordMilestone(' greeting '), false);
  assert.equal(tracker.hasMilestone('greeting '), true);
  assert.equal(tracker.hasMilestone('peak_kpm'), false);
});

test('pruning keeps the seven newest older days once a day without a record starts', () => {
  const seed = {};
  for (let d = 1; d <= 9; d++) seed[STATS_PREFIX + dayKey(2026, 3, d)] = '{"keys":1}';
  seed['other.key'] = 'x';
  const { storage } = setup(seed, at(2026, 3, 10));
  const left = [...storage.map.keys()].filter((k) => k.startsWith(STATS_PREFIX)).sort();
  assert.deepEqual(left, [3, 4, 5, 6, 7, 8, 9].map((d) => STATS_PREFIX + dayKey(2026, 3, d)));
  assert.equal(storage.getItem('other.key'), 'x');
});

test('storage that throws or is missing: counting goes on in memory', () => {
  const broken = {
    getItem() {
      throw new Error('denied');
    },
    setItem() {
      throw new Error('full');
    },
    removeItem() {},
    key() {
      throw new Error('denied');
    },
    length: 3,
  };
  for (const storage of [broken, null]) {
    const clock = { t: at(2026, 3, 10) };
    const tracker = createStatsTracker({ storage, now: () => clock.t });
    tracker.recordKey();
    tracker.recordAiDone('Codex');
    assert.equal(tracker.recordMilestone('m'), true);
    tracker.flush();
    const s = tracker.getSnapshot();
    assert.deepEqual([s.keys, s.aiTotal, s.streakDays], [1, 1, 1]);
  }
});
