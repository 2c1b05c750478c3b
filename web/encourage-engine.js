// Decides when the pet says something kind in its bubble: a cheer when an AI tool finishes,
// praise at key-count milestones and at a new typing-speed record, a break reminder after long
// focus, a daily greeting and a line when its head is stroked a few times. Pure logic: storage,
// clock and random source come from the caller, and the page shows what it returns.

export const ENCOURAGE_PREFS_KEY = 'nimbalo.encourage.prefs.v1';
export const ENCOURAGE_DAILY_KEY = 'nimbalo.encourage.daily.v1';
export const ENCOURAGE_MODES = Object.freeze(['gentle', 'ai_only', 'off']);

export const KEY_MILESTONES = Object.freeze([500, 1500, 3000, 6000, 10000]);
export const PEAK_KPM_MIN_THRESHOLD = 120;
export const TYPING_QUIET_MS = 2000;
export const DAILY_COOLDOWN_MS = 8 * 60 * 1000;
export const AI_CHEER_COOLDOWN_MS = 90 * 1000;
export const FOCUS_IDLE_RESET_MS = 5 * 60 * 1000;
export const BREAK_REMINDER_MINS = 50;
export const GREETING_UPTIME_MS = 10 * 1000;
export const PET_COMBO_MIN = 3;
export const PET_PRAISE_CHANCE = 0.45;
export const PET_BURST_DEBOUNCE_MS = 4000;

// The part of the idle gap that counts towards focus before the next activity confirms it.
const FOCUS_IDLE_GRACE_MS = 15000;
const MINUTE = 60 * 1000;

export const PERSONA_LINES = Object.freeze({
  capybara: {
    pet: ['别急，慢慢来，有我陪着稳得很 🍊', '头顶小橘子稳稳的，今天的你也稳得很 🍊', '摸摸头充个电，深呼吸继续从容推进 🍊'],
    streak: '{greeting}～陪伴第 {days} 天啦，别急慢慢来，有我陪着稳得很 🍊',
    firstDay: '{greeting}～有水豚噜噜陪着，今天一切都会稳稳的 🍊',
    tag: '🍊',
  },
  rilakkuma: {
    pet: ['辛苦啦～要不要偷偷放松 1 分钟 🍯', '慢慢来也没关系，你已经做得很好啦 🍯', '给你一点焦糖甜度，累了就靠一会儿 🍯'],
    streak: '{greeting}～陪伴第 {days} 天啦，今天也要松弛又顺利 🍯',
    firstDay: '{greeting}～辛苦啦，今天由轻松熊陪你松弛推进 🍯',
    tag: '🍯',
  },
  usagi: {
    pet: ['YAHA! 今天也超级厉害的！！', 'UNA! 能量满格，冲鸭冲鸭 ✨', 'YAHA! 摸头充能成功，今天一定超顺！！'],
    streak: 'YAHA! {greeting}～陪伴第 {days} 天啦，今天也超元气 ✨',
    firstDay: 'YAHA! {greeting}～今天也要超级顺利呀！！',
    tag: '⚡',
  },
  hellokitty: {
    pet: ['认真专注的你超闪亮的 🎀', '蝴蝶结给你加满好运，今天也很棒哦 🎀', '被温柔摸头啦，你也要好好夸夸自己呀 🎀'],
    streak: '{greeting}～陪伴第 {days} 天啦，认真专注的你超闪亮 🎀',
    firstDay: '{greeting}～认真专注的你超闪亮的，今天顺顺利利 🎀',
    tag: '🎀',
  },
  default: {
    pet: ['认真投入的你超棒的，我会一直陪着你 ✨', '摸摸头收到啦，今天也在稳步发光呢 🐾', '不管多忙，有我守在键盘边陪你一起 💫'],
    streak: '{greeting}，陪伴第 {days} 天啦，今天也要顺顺利利 ✨',
    firstDay: '{greeting}，今天也由我陪你顺顺利利 ✨',
    tag: '✨',
  },
});

const MILESTONE_LINES = {
  500: '手感渐入佳境！今天已经敲满 500 键啦 {tag}',
  1500: '稳步推进中，今日突破 1,500 键，节奏很棒 {tag}',
  3000: '高能输出中！今天已经敲满 3,000 键啦 {tag}',
  6000: '今日 6,000 键达成！稳稳的创作节奏，太厉害了 {tag}',
  10000: '一万键达成！！今天的你闪闪发光，记得好好犒劳自己 {tag}',
};

