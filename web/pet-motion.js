// Motion that the pet page integrates every rendered frame and hands to the engine: sleep, blink,
// typing groove, sway spring, decays and the 2D particles. Everything mutates one record in place,
// so a steady frame allocates nothing.
import { subSteps } from './perf-tier.js';

export const DEFAULT_SLEEP_IDLE_SEC = 75;
export const STAR_CAP = 18;
export const PUFF_CAP = 16;
const KEY_WINDOW_MS = 950;
const KEY_TIMES_MAX = 64;

const clamp = (v, a, b) => Math.min(b, Math.max(a, v));

export function createMotion() {
  return {
    t: 0,
    sleep: 0,
    sleepRaw: 0,
    blinkTimer: 2.5,
    blinkPhase: 0,
    close: 0,
    keyTimes: new Float64Array(KEY_TIMES_MAX),
    keyCount: 0,
    energy: 0,
    groovePhase: 0,
    sway: 0,
    swayVel: 0,
    hop: 0,
    keyBias: 0,
    earKick: 0,
    rhythmBeat: 0,
    rhythmSide: 1,
    hearts: [],
    stars: [],
    puffs: [],
    typing: false,
    mousing: false,
    pureTyping: false,
  };
}

export function noteKeyTime(m, nowMs) {
  if (m.keyCount === KEY_TIMES_MAX) {
    m.keyTimes.copyWithin(0, 1);
    m.keyCount--;
  }
  m.keyTimes[m.keyCount++] = nowMs;
}

function dropOldKeys(m, nowMs) {
  let keep = 0;
  for (let i = 0; i < m.keyCount; i++) {
    if (nowMs - m.keyTimes[i] <= KEY_WINDOW_MS) m.keyTimes[keep++] = m.keyTimes[i];
  }
  m.keyCount = keep;
}

function compact(list) {
  let keep = 0;
  for (let i = 0; i < list.length; i++) if (list[i].t < 1) list[keep++] = list[i];
  list.length = keep;
}

// ctx: {now (ms), dt (s), keyboardVisible, lastKeyAt, lastInputAt, lastPointerMoveAt,
//       sleepIdleSec, keepAwake (AI waiting, celebration, shield, agent wave), random}
export function stepMotion(m, ctx) {
  const { now, dt } = ctx;
  m.t += dt;

  const idleSec = (now - Math.max(ctx.lastInputAt, ctx.lastPointerMoveAt)) / 1000;
  const threshold = Number.isFinite(ctx.sleepIdleSec) ? ctx.sleepIdleSec : DEFAULT_SLEEP_IDLE_SEC;
  m.sleepRaw = idleSec > threshold && !ctx.keepAwake ? 1 : 0;
  const rate = m.sleepRaw < m.sleep ? 6.5 : 2.2;
  m.sleep += (m.sleepRaw - m.sleep) * Math.min(1, dt * rate);

  m.blinkTimer -= dt;
  if (m.blinkTimer <= 0) {
    m.blinkPhase = 1;
    m.blinkTimer = 2.2 + ctx.random() * 3.6;
  }
  m.blinkPhase = Math.max(0, m.blinkPhase - 9 * dt);
  m.close = m.blinkPhase > 0 ? m.blinkPhase : 0;

  const kb = ctx.keyboardVisible;
  m.typing = now - ctx.lastKeyAt < 650;
  m.mousing = kb && now - ctx.lastPointerMoveAt < 850 && m.sleep < 0.3;
  m.pureTyping = m.typing && !m.mousing;
  dropOldKeys(m, now);
  const targetEnergy = Math.min(1, m.keyCount / 7);
  m.energy += (targetEnergy - m.energy) * (1 - Math.exp(-9 * dt));
  if (m.pureTyping) m.groovePhase += dt * (4.8 + 5.2 * m.energy);

  m.hop = Math.max(0, m.hop - 11.5 * dt);
  m.rhythmBeat *= Math.exp(-7.5 * dt);
  if (m.rhythmBeat < 0.004) m.rhythmBeat = 0;
  m.earKick *= Math.exp(-8 * dt);

  const wave = Math.sin(m.groovePhase) * (0.58 + 0.44 * m.energy);
  let target = 0;
  if (m.pureTyping) target = kb ? clamp(0.5 * wave + 0.38 * m.keyBias, -0.9, 0.9) : clamp(0.22 * wave, -0.32, 0.32);
  else if (m.mousing && m.typing) target = 0.12 * Math.sin(m.groovePhase);
  const n = subSteps(dt);
  const h = dt / n;
  for (let i = 0; i < n; i++) {
    m.swayVel += ((target - m.sway) * 118 - 16 * m.swayVel) * h;
    m.sway = clamp(m.sway + m.swayVel * h, -1.2, 1.2);
  }

  stepParticles(m, ctx);
}

// Takes the step from ctx.dt: a fractional number passed as an argument would be boxed anew on
// every frame.
function stepParticles(m, ctx) {
  const dt = ctx.dt;
  const drift = Math.sin(6 * m.t) * 12 * dt;
  for (let i = 0; i < m.hearts.length; i++) {
    const p = m.hearts[i];
    p.t += 1.1 * dt;
    p.y += p.vy * dt;
    p.x += drift;
  }
  for (let i = 0; i < m.stars.length; i++) {
    const p = m.stars[i];
    p.t += 1.75 * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vy += 65 * dt;
  }
  const damp = Math.pow(0.28, dt);
  for (let i = 0; i < m.puffs.length; i++) {
    const p = m.puffs[i];
    p.t += 1.1 * dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.vx *= damp;
  }
  compact(m.hearts);
  compact(m.stars);
  compact(m.puffs);
}

export function particlesAlive(m) {
  return m.hearts.length + m.stars.length + m.puffs.length > 0;
}

// Spawners take points in stage units.
export function spawnHearts(m, n, x, y, random) {
  for (let i = 0; i < n; i++) {
    m.hearts.push({ x: x + (random() - 0.5) * 90, y: y + random() * 24, vy: -22 - 14 * random(), t: 0 });
  }
}

export function spawnStars(m, n, x, y, random) {
  for (let i = 0; i < n; i++) {
    const angle = -Math.PI / 2 + (random() - 0.5) * 2.1;
    const speed = 28 + 44 * random();
    m.stars.push({
      x: x + (random() - 0.5) * 14,
      y: y + (random() - 0.5) * 10,
      vx: Math.cos(angle) * speed,
      vy: Math.sin(angle) * speed - 10,
      r: 3.4 + 2.4 * random(),
      rot: random() * Math.PI,
      t: 0,
    });
  }
  if (m.stars.length > STAR_CAP) m.stars.splice(0, m.stars.length - STAR_CAP);
}

export function spawnPuffs(m, n, x, y, random) {
  for (let i = 0; i < n; i++) {
    const side = i % 2 === 0 ? -1 : 1;
    m.puffs.push({
      x: x + side * (28 + 14 * random()),
      y: y + 10 * random(),
      vx: side * (22 + 14 * random()),
      vy: -24 - 14 * random(),
      r: 5.5 + 2.8 * random(),
      t: 0,
    });
  }
  if (m.puffs.length > PUFF_CAP) m.puffs.splice(0, m.puffs.length - PUFF_CAP);
}
