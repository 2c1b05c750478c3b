// Pacing director of the capybara: decides when the pet only breathes, when it may flick an ear
// or glance aside, when it performs a short act or settles into a long lounge pose, which pose it
// sleeps in, and when it blinks. Pure: no DOM, no three.js; clock and random source are injected.

export const CAPY_IDLE_ACTS = Object.freeze(['balance', 'stretch', 'peek_mouse', 'swing', 'wave_hi']);
export const CAPY_IDLE_LOUNGES = Object.freeze(['keyboard_knight', 'zen_sit', 'keyboard_pillow', 'nap_floor']);
export const CAPY_SLEEP_LOUNGES = Object.freeze(['nap_floor', 'keyboard_pillow', 'zen_sit']);

const band = (weight, min, max) => Object.freeze({ weight, min, max });

export const CAPY_PACING_CONFIG = Object.freeze({
  typingHoldMs: 1800,
  quietBufferMinMs: 12000,
  quietBufferMaxMs: 18500,
  mediumIdleStartMs: 40000,
  deepIdleStartMs: 120000,
  sleepAfterSec: 270,
  firstActExtraMinMs: 2500,
  firstActExtraMaxMs: 14500,
  explicitCooldownFloorMs: 13500,
  explicitCooldownBands: Object.freeze([band(0.36, 13500, 20500), band(0.40, 23000, 36000), band(0.24, 40000, 58000)]),
  actDurationsMs: Object.freeze({
    balance: Object.freeze([3400, 4600]),
    stretch: Object.freeze([3600, 4900]),
    peek_mouse: Object.freeze([3000, 4100]),
    swing: Object.freeze([3200, 4300]),
    wave_hi: Object.freeze([2800, 3800]),
  }),
  loungeDwellBands: Object.freeze([band(0.32, 21000, 28000), band(0.44, 29000, 39000), band(0.24, 40000, 49000)]),
  deepIdleLoungeProb: 0.70,
  earFlickBands: Object.freeze([band(0.32, 9500, 15500), band(0.46, 17000, 27000), band(0.22, 29000, 44000)]),
  glanceWaitBands: Object.freeze([band(0.34, 8000, 13500), band(0.44, 15000, 24500), band(0.22, 26500, 40000)]),
  glanceHoldMinMs: 2400,
  glanceHoldMaxMs: 5200,
  blinkBands: Object.freeze([band(0.22, 2400, 3400), band(0.56, 3500, 5600), band(0.22, 5800, 8200)]),
  doubleBlinkProb: 0.12,
  doubleBlinkGapMinMs: 195,
  doubleBlinkGapMaxMs: 255,
  blinkCloseMinMs: 105,
  blinkCloseMaxMs: 135,
  zenNodMinMs: 5200,
  zenNodMaxMs: 9600,
});

const FIRST_LOUNGE_PROB = 0.85;
const FIRST_LOUNGE_SURE_EXTRA_MS = 22000;
const BAND_REPEAT_FACTOR = 0.42;
const PREVIOUS_KIND_WEIGHT = 0.35;
const FIRST_LOUNGE_BOOST = Object.freeze({ keyboard_knight: 1.35, zen_sit: 1.30 });
const AFTER_LOUNGE_BOOST = Object.freeze({ stretch: 1.65, balance: 1.25 });
const FALLBACK_ACT_MS = [3200, 4400];
const SECOND_BLINK_CLOSE_MS = [98, 122];
const DOUBLE_BLINK_MIN_INTERVAL_MS = 3400;

const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
const smootherstep = (a, b, v) => {
  const u = clamp((v - a) / (b - a), 0, 1);
  return u * u * u * (u * (6 * u - 15) + 10);
};
const noGlance = () => ({ active: false, gazeX: 0, gazeY: 0, turn: 0, tilt: 0 });

// Weighted band draw with anti-clumping: the band drawn last time weighs 0.42 of its weight. The
// draw is scaled by the sum of the adjusted weights before walking the list, so the lowered weight
// moves probability to the other bands in proportion to theirs; a draw past all weights (rounding)
// falls to the last band. Returns the band index and a uniform value inside the band.
export function drawBand(bands, lastIndex, random) {
  const weights = bands.map((b, i) => (i === lastIndex ? b.weight * BAND_REPEAT_FACTOR : b.weight));
  const total = weights.reduce((sum, w) => sum + w, 0);
  let r = random() * total;
  let index = bands.length - 1;
  for (let i = 0; i < bands.length; i += 1) {
    if (r < weights[i]) {
      index = i;
      break;
    }
    r -= weights[i];
  }
  const b = bands[index];
  return { index, value: b.min + random() * (b.max - b.min) };
}