export function personaOf(skinId) {
  const id = typeof skinId === 'string' ? skinId.trim().toLowerCase() : '';
  return id !== 'default' && Object.hasOwn(PERSONA_LINES, id) ? PERSONA_LINES[id] : PERSONA_LINES.default;
}

export function greetingForHour(hour) {
  if (hour >= 5 && hour <= 11) return '早安';
  if (hour >= 12 && hour <= 13) return '午安';
  if (hour >= 14 && hour <= 17) return '下午好';
  if (hour >= 18 && hour <= 22) return '晚上好';
  return '夜深了，辛苦啦';
}

// An approximate amount of text, in the words the pet uses for it.
export function formatApproxWords(chars) {
  const n = Number.isFinite(chars) ? Math.max(0, Math.round(chars)) : 0;
  if (n >= 10000) return `${(n / 10000).toFixed(1)} 万字`;
  if (n >= 1000) return `${(Math.round(n / 100) * 100).toLocaleString('en-US')} 字`;
  if (n >= 100) return `${Math.round(n / 50) * 50} 字`;
  return `${n} 字`;
}

export function localDate(ms) {
  const d = new Date(ms);
  const pad = (v) => String(v).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function fill(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole));
}

function joinTool(tool, text) {
  return /[A-Za-z0-9]$/.test(tool) ? `${tool} ${text}` : `${tool}${text}`;
}

export function normalizePrefs(raw) {
  const src = raw && typeof raw === 'object' ? raw : {};
  return {
    mode: ENCOURAGE_MODES.includes(src.mode) ? src.mode : 'gentle',
    breakReminder: typeof src.breakReminder === 'boolean' ? src.breakReminder : true,
  };
}

