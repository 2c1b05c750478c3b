// The hoodie doll's own decisions, without any drawing: where its body slides to reach the keys,
// where a paw lands on a key and how far a sleeve may reach, the two idle acts (which always
// alternate), its mouth tuning and its spontaneous ear moves. The mouth moods and the
// grumpiness meter come from Dimo's brain. Pure: time and the random source are passed in.

import { clamp, mix, smooth } from './engine-kit.js';
import { smootherstep } from './controllers.js';
import { createMoodMeter, createMouthMood } from './dimo-behaviour.js';

export const UNIT = 0.188;
export const Z0 = 0.26;
export const DESK_DX = 0.28;
export const KEY_TOP = 0.12;
export const DOLL_SCALE = 1.06;
export const DOLL_Z = -0.14;
export const RISE = 55;
export const FALL = 92;
export const STRIKE = RISE + FALL;
export const MAX_ARM_LEN = 0.38;

const uniform = (rng, a, b) => a + (b - a) * rng();

export const DOLL_MOUTH_ACTS = Object.freeze({
  smile: { ms: 900, out: (u, b) => ({ open: 0.18 * b, wide: 1 + 0.22 * b }) },
  grin: { ms: 650, out: (u, b) => ({ open: 0.48 * b, wide: 1 + 0.2 * b }) },
  hum: { ms: 260, out: (u, b) => ({ open: 0.24 * b }) },
  lick: { ms: 900, out: (u, b) => ({ tongue: 0.76 * b, tongueX: mix(-0.36, 0.36, smooth(0.22, 0.78, u)), wide: 1 + 0.08 * b }) },
  chatter: { ms: 900, out: (u, b) => ({ open: 0.26 * Math.abs(Math.sin(3 * Math.PI * u)) * b }) },
  pout: { ms: 1200, out: (u, b) => ({ wide: 1 - 0.28 * b }) },
  yawn: { ms: 2200, out: (u, b) => ({ open: b * b, wide: 1 - 0.24 * b, squint: b, squeeze: b > 0.35 ? 1 : 0 }) },
  mumble: { ms: 1100, out: (u, b) => ({ open: 0.1 * Math.abs(Math.sin(4 * Math.PI * u)) * b }) },
});
export const DOLL_MOUTH = Object.freeze({ acts: DOLL_MOUTH_ACTS, first: [3200, 6400], idleMs: 24000, yawnP: 0.55, moods: ['smile', 'pout', 'chatter', 'lick'] });
export const createDollMouth = ({ now = 0, rng = Math.random } = {}) => createMouthMood({ now, rng, tune: DOLL_MOUTH });

// The grumpiness meter: Dimo's trigger, increments, strike length and head pat, with the doll's
// own calming: `annoy` always decays (fast while petted, faster after a pause in the keys),
// petting ends a strike at once and neither that nor a strike running out leaves a cooldown.
export function createDollMood() {
  const meter = createMoodMeter();
  const { m } = meter;
  return {
    ...meter,
    step(now, dt, { petted = false, asleep = false, grabbed = false, moodDebug = null } = {}) {
      while (m.keys.length && now - m.keys[0] > 1600) m.keys.shift();
      const lastKey = m.keys.length ? m.keys[m.keys.length - 1] : -1e9;
      if (petted && m.strikeEnd > 0) m.strikeEnd = 0;
      if (m.strikeEnd > 0 && now >= m.strikeEnd) m.strikeEnd = 0;
      const rate = petted ? 1.85 : now - lastKey > 900 ? 0.14 : 0.025;
      m.annoy = clamp(m.annoy - rate * dt, 0, 1);
      const onStrike = meter.striking(now) && !asleep && !grabbed;
      const goal = onStrike ? 1 : moodDebug === 'grumpy' ? 0.8 : Math.max(0, (m.annoy - 0.38) / 0.55);
      m.grumpy += (goal - m.grumpy) * Math.min(1, dt * (petted ? 14 : 8));
      const sg = onStrike ? 1 : 0;
      m.strikeAmt += (sg - m.strikeAmt) * Math.min(1, dt * (petted ? 16 : 9));
      if (m.grumpy < 0.0015 && goal === 0) m.grumpy = 0;
      if (m.strikeAmt < 0.0015 && sg === 0) m.strikeAmt = 0;
      const hu = (now - m.huffAt) / 360;
      return { onStrike, huff: hu >= 0 && hu < 1 && m.strikeAmt > 0.1 ? Math.sin(4 * Math.PI * hu) * (1 - hu) : 0 };
    },
  };
}

// Where the whole doll slides: toward the keys being typed (mean x and z of the struck keys),
// to the mouse on the left, or home. Returns the goal and the approach rates.
export function slideGoal({ typing = false, mousing = false, keysX = [], keysZ = [] } = {}) {
  if (typing && keysX.length) {
    const mx = keysX.reduce((a, b) => a + b, 0) / keysX.length;
    const mz = keysZ.reduce((a, b) => a + b, 0) / keysZ.length;
    return { x: clamp((mx - DESK_DX) * 0.88, -0.92, 0.92), z: clamp((mz - (Z0 + 0.5 * UNIT)) * 0.45 + 0.16, 0.08, 0.36), rateX: 14, rateZ: 12 };
  }
  if (mousing) return { x: -0.48, z: 0.14, rateX: 9, rateZ: 9 };
  return { x: 0, z: 0, rateX: 3.2, rateZ: 3.2 };
}

