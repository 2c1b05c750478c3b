// The day's statistics and the report card: the day record in local storage and its tracker, the
// small number formats, the day's title, the conversions of keys and tokens into things a person
// can picture and the share caption. The poster that draws them is zoma-poster.js.
// Only counts are stored, never which keys were pressed.
import { WEBSITE_PUBLIC_URL } from './build-config.js';

export const STATS_PREFIX = 'nimbalo.stats.';
export const STREAK_KEY = 'nimbalo.streak.v1';
export const DAYS_KEPT = 7;
export const SAVE_DELAY_MS = 900;
export const PEAK_WINDOW_MS = 60000;
export const FOCUS_STEP_LIMIT_MS = 300000;
export const AI_DEDUPE_MS = 25000;
export const NO_TOOL_YET = '待触发';

// ---- numbers ----------------------------------------------------------------------------------

const toNum = (v) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const nonNeg = (v) => Math.max(0, toNum(v));
// Nearest whole number, halves upward (a tiny nudge keeps 2.675 * 100 from landing at 267.4999…).
const roundHalfUp = (x) => Math.floor(x + 0.5 + 1e-9 * Math.max(1, Math.abs(x)));
// Fixed-point text with d digits, rounded halves upward.
export function fixed(x, d) {
  const p = 10 ** d;
  return (roundHalfUp(x * p) / p).toFixed(d);
}
// A value rounded to one decimal place, kept as a number (1.2 prints 1.2, 2.0 prints 2).
const oneDecimal = (x) => roundHalfUp(x * 10) / 10;
export const grouped = (n) => roundHalfUp(toNum(n)).toLocaleString();

// Scaled text for the first unit whose rounded value stays below 1000 (so 999,950 prints 1.00M,
// never 1000.0K).
function scaled(n, units) {
  for (let i = 0; i < units.length; i++) {
    const [div, digits, suffix] = units[i];
    const text = fixed(n / div, digits);
    if (Number(text) < 1000 || i === units.length - 1) return text + suffix;
  }
  return String(n);
}

export function formatTokens(v) {
  const n = toNum(v);
  if (n >= 1e9) return scaled(n, [[1e9, 2, 'B']]);
  if (n >= 1e6) return scaled(n, [[1e6, 2, 'M'], [1e9, 2, 'B']]);
  if (n >= 10000) return scaled(n, [[1000, 1, 'K'], [1e6, 2, 'M'], [1e9, 2, 'B']]);
  if (n >= 1000) return scaled(n, [[1000, 2, 'K']]);
  return String(n);
}

export function estimateTypedChars(keys) {
  const k = toNum(keys);
  return k <= 0 ? 0 : Math.max(1, roundHalfUp(k / 2.5));
}

export function estimateAiOutputChars(tokens) {
  const t = toNum(tokens);
  return t <= 0 ? 0 : Math.max(1, roundHalfUp(t * 0.8));
}

export function formatChineseWords(v, { compact = false } = {}) {
  const n = Math.max(0, roundHalfUp(toNum(v)));
  if (n === 0) return '0 字';
  if (n >= 100000) return `${fixed(n / 10000, 1)}万字`;
  if (n >= 10000) return `${fixed(n / 10000, compact ? 1 : 2)}万字`;
  if (compact && n >= 1000) {
    // 9,960 would print "10.0千字": it reads as 1.0万字 instead
    const k = fixed(n / 1000, 1);
    return Number(k) < 10 ? `${k}千字` : `${fixed(n / 10000, 1)}万字`;
  }
  return `${n.toLocaleString()} 字`;
}

export function formatCompactCount(v) {
  const n = Math.max(0, roundHalfUp(toNum(v)));
  return n >= 10000 ? `${fixed(n / 1000, 1)}K` : n.toLocaleString();
}

export function formatUsd(v) {
  const n = toNum(v);
  if (n >= 100) return `$${roundHalfUp(n)}`;
  if (n >= 10) return `$${fixed(n, 1)}`;
  if (n >= 0.1) return `$${fixed(n, 2)}`;
  if (n > 0) return `$${fixed(n, 3)}`;
  return '$0';
}

export function formatHours(h) {
  const x = toNum(h);
  return x >= 1 ? `${fixed(x, 1)}h` : `${Math.max(1, roundHalfUp(x * 60))}m`;
}

export function formatFocusMinutes(v) {
  const m = Math.max(0, roundHalfUp(toNum(v)));
  if (m < 60) return `${m}m`;
  return m % 60 === 0 ? `${m / 60}h` : `${fixed(m / 60, 1)}h`;
}

// ---- dates ------------------------------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, '0');