export function createCapybaraPacingDirector({ now = 0, rng = Math.random, config = {} } = {}) {
  const cfg = { ...CAPY_PACING_CONFIG, ...(config || {}) };
  const random = typeof rng === 'function' ? rng : Math.random;

  const uniform = (min, max) => min + random() * (max - min);
  const triangular = (min, max) => {
    const r1 = random();
    const r2 = random();
    return min + ((r1 + r2) / 2) * (max - min);
  };
  const lastBand = { cooldown: -1, dwell: -1, ear: -1, glance: -1, blink: -1 };
  const bandDraw = (bands, kind) => {
    const { index, value } = drawBand(bands, lastBand[kind], random);
    lastBand[kind] = index;
    return value;
  };
  const pickKind = (pool, last, previous, lastExplicit, boost = null) => {
    const weights = pool.map((kind) => {
      let w = kind === last || kind === lastExplicit ? 0 : kind === previous ? PREVIOUS_KIND_WEIGHT : 1;
      if (boost && boost[kind] !== undefined) w *= boost[kind];
      return w;
    });
    const total = weights.reduce((s, w) => s + w, 0);
    if (!(total > 0)) return pool.find((k) => k !== last && k !== lastExplicit) ?? pool[0];
    let r = random() * total;
    for (let i = 0; i < pool.length; i += 1) {
      if (r < weights[i]) return pool[i];
      r -= weights[i];
    }
    for (let i = pool.length - 1; i >= 0; i -= 1) if (weights[i] > 0) return pool[i];
    return pool[0];
  };
  const rest = () => Math.max(cfg.explicitCooldownFloorMs, bandDraw(cfg.explicitCooldownBands, 'cooldown'));

  const s = {
    lastActivity: now,
    wasBusy: false,
    wasAsleep: false,
    quietBufferMs: 0,
    bufferEnd: now,
    nextExplicitAt: now,
    nextEarFlickAt: now,
    nextGlanceAt: now,
    glance: noGlance(),
    glanceHoldEnd: 0,
    lastGlanceSign: 0,
    act: null,
    lounge: null,
    sleepPose: null,
    loungeCount: 0,
    lastExplicitKind: null,
    lastExplicitType: null,
    lastActs: [null, null],
    lastLounges: [null, null],
    lastSleepPose: null,
    nextBlinkAt: now,
    blinkEnd: -Infinity,
    pendingDoubleBlinkAt: null,
    zen: { active: false, start: now, length: 0 },
  };

  function armBuffer(t) {
    s.lastActivity = Math.max(s.lastActivity, t);
    s.quietBufferMs = Math.max(cfg.quietBufferMinMs, triangular(cfg.quietBufferMinMs, cfg.quietBufferMaxMs));
    s.bufferEnd = t + s.quietBufferMs;
    s.nextExplicitAt = Math.max(
      s.bufferEnd + 1000,
      t + cfg.mediumIdleStartMs + uniform(cfg.firstActExtraMinMs, cfg.firstActExtraMaxMs),
    );
    s.nextEarFlickAt = s.bufferEnd + 0.55 * bandDraw(cfg.earFlickBands, 'ear');
    s.nextGlanceAt = s.bufferEnd + 0.55 * bandDraw(cfg.glanceWaitBands, 'glance');
    s.loungeCount = 0;
  }

  function endExplicit() {
    s.act = null;
    s.lounge = null;
  }

  armBuffer(now);
  s.nextBlinkAt = now + 0.72 * bandDraw(cfg.blinkBands, 'blink');
  s.zen.length = uniform(cfg.zenNodMinMs, cfg.zenNodMaxMs);

  function stepZenNod(t, active) {
    if (!active) {
      s.zen.active = false;
      return 0;
    }
    if (!s.zen.active) {
      s.zen.active = true;
      s.zen.start = t;
      s.zen.length = uniform(cfg.zenNodMinMs, cfg.zenNodMaxMs);
    }
    let u = (t - s.zen.start) / Math.max(1000, s.zen.length);
    if (u >= 1) {
      const mid = (cfg.zenNodMinMs + cfg.zenNodMaxMs) / 2;
      s.zen.length = s.zen.length < mid ? uniform(mid, cfg.zenNodMaxMs) : uniform(cfg.zenNodMinMs, mid);
      s.zen.start = t;
      u = 0;
    }
    return clamp(u, 0, 1);
  }

  function stepBlink(t) {
    if (s.pendingDoubleBlinkAt !== null && t >= s.pendingDoubleBlinkAt) {
      s.blinkEnd = t + uniform(SECOND_BLINK_CLOSE_MS[0], SECOND_BLINK_CLOSE_MS[1]);
      s.pendingDoubleBlinkAt = null;
    }
    if (t >= s.nextBlinkAt) {
      s.blinkEnd = t + uniform(cfg.blinkCloseMinMs, cfg.blinkCloseMaxMs);
      const interval = bandDraw(cfg.blinkBands, 'blink');
      s.nextBlinkAt = t + interval;
      if (random() < cfg.doubleBlinkProb && interval >= DOUBLE_BLINK_MIN_INTERVAL_MS) {
        s.pendingDoubleBlinkAt = s.blinkEnd + uniform(cfg.doubleBlinkGapMinMs, cfg.doubleBlinkGapMaxMs);
      }
    }
  }

  function startGlance(t) {
    let dir;
    if (s.lastGlanceSign !== 0 && random() < 0.65) dir = -s.lastGlanceSign;
    else dir = random() < 0.5 ? -1 : 1;
    const r = random();
    const m = 0.55 + 0.45 * r;
    s.glance = {
      active: true,
      gazeX: dir * (0.09 + 0.08 * m),
      gazeY: (r - 0.56) * 0.14,
      turn: dir * (0.06 + 0.065 * m),
      tilt: -dir * (0.024 + 0.026 * m),
    };
    s.lastGlanceSign = dir;
    s.glanceHoldEnd = t + uniform(cfg.glanceHoldMinMs, cfg.glanceHoldMaxMs);
  }

  function startExplicit(t, tier, idle, ctx) {
    let wantLounge = false;
    if (tier === 'deep') {
      if (s.loungeCount === 0) {
        wantLounge = idle >= cfg.deepIdleStartMs + FIRST_LOUNGE_SURE_EXTRA_MS || random() < FIRST_LOUNGE_PROB;
      } else {
        wantLounge = random() < cfg.deepIdleLoungeProb;
      }
    }
    if (wantLounge) {
      const boost = s.loungeCount === 0 ? FIRST_LOUNGE_BOOST : null;
      const kind = pickKind(CAPY_IDLE_LOUNGES, s.lastLounges[0], s.lastLounges[1], s.lastExplicitKind, boost);
      s.lounge = { kind, start: t, duration: bandDraw(cfg.loungeDwellBands, 'dwell') };
      s.lastLounges = [kind, s.lastLounges[0]];
      s.lastExplicitKind = kind;
      s.loungeCount += 1;
    } else {
      const hasTangerine = ctx.hasTangerine !== false;
      const pool = hasTangerine ? CAPY_IDLE_ACTS : CAPY_IDLE_ACTS.filter((k) => k !== 'balance');
      let boost = null;
      if (s.lastExplicitType === 'lounge') {
        boost = { stretch: AFTER_LOUNGE_BOOST.stretch };
        if (hasTangerine) boost.balance = AFTER_LOUNGE_BOOST.balance;
      }
      const kind = pickKind(pool, s.lastActs[0], s.lastActs[1], s.lastExplicitKind, boost);
      const range = cfg.actDurationsMs[kind] || FALLBACK_ACT_MS;
      s.act = { kind, start: t, duration: uniform(range[0], range[1]) };
      s.lastActs = [kind, s.lastActs[0]];
      s.lastExplicitKind = kind;
    }
    s.glance = noGlance();
  }

  function notifyInteraction(t) {
    endExplicit();
    s.sleepPose = null;
    s.glance = noGlance();
    s.wasBusy = false;
    s.wasAsleep = false;
    armBuffer(t);
  }

  function step(t, ctx = {}) {
    const show = ctx.show !== false;
    const sleep = clamp(Number(ctx.sleep) || 0, 0, 1);
    const goingToSleep = sleep > 0.15 && !ctx.grabbed && !ctx.peeking && show;
    const busy = Boolean(
      ctx.typing || ctx.mousing || ctx.hover || ctx.petting || ctx.grabbed || ctx.shielding ||
        ctx.cheering || ctx.aiWaiting || ctx.aiCelebrating || ctx.peeking || ctx.rhythmActive,
    );
    const inputs = [ctx.lastKeyAt, ctx.lastMouseAt].filter((v) => Number.isFinite(v));
    const latestInput = inputs.length ? Math.max(...inputs) : -Infinity;
    if (latestInput > s.lastActivity && latestInput <= t && !busy) {
      endExplicit();
      s.glance = noGlance();
      armBuffer(latestInput);
    }

    let tier;
    let earFlickSide = 0;
    let reportedLounge = null;
    let loungeU = 0.5;
    let loungeElapsedMs = 0;
    let loungeRemainingMs = 0;
    let actKind = null;
    let actU = 0;
    let actEnv = 0;

    if (busy) {
      tier = 'active';
      s.wasBusy = true;
      s.wasAsleep = false;
      s.sleepPose = null;
      s.lastActivity = Math.max(s.lastActivity, t);
      endExplicit();
      s.glance = noGlance();
    } else if (goingToSleep) {
      tier = 'sleep';
      if (!s.wasAsleep) {
        if (s.lounge && CAPY_SLEEP_LOUNGES.includes(s.lounge.kind)) s.sleepPose = s.lounge.kind;
        else s.sleepPose = pickKind(CAPY_SLEEP_LOUNGES, s.lastSleepPose, null, null);
        s.lastSleepPose = s.sleepPose;
        s.wasAsleep = true;
      }
      endExplicit();
      s.glance = noGlance();
      reportedLounge = s.sleepPose;
    } else {
      if (s.wasAsleep || s.wasBusy) {
        s.wasAsleep = false;
        s.wasBusy = false;
        s.sleepPose = null;
        armBuffer(t);
      }
      const idle = t - s.lastActivity;
      if (!show) tier = 'buffer';
      else if (t < s.bufferEnd) tier = 'buffer';
      else if (idle < cfg.mediumIdleStartMs) tier = 'light';
      else if (idle < cfg.deepIdleStartMs) tier = 'medium';
      else tier = 'deep';

      if (!show) {
        endExplicit();
        s.glance = noGlance();
      } else {
        if (s.lounge && t - s.lounge.start >= s.lounge.duration) {
          s.lounge = null;
          s.lastExplicitType = 'lounge';
          s.nextExplicitAt = t + rest();
          s.nextEarFlickAt = Math.max(s.nextEarFlickAt, t + 4500);
          s.nextGlanceAt = Math.max(s.nextGlanceAt, t + 4500);
        } else if (
          !s.lounge && s.act &&
          (t - s.act.start >= s.act.duration || (s.act.kind === 'balance' && ctx.hasTangerine === false))
        ) {
          s.act = null;
          s.lastExplicitType = 'act';
          s.nextExplicitAt = t + rest();
          s.nextEarFlickAt = Math.max(s.nextEarFlickAt, t + 4000);
          s.nextGlanceAt = Math.max(s.nextGlanceAt, t + 4000);
        } else if (!s.lounge && !s.act && (tier === 'medium' || tier === 'deep') && t >= s.nextExplicitAt) {
          startExplicit(t, tier, idle, ctx);
        }

        const microAllowed = (tier === 'light' || tier === 'medium' || tier === 'deep') && !s.act && !s.lounge;
        if (microAllowed && t >= s.nextEarFlickAt) {
          earFlickSide = random() < 0.5 ? -1 : 1;
          s.nextEarFlickAt = t + bandDraw(cfg.earFlickBands, 'ear');
        }
        if (!microAllowed || ctx.follow) {
          s.glance = noGlance();
        } else if (s.glance.active) {
          if (t >= s.glanceHoldEnd) {
            s.glance = noGlance();
            s.nextGlanceAt = t + bandDraw(cfg.glanceWaitBands, 'glance');
          }
        } else if (t >= s.nextGlanceAt) {
          startGlance(t);
        }
      }

      if (s.lounge) {
        reportedLounge = s.lounge.kind;
        loungeElapsedMs = t - s.lounge.start;
        loungeRemainingMs = Math.max(0, s.lounge.duration - loungeElapsedMs);
        loungeU = clamp(loungeElapsedMs / s.lounge.duration, 0, 1);
      }
      if (s.act) {
        actKind = s.act.kind;
        actU = clamp((t - s.act.start) / s.act.duration, 0, 1);
        actEnv = smootherstep(0, 0.2, actU) * (1 - smootherstep(0.76, 1, actU));
      }
    }

    stepBlink(t);
    const zenNodCycle = stepZenNod(t, Boolean(ctx.zenSitActive) || reportedLounge === 'zen_sit');

    return {
      tier,
      idleMs: Math.max(0, t - s.lastActivity),
      quietBufferMs: s.quietBufferMs,
      quietBufferRemainingMs: Math.max(0, s.bufferEnd - t),
      actKind,
      actU,
      actEnv,
      loungeKind: reportedLounge,
      loungeU,
      loungeElapsedMs,
      loungeRemainingMs,
      sleepPose: s.sleepPose,
      blinkClosed: t < s.blinkEnd,
      doubleBlinkPending: s.pendingDoubleBlinkAt !== null,
      earFlickSide,
      glance: { ...s.glance },
      zenNodCycle,
    };
  }

  function getState() {
    return JSON.parse(JSON.stringify({ ...s, lastBand }));
  }

  return { notifyInteraction, step, stepZenNod, getState };
}
