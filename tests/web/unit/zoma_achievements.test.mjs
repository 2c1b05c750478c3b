import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildShareCaption, computeZomaAchievements } from '../../../web/zoma-card.js';
import { WEBSITE_PUBLIC_URL } from '../../../web/build-config.js';

const L = (n) => n.toLocaleString();
const tags = (a) => a.perspectives.map((p) => p.tag);

test('the four cases: angles, cards and plaque', () => {
  const rows = [
    // [inputs, angle ids, first emphasis, card values, plaque]
    [{}, ['idle'], '开始办公或写码即可实时换算成果', ['待触发', '待触发', '待触发'], '🐾 桌宠已就位 · 100% 纯本地隐私统计'],
    [{ streakDays: 3 }, ['idle'], '开始办公或写码即可实时换算成果', ['待触发', '待触发', '第 3 天'], '🐾 陪伴第 3 天 · 100% 纯本地隐私统计'],
    [{ clicks: 40, focusMins: 90 }, ['office-companion'], '专注 1.5h', ['40 次', '1.5h', '摸头 0'], '🐾 鼠标 40 次 · 专注 1.5h'],
    [{ clicks: 7 }, ['office-companion'], '鼠标点击 7 次', ['7 次', '<1m', '摸头 0'], '🐾 鼠标 7 次'],
    [{ keys: 250 }, ['hand-code'], '7 行代码', ['≈ 100 字', '≈ 3m', '摸头 0'], '⌨️ 手敲 250 键 ≈ 100 字 · 巅峰 0 KPM'],
    [
      { keys: 7000, peakKpm: 150, focusMins: 20, clicks: 120, streakDays: 2, pets: 4 },
      ['hand-story', 'hand-code', 'hand-speed', 'office-focus'],
      '1.1 篇短篇小说',
      ['≈ 2.8千字', '20m', '第 2 天'],
      `🐾 陪伴第 2 天 · 手敲 ${L(7000)} 键 ≈ ${L(2800)} 字`,
    ],
    [{ keys: 2000, clicks: 3 }, ['hand-essay', 'hand-code'], '0.8 篇千字长文', ['≈ 800 字', '≈ 21m', '3 次'], `⌨️ 手敲 ${L(2000)} 键 · 鼠标 3 次`],
  ];
  for (const [inputs, ids, emphasis, values, plaque] of rows) {
    const a = computeZomaAchievements(inputs);
    const name = JSON.stringify(inputs);
    assert.deepEqual(a.perspectives.map((p) => p.id), ids, name);
    assert.equal(a.perspectives[0].emphasis, emphasis, name);
    assert.deepEqual(a.cards.map((c) => c.value), values, name);
    assert.deepEqual(a.cards.map((c) => [c.icon, c.tone]), [['code', 'sky'], ['clock', 'amber'], ['bolt', 'emerald']], name);
    assert.equal(a.stagePlaque, plaque, name);
  }
  const idle = computeZomaAchievements({});
  assert.deepEqual([idle.activeIndex, idle.badge, idle.hasWork, idle.hasAi], [0, '佛系陪伴中 🐾', false, false]);
  const hand = computeZomaAchievements({ keys: 250 });
  assert.equal(hand.cards[1].label, '专注击键时长');
  assert.equal(hand.perspectives[0].tag, '手打产出');
  const twoAngles = computeZomaAchievements({ keys: 7000 });
  assert.equal(twoAngles.perspectives[1].suffix, '（≈ 6.2 屏）');
});

test('token days: the scale angle, the three-body ruler and the saved time', () => {
  const a = computeZomaAchievements({ totalTokens: 600000, outputTokens: 200000 });
  assert.equal(a.books, 1.2);
  assert.equal(a.perspectives[0].emphasis, '1.2 本《三体》');
  assert.ok(!a.perspectives.some((p) => p.id === 'threebody'), 'the scale angle already names it');
  assert.ok(Math.abs(a.savedHours - 16.6667) < 0.001);
  assert.equal(a.savedWorkdays, 2.1);
  assert.equal(a.perspectives.find((p) => p.id === 'time').emphasis, '约 2.1 个工作日');

  const b = computeZomaAchievements({ totalTokens: 3000000 });
  assert.equal(b.perspectives[0].emphasis, '2 套《哈利·波特》');
  assert.equal(b.perspectives.at(-1).emphasis, '6 本《三体》全书');
  assert.equal(b.perspectives.at(-1).id, 'threebody');

  const rows = [
    // [tokens, output, scale tag, scale emphasis]
    [40_000_000, 0, '史诗吞吐', '16 部《资治通鉴》'], // 1.3 Britannica sets are not enough
    [20_000_000, 0, '史诗吞吐', '8 部《资治通鉴》'],
    [50_000_000, 0, '巨量吞吐', '1.7 套《大英百科》'],
    [200_000, 0, '阅读换算', '8 本《小王子》'],
    [20_000, 0, '阅读换算', '3 篇万字长文'],
    [5_000, 1_000, '字数产出', '≈ 56 行代码'],
  ];
  for (const [tokens, output, tag, emphasis] of rows) {
    const s = computeZomaAchievements({ totalTokens: tokens, outputTokens: output }).perspectives[0];
    assert.deepEqual([s.tag, s.emphasis], [tag, emphasis], String(tokens));
  }
});