function readJson(storage, key) {
  try {
    const text = storage ? storage.getItem(key) : null;
    return text === null || text === undefined ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function writeJson(storage, key, value) {
  try {
    if (storage) storage.setItem(key, JSON.stringify(value));
  } catch {
    /* storage unavailable: the value lives as long as the page */
  }
}

const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function createEncourageEngine(options = {}) {
  const storage = options.storage || null;
  const clock = typeof options.clock === 'function' ? options.clock : () => Date.now();
  const random = typeof options.random === 'function' ? options.random : Math.random;
  const onMilestoneRecorded = typeof options.onMilestoneRecorded === 'function' ? options.onMilestoneRecorded : null;
  const cfg = {
    typingQuietMs: num(options.typingQuietMs, TYPING_QUIET_MS),
    dailyCooldownMs: num(options.dailyCooldownMs, DAILY_COOLDOWN_MS),
    aiCheerCooldownMs: num(options.aiCheerCooldownMs, AI_CHEER_COOLDOWN_MS),
    focusIdleResetMs: num(options.focusIdleResetMs, FOCUS_IDLE_RESET_MS),
    breakReminderMins: num(options.breakReminderMins, BREAK_REMINDER_MINS),
    greetingUptimeMs: num(options.greetingUptimeMs, GREETING_UPTIME_MS),
    petComboMin: num(options.petComboMin, PET_COMBO_MIN),
    petPraiseChance: num(options.petPraiseChance, PET_PRAISE_CHANCE),
    petBurstDebounceMs: num(options.petBurstDebounceMs, PET_BURST_DEBOUNCE_MS),
  };
  const breakStepMs = cfg.breakReminderMins * MINUTE;

  let prefs = normalizePrefs(readJson(storage, ENCOURAGE_PREFS_KEY));
  const st = { lastDailyAt: 0, lastAiCheerAt: 0, lastPetRollAt: 0, petCursor: 0 };
  let focus = null; // {start, lastActivity, accumulatedMs, nextReminderAt (ms of focus)}

  // ---- preferences ----

  // Fields of the patch that are not valid values leave the current ones alone.
  function setPrefs(patch) {
    const p = patch && typeof patch === 'object' ? patch : {};
    prefs = {
      mode: ENCOURAGE_MODES.includes(p.mode) ? p.mode : prefs.mode,
      breakReminder: typeof p.breakReminder === 'boolean' ? p.breakReminder : prefs.breakReminder,
    };
    writeJson(storage, ENCOURAGE_PREFS_KEY, prefs);
    return { ...prefs };
  }

  // ---- the day's record ----

  function readDaily() {
    const today = localDate(clock());
    const raw = readJson(storage, ENCOURAGE_DAILY_KEY);
    const milestones =
      raw && raw.date === today && Array.isArray(raw.milestones)
        ? [...new Set(raw.milestones.filter((m) => typeof m === 'string' && m))]
        : [];
    return { date: today, milestones };
  }

  function isRecorded(id, extra) {
    return readDaily().milestones.includes(id) || (Array.isArray(extra) && extra.includes(id));
  }

  function recordMilestones(ids) {
    const daily = readDaily();
    let changed = false;
    for (const id of ids) {
      if (!daily.milestones.includes(id)) {
        daily.milestones.push(id);
        changed = true;
      }
      if (onMilestoneRecorded) onMilestoneRecorded(id);
    }
    if (changed) writeJson(storage, ENCOURAGE_DAILY_KEY, daily);
  }

  // ---- the gate ----

  function canEmit(context = {}) {
    const ctx = context || {};
    const kind = ctx.kind || 'daily';
    if (prefs.mode === 'off') return false;
    if (prefs.mode === 'ai_only' && kind !== 'ai_done') return false;
    if (kind === 'break' && !prefs.breakReminder) return false;
    if (ctx.isObs || ctx.shield || ctx.privacy || ctx.dragging || ctx.menuOpen) return false;
    if (ctx.sleeping && !ctx.wokenByEvent) return false;
    if (ctx.hasExternalMessage) return false;
    const t = clock();
    if (kind === 'ai_done') return !(st.lastAiCheerAt && t - st.lastAiCheerAt < cfg.aiCheerCooldownMs);
    if (num(ctx.idleSinceKeyMs, Infinity) < cfg.typingQuietMs) return false;
    if (st.lastDailyAt && t - st.lastDailyAt < cfg.dailyCooldownMs) return false;
    return true;
  }

  const gate = (context, kind) => canEmit({ ...(context || {}), kind });

  // ---- lines ----

  function onAiDone(event = {}, context = {}) {
    const ev = event || {};
    const external = !!((context && context.hasExternalMessage) || ev.external);
    if (!gate({ ...context, hasExternalMessage: external }, 'ai_done')) return null;
    const tool = (typeof ev.toolName === 'string' && ev.toolName.trim()) || 'AI';
    const rounds = Math.max(0, Math.floor(num(ev.todayRounds, 0)));
    const outChars = num(ev.outputChars, 0);
    const outTokens = num(ev.outputTokens, 0);
    const chars = outChars > 0 ? outChars : outTokens > 0 ? Math.max(1, Math.round(0.8 * outTokens)) : 0;
    let text;
    if (chars >= 80) {
      const words = formatApproxWords(chars);
      text = rounds >= 2 ? `刚帮你搞定了约 ${words}，今天第 ${rounds} 轮啦 ✨` : `刚帮你搞定了约 ${words}，快去验收成果吧 ✨`;
    } else {
      text = rounds >= 2 ? `搞定啦，今天第 ${rounds} 轮协同达成 🎉` : '搞定啦，快去验收成果吧 🎉';
    }
    st.lastAiCheerAt = clock();
    return { kind: 'ai_done', tone: 'cheer', sender: tool, text: joinTool(tool, text), durationMs: 5200, effect: 'celebrate', rounds, chars };
  }

  function checkMilestones(snapshot = {}, context = {}) {
    const snap = snapshot || {};
    const keys = num(snap.keys, 0);
    const listed = Array.isArray(snap.milestones) ? snap.milestones : [];
    let target = null;
    for (const threshold of KEY_MILESTONES) {
      if (keys >= threshold && !isRecorded(`keys:${threshold}`, listed)) target = threshold;
    }
    const persona = personaOf(snap.skinId);
    if (target !== null) {
      if (!gate(context, 'milestone')) return null;
      recordMilestones(KEY_MILESTONES.filter((k) => k <= target).map((k) => `keys:${k}`));
      st.lastDailyAt = clock();
      return {
        kind: 'milestone',
        tone: 'cheer',
        sender: '',
        text: fill(MILESTONE_LINES[target], { tag: persona.tag }),
        durationMs: 5200,
        effect: 'happy',
        threshold: target,
        milestoneId: `keys:${target}`,
      };
    }
    const peak = Math.round(num(snap.peakKpm, 0));
    if (snap.peakKpmRefreshed !== false && peak >= PEAK_KPM_MIN_THRESHOLD && !isRecorded('peak_kpm', listed)) {
      if (!gate(context, 'peak_kpm')) return null;
      recordMilestones(['peak_kpm']);
      st.lastDailyAt = clock();
      return {
        kind: 'peak_kpm',
        tone: 'cheer',
        sender: '',
        text: `刚才手速飙到 ${peak} KPM！灵感在线的感觉真棒 ⚡`,
        durationMs: 5000,
        effect: 'happy',
        peakKpm: peak,
        milestoneId: 'peak_kpm',
      };
    }
    return null;
  }

  // ---- focus ----

  const newSession = (t) => ({ start: t, lastActivity: t, accumulatedMs: 0, nextReminderAt: breakStepMs });

  function recordActivity(time) {
    const t = num(time, clock());
    let deltaMs = 0;
    let rested = false;
    if (!focus) focus = newSession(t);
    else {
      const gap = t - focus.lastActivity;
      if (gap > cfg.focusIdleResetMs) {
        focus = newSession(t);
        rested = true;
      } else if (gap > 0) {
        focus.accumulatedMs += gap;
        focus.lastActivity = t;
        deltaMs = gap;
      }
    }
    return { deltaMs, accumulatedMs: focus.accumulatedMs, focusMins: Math.floor(focus.accumulatedMs / MINUTE), rested };
  }

  function checkFocusBreak(info = {}, context = {}) {
    const t = num(info && info.now, clock());
    if (focus && t - focus.lastActivity > cfg.focusIdleResetMs) focus = null;
    if (!focus) return null;
    const effective = focus.accumulatedMs + Math.min(Math.max(0, t - focus.lastActivity), FOCUS_IDLE_GRACE_MS);
    if (effective < focus.nextReminderAt) return null;
    if (!gate(context, 'break')) return null;
    const step = cfg.breakReminderMins;
    const minutes = Math.max(step, Math.floor(effective / breakStepMs) * step);
    while (focus.nextReminderAt <= effective) focus.nextReminderAt += breakStepMs;
    st.lastDailyAt = clock();
    const text =
      minutes <= step
        ? `已经专注 ${minutes} 分钟啦，起来喝口水、眨眨眼歇一下吧 💧`
        : `已经连续专注 ${minutes} 分钟啦，起身伸个懒腰、喝口水歇一下吧 💧`;
    return { kind: 'break', tone: 'info', sender: '', text, durationMs: 7000, effect: 'none', focusMins: minutes };
  }

  function acknowledgeBreak(time) {
    if (focus) focus = newSession(num(time, clock()));
  }

  // ---- greeting and petting ----

  function checkDailyGreeting(info = {}, context = {}) {
    const i = info || {};
    if (isRecorded('greeting', i.milestones)) return null;
    if (num(i.uptimeMs, 0) < cfg.greetingUptimeMs) return null;
    if (!gate(context, 'greeting')) return null;
    const days = Math.max(1, Math.floor(num(i.streakDays, 0)));
    const persona = personaOf(i.skinId);
    const greeting = greetingForHour(new Date(clock()).getHours());
    const text = fill(days >= 2 ? persona.streak : persona.firstDay, { greeting, days });
    recordMilestones(['greeting']);
    st.lastDailyAt = clock();
    return { kind: 'greeting', tone: 'cheer', sender: '', text, durationMs: 5200, effect: 'hearts', streakDays: days, milestoneId: 'greeting' };
  }

  function onPetHead(info = {}, context = {}) {
    const i = info || {};
    const combo = num(i.combo, 0);
    if (combo < cfg.petComboMin) return null;
    if (!gate(context, 'pet_combo')) return null;
    const t = clock();
    if (st.lastPetRollAt && t - st.lastPetRollAt < cfg.petBurstDebounceMs) return null;
    st.lastPetRollAt = t;
    if (!(random() < cfg.petPraiseChance)) return null;
    const lines = personaOf(i.skinId).pet;
    const text = lines[st.petCursor % lines.length];
    st.petCursor++;
    st.lastDailyAt = t;
    return { kind: 'pet_combo', tone: 'cheer', sender: '', text, durationMs: 4200, effect: 'hearts', combo };
  }

  return {
    getPrefs: () => ({ ...prefs }),
    setPrefs,
    setMode: (mode) => setPrefs({ mode }),
    setBreakReminder: (flag) => setPrefs({ breakReminder: !!flag }),
    canEmit,
    onAiDone,
    checkMilestones,
    recordActivity,
    checkFocusBreak,
    acknowledgeBreak,
    checkDailyGreeting,
    onPetHead,
    getFocusSession: () => (focus ? { ...focus } : null),
    getState: () => ({ ...st, focus: focus ? { ...focus } : null, prefs: { ...prefs } }),
  };
}