export function todayKey(date = new Date()) {
  const d = date instanceof Date ? date : new Date(date);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function parseDateKey(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(typeof text === 'string' ? text : '');
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
}

export function diffDateDays(from, to) {
  const a = parseDateKey(from);
  const b = parseDateKey(to);
  if (a === null || b === null) return NaN;
  return Math.round((b - a) / 86400000);
}

function previousDateKey(key) {
  const t = parseDateKey(key);
  const d = new Date(t);
  d.setDate(d.getDate() - 1);
  return todayKey(d);
}

// ---- the day's title --------------------------------------------------------------------------

export function computeBadge(input = {}) {
  const keys = toNum(input.keys);
  const clicks = toNum(input.clicks);
  const peak = toNum(input.peakKpm);
  const strikes = toNum(input.strikes);
  const focus = toNum(input.focusMins);
  const ai = toNum(input.aiTotal);
  const tokens = toNum(input.totalTokens);
  const struck = strikes >= 3 || peak >= 260;
  if (tokens > 0 || ai > 0) {
    if (tokens >= 50_000_000) return 'Token 焚烧炉 🔥';
    if (tokens >= 10_000_000) return '赛博包工头 👑';
    if (struck) return '把宠敲罢工了 💢';
    if (tokens >= 1_000_000 || keys >= 5000) return 'Zoma 架构师 ⚡';
    if (tokens >= 100_000 || keys >= 1000 || ai >= 2) return '人机合一中 ✨';
    if (keys >= 100 || ai >= 1) return '热身写码中 ☕';
    return '佛系陪伴中 🐾';
  }
  if (struck) return '把宠敲罢工了 💢';
  if (peak >= 160) return '手速小马达 ⚡';
  if (keys >= 5000 || focus >= 180) return '高能输出达人 🌟';
  if (keys >= 1000 || focus >= 50) return '专注码字中 ✨';
  if (keys >= 100 || clicks >= 200) return '稳步推进中 ☕';
  return '佛系陪伴中 🐾';
}

// ---- the tracker ------------------------------------------------------------------------------

function defaultStorage() {
  try {
    return globalThis.localStorage || null;
  } catch {
    return null;
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const count = (v) => Math.max(0, Math.floor(toNum(v)));

function emptyDay(date, t) {
  return {
    date,
    keys: 0,
    clicks: 0,
    peakKpm: 0,
    pets: 0,
    strikes: 0,
    focusMs: 0,
    focusMins: 0,
    streakDays: 1,
    milestones: [],
    aiRounds: {},
    firstAt: t,
    lastAt: t,
  };
}

export function createStatsTracker({ storage = defaultStorage(), now = () => Date.now() } = {}) {
  const store = storage || null;
  let day = '';
  let rec = null;
  let keyTimes = [];
  let keyHead = 0; // index of the oldest time still inside the window
  const lastAiAt = new Map();
  let saveTimer = 0;

  const read = (key) => {
    if (!store) return null;
    try {
      const raw = store.getItem(key);
      return raw == null ? null : JSON.parse(raw);
    } catch {
      return null;
    }
  };
  const write = (key, value) => {
    if (!store) return;
    try {
      store.setItem(key, JSON.stringify(value));
    } catch {
      /* full or missing storage: the counts go on in memory */
    }
  };
  const storedKeys = () => {
    const out = [];
    if (!store) return out;
    try {
      const n = store.length;
      for (let i = 0; i < n; i++) {
        const k = store.key(i);
        if (typeof k === 'string' && k.startsWith(STATS_PREFIX)) out.push(k);
      }
    } catch {
      /* unreadable storage lists nothing */
    }
    return out;
  };

  function computeStreak(date, stored) {
    let days = 1;
    const s = read(STREAK_KEY);
    if (isObject(s) && typeof s.lastDate === 'string' && toNum(s.days) >= 1) {
      const prev = Math.max(1, Math.floor(toNum(s.days)));
      const diff = diffDateDays(s.lastDate, date);
      if (diff === 0) days = prev;
      else if (diff === 1) days = prev + 1;
      else if (diff > 1) days = 1;
      else days = prev;
    } else {
      const have = new Set(
        storedKeys()
          .map((k) => k.slice(STATS_PREFIX.length))
          .filter((d) => parseDateKey(d) !== null),
      );
      let d = date;
      for (let i = 0; i < 7; i++) {
        d = previousDateKey(d);
        if (!have.has(d)) break;
        days++;
      }
    }
    if (stored && Math.floor(toNum(stored.streakDays)) > days) days = Math.floor(toNum(stored.streakDays));
    write(STREAK_KEY, { lastDate: date, days });
    return days;
  }

  function prune() {
    const keys = storedKeys().sort();
    const current = STATS_PREFIX + day;
    while (keys.length > DAYS_KEPT) {
      const oldest = keys.shift();
      if (oldest === current) continue;
      try {
        store.removeItem(oldest);
      } catch {
        /* ignored */
      }
    }
  }

  function loadDay(date) {
    const t = now();
    day = date;
    const raw = read(STATS_PREFIX + date);
    const stored = isObject(raw) ? raw : null;
    const streak = computeStreak(date, stored);
    if (stored) {
      const r = { ...emptyDay(date, t), ...stored };
      r.date = date;
      for (const f of ['keys', 'clicks', 'peakKpm', 'pets', 'strikes']) r[f] = count(stored[f]);
      r.focusMs = Math.max(nonNeg(stored.focusMs), nonNeg(stored.focusMins) * 60000);
      r.focusMins = Math.floor(r.focusMs / 60000);
      r.streakDays = streak;
      const seen = new Set();
      r.milestones = (Array.isArray(stored.milestones) ? stored.milestones : []).filter((m) => {
        if (typeof m !== 'string' || !m.trim() || seen.has(m)) return false;
        seen.add(m);
        return true;
      });
      r.aiRounds = isObject(stored.aiRounds) ? { ...stored.aiRounds } : {};
      rec = r;
    } else {
      rec = emptyDay(date, t);
      rec.streakDays = streak;
      prune();
    }
  }

  function writeNow() {
    if (saveTimer) {
      clearTimeout(saveTimer);
      saveTimer = 0;
    }
    write(STATS_PREFIX + day, rec);
  }

  function scheduleSave() {
    if (saveTimer || !store) return;
    saveTimer = setTimeout(() => {
      saveTimer = 0;
      write(STATS_PREFIX + day, rec);
    }, SAVE_DELAY_MS);
  }

  function ensureToday() {
    const key = todayKey(new Date(now()));
    if (key === day) return;
    if (rec) writeNow();
    keyTimes = [];
    keyHead = 0;
    loadDay(key);
  }

  function trimKeys(t) {
    while (keyHead < keyTimes.length && keyTimes[keyHead] < t - PEAK_WINDOW_MS) keyHead++;
    if (keyHead > 1024 && keyHead * 2 > keyTimes.length) {
      keyTimes = keyTimes.slice(keyHead);
      keyHead = 0;
    }
  }
  const liveKeys = () => keyTimes.length - keyHead;

  ensureToday();

  return {
    recordKey() {
      ensureToday();
      const t = now();
      keyTimes.push(t);
      trimKeys(t);
      rec.keys += 1;
      let peakRefreshed = false;
      if (liveKeys() > rec.peakKpm) {
        rec.peakKpm = liveKeys();
        peakRefreshed = true;
      }
      rec.lastAt = t;
      scheduleSave();
      return { keys: rec.keys, peakKpm: rec.peakKpm, peakRefreshed };
    },
    recordClick() {
      ensureToday();
      rec.clicks += 1;
      rec.lastAt = now();
      scheduleSave();
      return rec.clicks;
    },
    recordFocusMs(delta) {
      ensureToday();
      const d = Math.min(FOCUS_STEP_LIMIT_MS, nonNeg(delta));
      if (d === 0) return rec.focusMins;
      rec.focusMs += d;
      rec.focusMins = Math.floor(rec.focusMs / 60000);
      rec.lastAt = now();
      scheduleSave();
      return rec.focusMins;
    },
    recordMilestone(id) {
      ensureToday();
      const m = typeof id === 'string' ? id.trim() : id == null ? '' : String(id).trim();
      if (!m || rec.milestones.includes(m)) return false;
      rec.milestones.push(m);
      writeNow();
      return true;
    },
    hasMilestone(id) {
      ensureToday();
      const m = typeof id === 'string' ? id.trim() : id == null ? '' : String(id).trim();
      return !!m && rec.milestones.includes(m);
    },
    recordPet() {
      ensureToday();
      rec.pets += 1;
      rec.lastAt = now();
      scheduleSave();
    },
    recordStrike() {
      ensureToday();
      rec.strikes += 1;
      rec.lastAt = now();
      scheduleSave();
    },
    recordAiDone(toolName = 'AI') {
      ensureToday();
      const t = now();
      const key = (typeof toolName === 'string' ? toolName.trim() : '') || 'AI';
      const last = lastAiAt.get(key);
      if (last !== undefined && t - last < AI_DEDUPE_MS) return;
      lastAiAt.set(key, t);
      rec.aiRounds[key] = count(rec.aiRounds[key]) + 1;
      rec.lastAt = t;
      writeNow();
    },
    getSnapshot() {
      ensureToday();
      trimKeys(now());
      const rounds = Object.entries(rec.aiRounds)
        .map(([name, n]) => [name, count(n)])
        .sort((a, b) => b[1] - a[1]);
      const aiTotal = rounds.reduce((s, [, n]) => s + n, 0);
      const snap = {
        date: rec.date,
        keys: rec.keys,
        clicks: rec.clicks,
        liveKpm: liveKeys(),
        peakKpm: rec.peakKpm,
        pets: rec.pets,
        strikes: rec.strikes,
        focusMins: rec.focusMins,
        streakDays: rec.streakDays || 1,
        milestones: [...rec.milestones],
        aiTotal,
        topAi: rounds.length && rounds[0][1] > 0 ? rounds[0][0] : NO_TOOL_YET,
        aiRounds: Object.fromEntries(rounds),
      };
      snap.badge = computeBadge(snap);
      return snap;
    },
    flush() {
      if (rec) writeNow();
    },
  };
}


// ---- achievements -----------------------------------------------------------------------------

const W = (n) => formatChineseWords(n);
const Wc = (n) => formatChineseWords(n, { compact: true });
const C = formatCompactCount;
const persp = (id, tag, prefix, emphasis, suffix, compact) => ({ id, tag, prefix, emphasis, suffix, compact });
const card = (icon, label, shortLabel, value, sub, tone, extra = {}) => ({ icon, label, shortLabel, value, sub, ...extra, tone });

export function computeZomaAchievements(inputs = {}) {
  const i = inputs || {};
  const keys = nonNeg(i.keys);
  const clicks = Math.floor(nonNeg(i.clicks));
  const peak = nonNeg(i.peakKpm);
  const pets = nonNeg(i.pets);
  const strikes = nonNeg(i.strikes);
  const focus = Math.floor(nonNeg(i.focusMins));
  const streak = Math.floor(nonNeg(i.streakDays));
  const turns = nonNeg(i.aiTurns);
  const tokens = nonNeg(i.totalTokens);
  const output = nonNeg(i.outputTokens);
  const cache = nonNeg(i.cacheTokens);
  const input = nonNeg(i.inputTokens) > 0 ? nonNeg(i.inputTokens) : Math.max(0, tokens - output - cache);

  const hand = estimateTypedChars(keys);
  const ai = estimateAiOutputChars(output);
  const total = hand + ai;
  const aiLines = roundHalfUp(output / 18);
  const handLines = roundHalfUp(keys / 38);
  const lines = aiLines + handLines;
  const savedHours = output > 0 ? output / 12000 : 0;
  const savedWorkdays = savedHours >= 4 ? oneDecimal(savedHours / 8) : 0;
  const focusMinutes = focus > 0 ? focus : keys > 0 ? Math.max(1, roundHalfUp(keys / 95)) : 0;
  const per = (div, min) => (tokens >= min ? oneDecimal(tokens / div) : 0);
  const books = per(500000, 500000);
  const potter = per(1500000, 1500000);
  const tongjian = per(2500000, 2500000);
  const britannica = per(30000000, 30000000);
  const prince = tokens >= 80000 && tokens < 500000 ? oneDecimal(tokens / 25000) : 0;
  const articles = tokens >= 8000 && tokens < 80000 ? Math.max(1, roundHalfUp(tokens / 8000)) : 0;
  const kernels = per(5000000, 5000000);
  const projects = lines >= 600 ? oneDecimal(lines / 1200) : 0;
  const apiUsd = (input * 3 + cache * 0.3 + output * 15) / 1e6;
  const apiCny = roundHalfUp(apiUsd * 7.2);
  const coffees = apiCny >= 12 ? Math.max(1, roundHalfUp(apiCny / 15)) : 0;
  const cacheSavedUsd = (cache * 2.7) / 1e6;
  const cacheHitPct = tokens > 0 ? Math.min(99, roundHalfUp((cache / tokens) * 100)) : 0;
  const leverage = ai > 0 && hand > 0 ? Math.max(1, roundHalfUp(ai / hand)) : 0;
  const hasAi = tokens > 0;
  const hasWork = hasAi || keys > 0 || clicks > 0 || focus > 0;
  const badge = computeBadge({ keys, clicks, peakKpm: peak, strikes, focusMins: focus, aiTotal: turns, totalTokens: tokens });

  const perspectives = [];
  let cards;
  let stagePlaque;
  const linesText = C(Math.max(1, lines));
  const handLinesText = C(Math.max(1, handLines));
  const both = keys > 0 && ai > 0;

  if (tokens > 0) {
    const lead = total > 0 ? `共写 ${Wc(total)} · ≈ ` : '吞吐相当于 ';
    const shortLead = total > 0 ? `共写 ${Wc(total)} · ` : '';
    const wordsCompact = `共写 ${Wc(total)} · ≈ ${linesText} 行`;
    let scale;
    if (britannica >= 1.5) scale = persp('scale', '巨量吞吐', lead, `${britannica} 套《大英百科》`, '', `${shortLead}≈ ${britannica} 套百科`);
    else if (tongjian >= 6) scale = persp('scale', '史诗吞吐', lead, `${tongjian} 部《资治通鉴》`, '', `${shortLead}≈ ${tongjian} 部通鉴`);
    else if (potter >= 2) scale = persp('scale', '知识吞吐', lead, `${potter} 套《哈利·波特》`, '', `${shortLead}≈ ${potter} 套哈利波特`);
    else if (books > 0) scale = persp('scale', '知识吞吐', lead, `${books} 本《三体》`, '', `${shortLead}≈ ${books} 本《三体》`);
    else if (prince > 0) scale = persp('scale', '阅读换算', lead, `${prince} 本《小王子》`, '', `${shortLead}≈ ${prince} 本《小王子》`);
    else if (articles > 0) scale = persp('scale', '阅读换算', lead, `${articles} 篇万字长文`, '', `${shortLead}≈ ${articles} 篇万字长文`);
    else {
      const prefix = both ? `手打 ${Wc(hand)} + AI 写 ${Wc(ai)} · ` : `今日共产出约 ${Wc(total)} · `;
      scale = persp('scale', '字数产出', prefix, `≈ ${linesText} 行代码`, '', wordsCompact);
    }
    perspectives.push(scale);
    if (total > 0 && scale.tag !== '字数产出') {
      const prefix = both ? `手打 ${Wc(hand)} + AI ${Wc(ai)} · ` : `AI 输出约 ${Wc(ai)} · `;
      perspectives.push(persp('words', '字数明细', prefix, `约 ${linesText} 行代码`, '', wordsCompact));
    }
    if (kernels >= 1) perspectives.push(persp('eng', '工程量级', '上下文吞吐相当于 ', `${kernels} 个早期 Linux 内核`, '', `≈ ${kernels} 个 Linux 内核`));
    else if (projects >= 0.5) perspectives.push(persp('eng', '工程量级', `共写 ${Wc(total)} · 相当于 `, `${projects} 个独立小项目`, '', `≈ ${projects} 个独立小项目`));
    if (savedWorkdays >= 0.8) perspectives.push(persp('time', '省时自由', 'AI 帮你省下纯手写 ', `约 ${savedWorkdays} 个工作日`, '', `省手写 ≈ ${savedWorkdays} 工作日`));
    else if (savedHours > 0) perspectives.push(persp('time', '省时自由', 'AI 帮你省下纯手写 ', `约 ${formatHours(savedHours)}`, '', `省手写 ≈ ${formatHours(savedHours)}`));
    if (coffees >= 1) perspectives.push(persp('roi', '算力回本', `今日算力约 ¥${apiCny} · 相当于 `, `${coffees} 杯日常咖啡`, '', `算力 ≈ ${coffees} 杯咖啡`));
    else if (cacheSavedUsd >= 0.5) perspectives.push(persp('roi', '缓存省流', `缓存命中 ${cacheHitPct}% · 帮你省下 `, `约 ${formatUsd(cacheSavedUsd)} 算力`, '', `缓存省 ${formatUsd(cacheSavedUsd)}`));
    if (leverage >= 2) perspectives.push(persp('leverage', '人机杠杆', '手打 1 字平均撬动 ', `AI 写 ${grouped(leverage)} 字`, '', `1 字撬动 AI ${grouped(leverage)} 字`));
    if (books >= 1 && !perspectives.some((p) => p.emphasis.includes('《三体》')))
      perspectives.push(persp('threebody', '经典标尺', lead, `${books} 本《三体》全书`, '', `${shortLead}≈ ${books} 本《三体》`));

    const sub1 = lines > 0 ? `约 ${C(lines)} 行代码` : keys > 0 ? `手打 ${Wc(hand)}` : '纯 AI 协同生成';
    cards = [
      card('code', '人机实际产出', '人机产出', total > 0 ? `≈ ${Wc(total)}` : lines > 0 ? `≈ ${C(lines)} 行` : `≈ ${formatTokens(output)}`, sub1, 'sky', {
        posterSub: both ? `手 ${Wc(hand)} + AI ${Wc(ai)} · ≈ ${linesText} 行` : sub1,
        tooltip: both
          ? `手打约 ${W(hand)}（${grouped(keys)} 键）+ AI 输出约 ${W(ai)}，共约 ${W(total)}（折合 ≈ ${linesText} 行代码/文档）`
          : `今日估算产出约 ${W(total)}（折合 ≈ ${linesText} 行代码/文档）`,
      }),
      card(
        'clock',
        '估省手写耗时',
        '估省手写',
        savedHours > 0 ? `≈ ${formatHours(savedHours)}` : `${focusMinutes}m`,
        savedWorkdays >= 0.8 ? `相当于 ${savedWorkdays} 工作日` : '估省纯手写时间',
        'amber',
      ),
      card(
        'bolt',
        '等效算力价值',
        '等效算力',
        `≈ ${formatUsd(apiUsd)}`,
        coffees >= 1
          ? `≈ ¥${apiCny} · ${coffees} 杯咖啡`
          : cacheSavedUsd >= 1
            ? `缓存省流 ${formatUsd(cacheSavedUsd)}`
            : `缓存复用 ${cacheHitPct}%`,
        'emerald',
      ),
    ];
    stagePlaque =
      leverage >= 2
        ? `⚡ 人机杠杆 ×${grouped(leverage)} · 手打 1 字撬动 AI 写 ${grouped(leverage)} 字`
        : cacheHitPct >= 40
          ? `💎 缓存命中 ${cacheHitPct}% · 省流约 ${formatUsd(cacheSavedUsd)}`
          : `✨ 共写约 ${Wc(total)} · ${turns} 轮协同`;
  } else if (keys > 0) {
    const pages = fixed(Math.max(hand / 450, 0.1), 1);
    const essays = oneDecimal(hand / 1000);
    const stories = oneDecimal(hand / 2500);
    const codePrefix = `手打约 ${W(hand)} · 折合约 `;
    const codeCompact = `手打 ${Wc(hand)} · ≈ ${handLinesText} 行`;
    if (stories >= 1)
      perspectives.push(persp('hand-story', '手打字量', `手打约 ${W(hand)} · 相当于 `, `${stories} 篇短篇小说`, '', `手打 ${Wc(hand)} · ≈ ${stories} 篇小说`));
    else if (essays >= 0.8)
      perspectives.push(persp('hand-essay', '手打字量', `手打约 ${W(hand)} · 相当于 `, `${essays} 篇千字长文`, '', `手打 ${Wc(hand)} · ≈ ${essays} 篇千字文`));
    else perspectives.push(persp('hand-code', '手打产出', codePrefix, `${handLinesText} 行代码`, '', codeCompact));
    if (!perspectives.some((p) => p.id === 'hand-code'))
      perspectives.push(persp('hand-code', '代码行数', codePrefix, `${handLinesText} 行代码`, `（≈ ${pages} 屏）`, codeCompact));
    if (peak >= 60)
      perspectives.push(
        persp('hand-speed', '手速爆发', '今日爆发巅峰手速 ', `${peak} KPM`, ` · 专注约 ${formatFocusMinutes(focusMinutes)}`, `巅峰 ${peak} KPM · ${Wc(hand)}`),
      );
    if (focus >= 15 || clicks >= 100)
      perspectives.push(
        persp(
          'office-focus',
          '专注节奏',
          streak >= 2 ? `陪伴第 ${streak} 天 · ` : '今日办公节奏 · ',
          focus >= 15 ? `专注 ${formatFocusMinutes(focus)}` : `鼠标点击 ${C(clicks)} 次`,
          focus >= 15 && clicks > 0 ? ` · 点击 ${C(clicks)} 次` : '',
          focus >= 15 ? `专注 ${formatFocusMinutes(focus)} · ${Wc(hand)}` : `点击 ${C(clicks)} · ${Wc(hand)}`,
        ),
      );
    const clockCard =
      focus > 0
        ? card('clock', '今日专注时长', '专注时长', formatFocusMinutes(focus), '', 'amber')
        : card('clock', '专注击键时长', '专注击键', `≈ ${focusMinutes}m`, '', 'amber');
    clockCard.sub = clicks > 0 ? `点击 ${C(clicks)} · ${peak} KPM` : `峰值手速 ${peak} KPM`;
    let bolt;
    if (streak >= 2)
      bolt = card(
        'bolt',
        '桌宠陪伴连签',
        '陪伴天数',
        `第 ${streak} 天`,
        clicks > 0 ? `点击 ${C(clicks)} · 摸头 ${pets}` : strikes > 0 ? `摸头 ${pets} · 罢工 ${strikes}` : `今日摸头 ${pets} 次 · 情绪稳定`,
        'emerald',
      );
    else if (clicks > 0)
      bolt = card('bolt', '鼠标互动点击', '鼠标点击', `${C(clicks)} 次`, strikes > 0 ? `摸头 ${pets} · 罢工 ${strikes}` : `摸头 ${pets} 次 · 情绪稳定`, 'emerald');
    else bolt = card('bolt', '桌宠互动陪伴', '桌宠互动', `摸头 ${pets}`, strikes > 0 ? `敲罢工 ${strikes} 次` : '情绪稳定 · 0 罢工', 'emerald');
    cards = [
      card('code', '手打估算字数', '手打字数', `≈ ${Wc(hand)}`, `约 ${handLinesText} 行代码`, 'sky', {
        posterSub: `按 2.5 键/字 · 约 ${handLinesText} 行`,
        tooltip: `手敲 ${grouped(keys)} 键，按中英/代码混合约 2.5 键/字估算 ≈ ${W(hand)}（折合约 ${handLinesText} 行 / ${pages} 屏）`,
      }),
      clockCard,
      bolt,
    ];
    stagePlaque =
      streak >= 2
        ? `🐾 陪伴第 ${streak} 天 · 手敲 ${grouped(keys)} 键 ≈ ${W(hand)}`
        : clicks > 0
          ? `⌨️ 手敲 ${grouped(keys)} 键 · 鼠标 ${C(clicks)} 次`
          : `⌨️ 手敲 ${grouped(keys)} 键 ≈ ${W(hand)} · 巅峰 ${peak} KPM`;
  } else if (clicks > 0 || focus > 0) {
    const F = formatFocusMinutes(focus);
    perspectives.push(
      persp(
        'office-companion',
        '办公陪伴',
        streak >= 2 ? `陪伴第 ${streak} 天 · 今日` : '今日桌面专注 · ',
        focus > 0 ? `专注 ${F}` : `鼠标点击 ${C(clicks)} 次`,
        focus > 0 && clicks > 0 ? ` · 点击 ${C(clicks)} 次` : '',
        focus > 0 ? `专注 ${F}${clicks > 0 ? ` · 点击 ${C(clicks)}` : ''}` : `鼠标点击 ${C(clicks)} 次`,
      ),
    );
    cards = [
      card('code', '鼠标互动点击', '鼠标点击', `${C(clicks)} 次`, '纯本地键鼠记录', 'sky'),
      card('clock', '今日专注时长', '专注时长', focus > 0 ? F : '<1m', '连续活跃自动累计', 'amber'),
      streak >= 2
        ? card('bolt', '桌宠陪伴连签', '陪伴天数', `第 ${streak} 天`, `今日摸头 ${pets} 次`, 'emerald')
        : card('bolt', '桌宠互动陪伴', '桌宠互动', `摸头 ${pets}`, '温暖陪伴零打扰', 'emerald'),
    ];
    stagePlaque = `🐾 鼠标 ${C(clicks)} 次${focus > 0 ? ` · 专注 ${F}` : ''}${streak >= 2 ? ` · 陪伴第 ${streak} 天` : ''}`;
  } else {
    perspectives.push(
      persp(
        'idle',
        '今日收获',
        streak >= 2 ? `陪伴第 ${streak} 天 · ` : '刚开机进入状态 · ',
        '开始办公或写码即可实时换算成果',
        '',
        streak >= 2 ? `陪伴第 ${streak} 天 · 随时记录` : '敲键或对话实时换算成果',
      ),
    );
    cards = [
      card('code', '人机实际产出', '人机产出', '待触发', '敲键自动估字', 'sky'),
      card('clock', '今日专注时长', '专注时长', '待触发', '连续活跃累计', 'amber'),
      streak >= 2
        ? card('bolt', '桌宠陪伴连签', '陪伴天数', `第 ${streak} 天`, '纯本地零上传', 'emerald')
        : card('bolt', '等效算力价值', '等效算力', '待触发', '纯本地零上传', 'emerald'),
    ];
    stagePlaque = streak >= 2 ? `🐾 陪伴第 ${streak} 天 · 100% 纯本地隐私统计` : '🐾 桌宠已就位 · 100% 纯本地隐私统计';
  }

  const n = perspectives.length;
  const activeIndex = ((Math.floor(toNum(i.perspectiveIndex)) % n) + n) % n;
  const primary = perspectives[activeIndex];
  return {
    badge,
    hasAi,
    hasWork,
    clicks,
    focusMins: focus,
    focusMinutes,
    streakDays: streak,
    handChars: hand,
    aiOutputChars: ai,
    totalOutputChars: total,
    handWordsText: W(hand),
    handWordsCompact: Wc(hand),
    aiWordsText: W(ai),
    aiWordsCompact: Wc(ai),
    totalWordsText: W(total),
    totalWordsCompact: Wc(total),
    handLines,
    aiLines,
    totalLines: lines,
    savedHours,
    savedWorkdays,
    books,
    articles,
    apiUsd,
    apiCny,
    coffees,
    cacheSavedUsd,
    cacheHitPct,
    leverage,
    perspectives,
    activeIndex,
    primary,
    headlineFull: primary.prefix + primary.emphasis + primary.suffix,
    cards,
    compactLine: primary.compact,
    stagePlaque,
  };
}

// ---- share caption ----------------------------------------------------------------------------

// The day's figures as the achievements take them, from a day snapshot (or record) and the daily
// usage reply (or null).
export function achievementInputs(stats, aiUsage, perspectiveIndex) {
  const s = stats || {};
  const u = aiUsage || {};
  return {
    keys: s.keys,
    clicks: s.clicks,
    peakKpm: s.peakKpm,
    pets: s.pets,
    strikes: s.strikes,
    focusMins: s.focusMins,
    streakDays: s.streakDays,
    aiTurns: Math.max(nonNeg(u.total_turns), nonNeg(s.aiTotal)),
    totalTokens: u.total_tokens,
    inputTokens: u.input_tokens,
    outputTokens: u.output_tokens,
    cacheTokens: u.cache_tokens,
    perspectiveIndex,
  };
}

export function buildShareCaption({ stats = null, aiUsage = null, perspectiveIndex = 0 } = {}) {
  const inp = achievementInputs(stats, aiUsage, perspectiveIndex);
  const a = computeZomaAchievements(inp);
  const tokens = nonNeg(inp.totalTokens);
  const keys = nonNeg(inp.keys);
  const clicks = a.clicks;
  const focus = a.focusMins;
  const streak = a.streakDays;
  const peak = nonNeg(inp.peakKpm);
  const tail = `开源 3D 桌面键鼠宠 Nimbalo：${WEBSITE_PUBLIC_URL}`;
  if (tokens > 0) {
    const parts = [];
    if (a.totalOutputChars > 0) parts.push(`共写约 ${W(a.totalOutputChars)}`);
    parts.push(`约 ${C(Math.max(1, a.totalLines))} 行产出`);
    if (a.savedHours > 0) parts.push(`估省手写 ${formatHours(a.savedHours)}`);
    if (a.apiUsd >= 0.05) parts.push(`等效算力 ${formatUsd(a.apiUsd)}`);
    const hand = keys > 0 ? `手敲 ${grouped(keys)} 键（约 ${W(a.handChars)}）撬动` : '今日协同撬动';
    return [
      `今日 Zoma Coding 战报 🐾【${a.badge}】`,
      `${hand} ${formatTokens(tokens)} Token（${a.headlineFull}），换来 ${parts.join(' · ')}！`,
      tail,
    ].join('\n');
  }
  const extras = [];
  if (focus > 0) extras.push(`专注 ${formatFocusMinutes(focus)}`);
  if (clicks > 0) extras.push(`鼠标 ${grouped(clicks)} 次`);
  if (streak >= 2) extras.push(`陪伴第 ${streak} 天`);
  if (keys > 0) {
    const ex = extras.length ? `（${extras.join(' · ')}）` : '';
    return [
      `今日桌面专注战报 🐾【${a.badge}】`,
      `亲手敲击 ${grouped(keys)} 键（约 ${W(a.handChars)}，峰值 ${peak} KPM）${ex}，${a.headlineFull}！`,
      tail,
    ].join('\n');
  }
  if (clicks > 0 || focus > 0) {
    const parts = [];
    if (focus > 0) parts.push(`专注 ${formatFocusMinutes(focus)}`);
    if (clicks > 0) parts.push(`鼠标点击 ${grouped(clicks)} 次`);
    if (streak >= 2) parts.push(`已陪伴第 ${streak} 天`);
    return [`今日桌面专注战报 🐾【${a.badge}】`, `今天有桌宠温柔陪伴：${parts.join(' · ')}！`, tail].join('\n');
  }
  return ['今天由 3D 桌面键鼠宠陪我一起专注办公与写码 🐾', `纯本地统计敲键手速与 AI 算力战报：${WEBSITE_PUBLIC_URL}`].join('\n');
}