test('prices, cache share, leverage and the cards of a token day', () => {
  const a = computeZomaAchievements({ totalTokens: 1000, outputTokens: 300, cacheTokens: 500 });
  assert.ok(Math.abs(a.apiUsd - (200 * 3 + 500 * 0.3 + 300 * 15) / 1e6) < 1e-12, 'input tokens from the total');
  assert.equal(computeZomaAchievements({ totalTokens: 5000, cacheTokens: 5000 }).cacheHitPct, 99);
  const c = computeZomaAchievements({ keys: 1000, totalTokens: 2_000_000, outputTokens: 400_000, cacheTokens: 1_200_000, aiTurns: 9 });
  assert.equal(c.leverage, 800);
  assert.equal(c.stagePlaque, '⚡ 人机杠杆 ×800 · 手打 1 字撬动 AI 写 800 字');
  assert.equal(c.cards[0].posterSub, '手 400 字 + AI 32.0万字 · ≈ 22.2K 行');
  assert.equal(c.cards[2].value, '≈ $7.56');
  assert.equal(c.cards[2].sub, '≈ ¥54 · 4 杯咖啡');
  assert.deepEqual(tags(c), ['知识吞吐', '字数明细', '工程量级', '省时自由', '算力回本', '人机杠杆']);
  assert.equal(c.perspectives[0].emphasis, '4 本《三体》', 'so no three-body ruler at the end');
});

test('the active angle cycles with any integer', () => {
  const inputs = { totalTokens: 600000, outputTokens: 200000 };
  const n = computeZomaAchievements(inputs).perspectives.length;
  assert.equal(n, 5);
  const rows = [
    [0, 0],
    [-1, 4],
    [12, 2],
    [7.9, 2],
    ['x', 0],
  ];
  for (const [index, want] of rows) {
    const a = computeZomaAchievements({ ...inputs, perspectiveIndex: index });
    assert.equal(a.activeIndex, want, String(index));
    assert.equal(a.headlineFull, a.primary.prefix + a.primary.emphasis + a.primary.suffix);
    assert.equal(a.compactLine, a.primary.compact);
  }
});

test('share captions', () => {
  const rows = [
    [{ stats: null, aiUsage: null }, ['今天由 3D 桌面键鼠宠陪我一起专注办公与写码 🐾', `纯本地统计敲键手速与 AI 算力战报：${WEBSITE_PUBLIC_URL}`]],
    [
      { stats: { clicks: 1200, focusMins: 30, streakDays: 3 } },
      ['今日桌面专注战报 🐾【稳步推进中 ☕】', `今天有桌宠温柔陪伴：专注 30m · 鼠标点击 ${L(1200)} 次 · 已陪伴第 3 天！`],
    ],
    [
      { stats: { keys: 250, peakKpm: 40 } },
      ['今日桌面专注战报 🐾【稳步推进中 ☕】', '亲手敲击 250 键（约 100 字，峰值 40 KPM），手打约 100 字 · 折合约 7 行代码！'],
    ],
    [
      { stats: { keys: 250, aiTotal: 1 }, aiUsage: { total_tokens: 600000, output_tokens: 200000, total_turns: 0 } },
      [
        '今日 Zoma Coding 战报 🐾【人机合一中 ✨】',
        '手敲 250 键（约 100 字）撬动 600.0K Token（共写 16.0万字 · ≈ 1.2 本《三体》），换来 共写约 16.0万字 · 约 11.1K 行产出 · 估省手写 16.7h · 等效算力 $4.20！',
      ],
    ],
  ];
  for (const [args, lines] of rows) {
    const text = buildShareCaption(args);
    const got = text.split('\n');
    if (lines.length === 2 && !args.stats) {
      assert.deepEqual(got, lines);
      continue;
    }
    assert.deepEqual(got.slice(0, 2), lines, JSON.stringify(args));
    assert.equal(got.length, 3);
    assert.equal(got[2], `开源 3D 桌面键鼠宠 Nimbalo：${WEBSITE_PUBLIC_URL}`);
  }
  // turns: the larger of the usage's and the stats' rounds decide the title
  const t = buildShareCaption({ stats: { aiTotal: 3 }, aiUsage: { total_tokens: 10, total_turns: 1 } });
  assert.match(t, /【人机合一中 ✨】/);
});