// A struck key's paw target in rig space (the rig at (rigX, rigZ) with scale DOLL_SCALE),
// clamped to the reach around the shoulder.
export function pawKeyTarget(key, side, rigX, rigZ, out = [0, 0, 0]) {
  const sx = side * 0.24;
  out[0] = clamp((key.x - rigX) / DOLL_SCALE, sx - 0.22, sx + 0.22);
  out[1] = clamp((KEY_TOP + 0.08) / DOLL_SCALE, 0.3, 0.56);
  out[2] = clamp((key.z - rigZ) / DOLL_SCALE, 0.16, 0.38);
  return out;
}

// The paw end of a sleeve: pulled back toward the shoulder to at most mix(0.38, 0.88, s).
export function sleeveEnd(shoulder, paw, s, out = [0, 0, 0]) {
  const max = mix(MAX_ARM_LEN, 0.88, clamp(s, 0, 1));
  const d = [paw[0] - shoulder[0], paw[1] - shoulder[1], paw[2] - shoulder[2]];
  const len = Math.hypot(d[0], d[1], d[2]);
  const k = len > max ? max / len : 1;
  for (let i = 0; i < 3; i += 1) out[i] = shoulder[i] + d[i] * k;
  return out;
}

// The paw's strike arc at `since` ms: from `from` to `to` with a lift during the rise, then
// 60 % of the way back toward `hover` during the fall. `landed` is true from the end of the rise.
export function strikeArc(from, to, hover, since, out = [0, 0, 0]) {
  if (since < RISE) {
    const p = since / RISE;
    const e = smooth(0, 1, p);
    for (let i = 0; i < 3; i += 1) out[i] = mix(from[i], to[i], e);
    out[1] += 0.18 * Math.sin(Math.PI * p);
    return { landed: false, pos: out };
  }
  const q = smooth(0, 1, clamp((since - RISE) / FALL, 0, 1)) * 0.6;
  for (let i = 0; i < 3; i += 1) out[i] = mix(to[i], hover[i], q);
  return { landed: true, pos: out };
}

// The two idle acts: a cuddle of the long ears and a short doze inside the hood.
export const DOLL_ACTS = Object.freeze([
  { id: 'ear_cuddle', ms: 6200 },
  { id: 'hood_doze', ms: 9400 },
]);
export const actEnvelope = (u) => smootherstep(0, 0.16, u) * (1 - smootherstep(0.84, 1, u));

// Schedules the idle acts. step(t, allowed) returns { id, u, env } of the running act (id null when
// none). A press or poke stops the act and delays the next by at least 6200 ms.
export function createDollActs({ now = 0, rng = Math.random } = {}) {
  const s = { act: null, at: 0, nextAt: now + 5800, last: null };
  return {
    get last() {
      return s.last;
    },
    interrupt(t) {
      s.act = null;
      s.nextAt = Math.max(s.nextAt, t + 6200);
    },
    step(t, allowed) {
      if (s.act && !allowed) {
        s.act = null;
        s.nextAt = t + uniform(rng, 6000, 10200);
      }
      if (s.act && t - s.at >= s.act.ms) {
        s.act = null;
        s.nextAt = t + uniform(rng, 6400, 10900);
      }
      if (!s.act && allowed && t >= s.nextAt) {
        const pool = DOLL_ACTS.filter((a) => a.id !== s.last);
        s.act = pool[Math.min(pool.length - 1, Math.floor(rng() * pool.length))];
        s.last = s.act.id;
        s.at = t;
      }
      if (!s.act) return { id: null, u: 0, env: 0 };
      const u = clamp((t - s.at) / s.act.ms, 0, 1);
      return { id: s.act.id, u, env: actEnvelope(u) };
    },
  };
}

// Spontaneous ear moves: every 1600-3800 ms (1800 ms after creation) one side, the other or both
// become active for 650-1200 ms with a sine bump over their last 900 ms; most also flick.
export function createEarTwitch({ now = 0, rng = Math.random } = {}) {
  const s = { nextAt: now + 1800, at: 0, end: 0, sides: [0, 0] };
  return {
    // Returns the bump per ear [left, right] and the ears to flick now ([] most frames).
    step(t, asleep) {
      const flick = [];
      if (t >= s.end && t >= s.nextAt && !asleep) {
        const r = rng();
        s.sides = r < 0.42 ? [1, 0] : r < 0.84 ? [0, 1] : [1, 1];
        s.at = t;
        s.end = t + uniform(rng, 650, 1200);
        s.nextAt = s.end + uniform(rng, 1600, 3800);
        if (rng() < 0.65) s.sides.forEach((on, i) => on && flick.push(i));
      }
      let bump = 0;
      if (t < s.end) {
        const start = Math.max(s.at, s.end - 900);
        const u = clamp((t - start) / (s.end - start), 0, 1);
        bump = t >= start ? Math.sin(Math.PI * u) : 0;
      }
      return { bump: [s.sides[0] * bump, s.sides[1] * bump], flick, active: t < s.end };
    },
  };
}

// A flick of an ear or the tail: sin(3 pi u)(1 - u) times `amp` over `ms`.
export function flickAt(now, at, ms, amp) {
  const u = (now - at) / ms;
  return u >= 0 && u < 1 ? Math.sin(3 * Math.PI * u) * (1 - u) * amp : 0;
}
