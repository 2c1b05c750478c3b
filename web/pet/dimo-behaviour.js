// Dimo's behaviour without any drawing: the posture springs (sit, stand, lie, stretch, walk), the
// idle episodes, the mouth moods, the grumpiness meter with its strike, pokes, hops and spins, and
// the AI reactions. The engine feeds it one record of inputs per frame and reads the pose back;
// a figure with the same postures (the hoodie doll) can drive its own model from the same brain.
// Pure: no three.js, no DOM; time and the random source are passed in.

import { clamp, damp, mix, smooth } from './engine-kit.js';

export const STAND_AFTER = 12000;
export const JUMP_MS = 720;
export const WALK = Object.freeze({ MIN_X: -0.72, MAX_X: 0.68, SPEED: 0.66, RUSH: 1.55, CYCLE: 1.15, TURN: 3.2, DUTY: 0.62 });
export const PET_SCALE = 0.88;
export const STRIDE = ((WALK.SPEED * WALK.CYCLE * WALK.DUTY) / PET_SCALE) * 1.28;
export const HOME_YAW = -0.6;

export const EPISODES = Object.freeze([
  { id: 'lookout', weight: 2, tags: ['lookout'], steps: [{ kind: 'stand', ms: [4200, 6200] }] },
  { id: 'walk_look', weight: 3, tags: ['walk', 'lookout'], steps: [{ kind: 'walk', to: 'far' }, { kind: 'stand', ms: [2600, 4000] }, { kind: 'walk', to: 'home' }] },
  { id: 'walk_nap', weight: 2, tags: ['walk', 'rest'], steps: [{ kind: 'walk', to: 'far' }, { kind: 'lie', ms: [9500, 14500] }, { kind: 'walk', to: 'home' }] },
  { id: 'nap_lie', weight: 2, tags: ['rest'], steps: [{ kind: 'lie', ms: [11000, 17000] }] },
  { id: 'stretch', weight: 3, tags: ['stretch'], steps: [{ kind: 'stand', ms: [800, 1100] }, { kind: 'stretch', ms: [3400, 3400] }, { kind: 'stand', ms: [1300, 1900] }] },
  { id: 'chase', weight: 2, tags: ['play'], steps: [{ kind: 'stand', ms: [800, 1100] }, { kind: 'chase', ms: [3100, 3100] }, { kind: 'stand', ms: [1200, 1800] }] },
  { id: 'lick', weight: 3, tags: ['groom'], steps: [{ kind: 'lick', ms: [3600, 3600] }] },
]);

const env = (u) => smooth(0, 0.25, u) * (1 - smooth(0.7, 1, u));
const quiet = { open: 0, wide: 1, tongue: 0, tongueX: 0, squint: 0, squeeze: 0 };
export const MOUTH_ACTS = Object.freeze({
  smile: { ms: 900, out: (u, b) => ({ open: 0.22 * b, wide: 1 + 0.3 * b }) },
  grin: { ms: 650, out: (u, b) => ({ open: 0.55 * b, wide: 1 + 0.25 * b }) },
  hum: { ms: 260, out: (u, b) => ({ open: 0.3 * b }) },
  lick: { ms: 900, out: (u, b) => ({ tongue: 0.78 * b, tongueX: mix(-0.42, 0.42, smooth(0.22, 0.78, u)), wide: 1 + 0.12 * b }) },
  pawlick: { ms: 920, out: (u, b) => ({ tongue: 0.82 * b, tongueX: -0.26 + 0.12 * Math.sin(Math.PI * u), wide: 1 + 0.08 * b }) },
  chatter: { ms: 900, out: (u, b) => ({ open: 0.32 * Math.abs(Math.sin(3 * Math.PI * u)) * b }) },
  pout: { ms: 1300, out: (u, b) => ({ wide: 1 - 0.32 * b }) },
  yawn: { ms: 2300, out: (u, b) => ({ open: b * b, wide: 1 - 0.28 * b, squint: b, squeeze: b > 0.35 ? 1 : 0 }) },
  mumble: { ms: 1100, out: (u, b) => ({ open: 0.1 * Math.abs(Math.sin(4 * Math.PI * u)) * b }) },
});

// The output of a mouth act at progress u (0..1); unnamed outputs keep their quiet values.
export function mouthActOutput(name, u, acts = MOUTH_ACTS) {
  const act = acts[name];
  if (!act) return { ...quiet };
  const uu = clamp(u, 0, 1);
  return { ...quiet, ...act.out(uu, env(uu)) };
}

const uniform = (rng, a, b) => a + (b - a) * rng();
export const wrapAngle = (a) => a - 2 * Math.PI * Math.round(a / (2 * Math.PI));
// Facing "in" (toward the desk's middle): at home and right of it toward the viewer's left front.
export const yawIn = (x) => (x < -0.3 ? -HOME_YAW : HOME_YAW);

// The episode to run next: none of the last two, and no tag shared with the previous one; when
// that leaves nothing, anything but the last. Weighted draw scaled by the pool's total weight.
export function pickEpisode(history, lastTags, rng) {
  const recent = history.slice(-2);
  let pool = EPISODES.map((e, i) => i).filter((i) => !recent.includes(i) && !EPISODES[i].tags.some((t) => lastTags.includes(t)));
  if (!pool.length) pool = EPISODES.map((e, i) => i).filter((i) => i !== history[history.length - 1]);
  const total = pool.reduce((s, i) => s + EPISODES[i].weight, 0);
  let r = rng() * total;
  for (const i of pool) {
    r -= EPISODES[i].weight;
    if (r < 0) return i;
  }
  return pool[pool.length - 1];
}

// A walk target away from home: from the left go right, from the right go left, else right more often.
export function pickFar(x, rng) {
  const right = x < -0.2 ? true : x > 0.2 ? false : rng() < 0.55;
  return right ? uniform(rng, 0.42, WALK.MAX_X) : uniform(rng, WALK.MIN_X, -0.4);
}

// One leg of the walk cycle: the foot's offset along the body (dz) and its lift (dy).
export function gaitLeg(phase, offset, strideScale) {
  let u = (phase + offset) % 1;
  if (u < 0) u += 1;
  if (u < WALK.DUTY) return { dz: STRIDE * strideScale * (0.5 - u / WALK.DUTY), dy: 0, swing: 0 };
  const s = (u - WALK.DUTY) / (1 - WALK.DUTY);
  return { dz: STRIDE * strideScale * (smooth(0, 1, s) - 0.5), dy: 0.18 * Math.sin(Math.PI * s) * strideScale, swing: Math.sin(Math.PI * s) };
}
export const GAIT_OFFSETS = Object.freeze({ hindL: 0, frontL: 0.25, hindR: 0.5, frontR: 0.75 });

// A hop of JUMP_MS: crouch, flight, landing squash. kE is the eased stand amount.
export function hopShape(u, kE) {
  if (!(u >= 0 && u <= 1)) return { height: 0, squash: 0, tuck: 0 };
  if (u < 0.18) return { height: 0, squash: Math.sin((Math.PI * u) / 0.18), tuck: 0 };
  if (u < 0.82) {
    const a = (u - 0.18) / 0.64;
    return { height: mix(0.42, 0.24, kE) * 4 * a * (1 - a), squash: 0, tuck: Math.sin(Math.PI * a) };
  }
  return { height: 0, squash: 0.6 * Math.sin((Math.PI * (u - 0.82)) / 0.18), tuck: 0 };
}

// The grumpiness meter. Fast typing raises `annoy` (kept within 0..1); at 0.92 a strike starts.
export function createMoodMeter() {
  const m = { annoy: 0, grumpy: 0, strikeAmt: 0, strikeAt: -1e9, strikeEnd: 0, cooldownEnd: 0, dir: -1, huffAt: -1e9, keys: [] };
  const striking = (now) => m.strikeEnd > 0 && now < m.strikeEnd;
  return {
    m,
    striking,
    // A key press; returns true when this key starts a strike.
    press(now) {
      m.keys.push(now);
      while (m.keys.length && now - m.keys[0] > 1600) m.keys.shift();
      if (striking(now)) {
        if (now - m.huffAt > 420) m.huffAt = now;
        m.strikeEnd = Math.min(m.strikeEnd + 220, m.strikeAt + 10500);
        return false;
      }
      if (now < m.cooldownEnd || m.keys.length < 6) return false;
      const burst = clamp((m.keys.length - 5) / 8, 0.15, 1);
      m.annoy = clamp(m.annoy + 0.022 + 0.026 * burst, 0, 1);
      if (m.annoy < 0.92) return false;
      m.strikeAt = now;
      m.strikeEnd = now + 7500;
      m.dir = -m.dir;
      m.huffAt = now;
      return true;
    },
    // A pat on the head ends a strike and calms.
    pat(now) {
      if (m.strikeEnd > 0) m.strikeEnd = 0;
      m.annoy = clamp(m.annoy - 0.55, 0, 1);
      m.cooldownEnd = Math.max(m.cooldownEnd, now + 14000);
    },
    step(now, dt, { petted = false, pet = 0, asleep = false, grabbed = false, moodDebug = null } = {}) {
      while (m.keys.length && now - m.keys[0] > 1600) m.keys.shift();
      const lastKey = m.keys.length ? m.keys[m.keys.length - 1] : -1e9;
      if (petted || pet > 0.25) {
        m.annoy = clamp(m.annoy - 1.8 * dt, 0, 1);
        if (m.strikeEnd > 0) {
          m.strikeEnd = 0;
          m.cooldownEnd = Math.max(m.cooldownEnd, now + 18000);
        }
      } else if (m.strikeEnd > 0 && now >= m.strikeEnd) {
        m.strikeEnd = 0;
        m.cooldownEnd = now + 20000;
        m.annoy = 0.25;
      } else if (now - lastKey > 2000 || m.keys.length < 5) m.annoy = clamp(m.annoy - 0.18 * dt, 0, 1);
      const onStrike = striking(now) && !asleep && !grabbed;
      const goal = onStrike ? 1 : moodDebug === 'grumpy' ? 0.68 : smooth(0.45, 0.9, m.annoy) * (1 - pet);
      m.grumpy += (goal - m.grumpy) * (1 - Math.exp(-dt * (goal > m.grumpy ? 8 : 5)));
      const sg = onStrike ? 1 : 0;
      m.strikeAmt += (sg - m.strikeAmt) * (1 - Math.exp(-dt * (sg > m.strikeAmt ? 9 : 6)));
      if (m.grumpy < 0.0015 && goal === 0) m.grumpy = 0;
      if (m.strikeAmt < 0.0015 && sg === 0) m.strikeAmt = 0;
      const hu = (now - m.huffAt) / 380;
      return { onStrike, huff: hu >= 0 && hu < 1 ? Math.sin(Math.PI * hu) : 0 };
    },
    state: () => ({ annoy: round2(m.annoy), grumpy: round2(m.grumpy), strike: round2(m.strikeAmt), dir: m.dir }),
  };
}
const round2 = (v) => Math.round(v * 100) / 100;

// Small random mouth moods, plus the acts that episodes, pokes and AI events play directly.
// A figure with its own mouth tunes it: `acts` (same shape as MOUTH_ACTS), the first act's delay,
// the idle time and chance that bring a yawn, and the pool of everyday moods.
const DIMO_MOUTH = Object.freeze({ acts: MOUTH_ACTS, first: [3000, 6000], idleMs: 25000, yawnP: 0.6, moods: ['smile', 'smile', 'smile', 'pout', 'chatter', 'lick'] });
export function createMouthMood({ now = 0, rng = Math.random, tune = DIMO_MOUTH } = {}) {
  const { acts, first, idleMs: yawnIdle, yawnP, moods } = { ...DIMO_MOUTH, ...tune };
  const s = { act: null, at: 0, nextAt: now + uniform(rng, first[0], first[1]), keys: [], wasAsleep: false };
  const play = (name, t) => {
    s.act = name;
    s.at = t;
  };
  return {
    play,
    current: () => s.act,
    key(label, t) {
      s.keys.push(t);
      while (s.keys.length && t - s.keys[0] > 1000) s.keys.shift();
      if (s.act && s.act !== 'pout') return;
      if (label === 'ret') play('grin', t);
      else if (s.keys.length >= 8) play('pout', t);
      else if (rng() < 0.08) play('hum', t);
    },
    step(t, { asleep = false, sleep = 0, busy = false, idleMs = 0 } = {}) {
      if (s.wasAsleep && !asleep) play('yawn', t);
      s.wasAsleep = asleep;
      if (s.act && t - s.at >= acts[s.act].ms) {
        s.act = null;
        s.nextAt = t + (asleep ? uniform(rng, 6000, 13000) : uniform(rng, 4000, 11000));
      }
      if (!s.act && t >= s.nextAt && !busy) {
        if (asleep) play('mumble', t);
        else if (sleep > 0.15 || idleMs > yawnIdle) play(rng() < yawnP ? 'yawn' : 'pout', t);
        else play(moods[Math.min(moods.length - 1, Math.floor(rng() * moods.length))], t);
      }
      return s.act ? { name: s.act, ...mouthActOutput(s.act, (t - s.at) / acts[s.act].ms, acts) } : { name: null, ...quiet };
    },
  };
}

// The whole brain: postures, episodes, mood, mouth, events. `step` takes the frame's inputs:
//   now, dt, shown, sleep, grabbed, petted, pet (eased 0..1), shield, peeking, edgePeek (active),
//   rhythm, aiWaiting, aiCelebrateAt, keyHeld, lastKey, lastWorkMouse, lastMouse, moodDebug
// and returns the posture record P with the mood, mouth and event amounts.
export function createDimoBrain({ now = 0, rng = Math.random } = {}) {
  const P = {
    k: 0, kv: 0, lie: 0, liev: 0, stretch: 0, stretchv: 0, lickAmt: 0, lickv: 0,
    x: 0, yaw: 0, yawv: 0, v: 0, vv: 0, phase: 0, amp: 0, tailWalk: 0, chase: 0, chaseDir: 1,
    kE: 0, moving: false, yawErr: 0, act: 'sit', goalYaw: 0, rushing: false,
  };
  const ev = {
    pokeAt: -1e9, hopAt: -1e9, hopStanding: false, hopPending: null, spinAt: -1e9, spinDir: 1,
    earL: -1e9, earR: -1e9, earTiltAt: -1e9, earTiltSide: 1, tailFlickAt: -1e9, waveAt: -1e9, waveSide: 1,
    mousePokeEnd: -1e9, celebrateStamp: null, celebrateEnd: -1e9, secondHopAt: null, nextAiWave: 0,
  };
  const E = { ep: null, nextStart: now + STAND_AFTER, history: [], lastTags: [], lastIdx: -1 };
  const mood = createMoodMeter();
  const mouth = createMouthMood({ now, rng });
  const out = { P, ev, mood: mood.m, mouthOut: null, episode: null, sleepy: false, calm: false, inputNow: false, asleep: false };
  let lastNow = now;
  let pair = [0, 0];

  function dropEpisode(t, delay) {
    E.ep = null;
    E.nextStart = Math.max(E.nextStart, t + delay);
  }
  function startEpisode(steps, t, tags, idx) {
    E.ep = { steps, i: -1, tags, idx };
    nextStep(t);
  }
  function nextStep(t) {
    const ep = E.ep;
    ep.i += 1;
    if (ep.i >= ep.steps.length) {
      E.ep = null;
      E.nextStart = t + uniform(rng, 10000, 24000);
      return;
    }
    const def = ep.steps[ep.i];
    ep.kind = def.kind;
    ep.stepStart = t;
    ep.yawAtStart = P.yaw;
    ep.cue = false;
    ep.cueAt = -1e9;
    if (def.kind === 'walk' || def.kind === 'face_front') {
      ep.target = def.to === 'home' ? 0 : typeof def.to === 'number' ? def.to : pickFar(P.x, rng);
      ep.home = def.to === 'home';
      ep.ready = true;
      ep.armedAt = t;
      ep.dur = def.kind === 'face_front' ? 3500 : 15000;
    } else {
      ep.dur = uniform(rng, def.ms[0], def.ms[1]);
      ep.ready = false;
      ep.armedAt = 0;
    }
  }

  // Sets the posture goal for the running step; advances the steps.
  function runEpisode(t, goal) {
    const ep = E.ep;
    const home = Math.abs(P.x) < 0.3;
    const side = (atHome, right, left) => (home ? atHome : P.x > 0 ? right : left);
    const u = ep.ready ? clamp((t - ep.armedAt) / ep.dur, 0, 1) : 0;
    const errTo = (y) => Math.abs(wrapAngle(y - P.yaw));
    ep.u = u;
    switch (ep.kind) {
      case 'stand':
        Object.assign(goal, { k: 1, yaw: yawIn(P.x), act: 'stand' });
        if (!ep.ready && P.k > 0.9 && P.lie < 0.08 && errTo(goal.yaw) < 0.16) arm(ep, t);
        break;
      case 'walk':
        Object.assign(goal, { k: 1, x: ep.target, yaw: yawIn(ep.target), act: 'walk' });
        if (Math.abs(P.x - ep.target) < 0.016 && P.v < 0.035) {
          if (ep.home && ep.i === ep.steps.length - 1) {
            ep.kind = 'face_front';
            ep.stepStart = t;
            ep.armedAt = t;
            ep.dur = 3500;
            return runEpisode(t, goal);
          }
          return nextStep(t);
        }
        if (t - ep.armedAt > ep.dur) return nextStep(t);
        return;
      case 'face_front':
        Object.assign(goal, { k: 1, yaw: 0, act: 'stand' });
        if (Math.abs(P.yaw) < 0.1 || t - ep.armedAt > ep.dur) return nextStep(t);
        return;
      case 'lie':
        Object.assign(goal, { k: 1, lie: 1, yaw: side(-0.52, -0.55, 0.55), act: 'lie' });
        if (!ep.ready && P.k > 0.92 && errTo(goal.yaw) < 0.14) arm(ep, t);
        break;
      case 'stretch': {
        Object.assign(goal, { k: 1, yaw: side(-0.45, -0.5, 0.5), act: 'stretch' });
        if (!ep.ready && P.k > 0.92 && P.lie < 0.06 && errTo(goal.yaw) < 0.14) arm(ep, t);
        goal.stretch = ep.ready ? smooth(0, 0.14, u) * (1 - smooth(0.68, 0.9, u)) : 0;
        if (ep.ready && u > 0.22 && !ep.cue) {
          ep.cue = true;
          mouth.play('yawn', t);
        }
        break;
      }
      case 'chase': {
        Object.assign(goal, { k: 1, act: 'chase' });
        if (!ep.ready) {
          goal.yaw = yawIn(P.x);
          if (P.k > 0.92 && P.lie < 0.06 && errTo(goal.yaw) < 0.14) {
            arm(ep, t);
            ep.yawAtArm = P.yaw;
            P.chaseDir = P.yaw > 0 ? -1 : 1;
          }
        }
        if (ep.ready) {
          const e = smooth(0, 0.15, u) * (1 - smooth(0.84, 1, u));
          P.chase = (0.5 - 0.5 * Math.cos(4 * Math.PI * u)) * e;
          goal.yaw = ep.yawAtArm + P.chaseDir * 1.75 * P.chase;
        }
        break;
      }
      case 'lick':
        Object.assign(goal, { k: 0, yaw: 0, act: 'lick' });
        if (!ep.ready && P.k < 0.12 && P.lie < 0.05 && Math.abs(P.yaw) < 0.12) arm(ep, t);
        if (ep.ready && P.lickAmt > 0.65 && ep.armedAt + ep.dur - t > 650 && t - ep.cueAt > 1050) {
          ep.cueAt = t;
          mouth.play('pawlick', t);
        }
        break;
      default:
        break;
    }
    if (!ep.ready && t - ep.stepStart > 3500) arm(ep, t);
    if (ep.ready && u >= 1) {
      if (ep.kind === 'chase') P.yaw = wrapAngle(P.yaw);
      nextStep(t);
    }
  }
  function arm(ep, t) {
    ep.ready = true;
    ep.armedAt = t;
  }

  function startHop(t, delayIfLying) {
    if (t - ev.hopAt < JUMP_MS) return false;
    if (P.lie > 0.3) {
      ev.hopPending = t + delayIfLying;
      return true;
    }
    ev.hopAt = t;
    ev.hopStanding = P.k > 0.5;
    return true;
  }

  const brain = {
    out,
    mood,
    mouth,
    episodes: E,
    atHome: () => P.k < 0.35 && Math.abs(P.x) < 0.04 && Math.abs(P.yaw) < 0.2,
    // A key press; returns true when Dimo is on strike (the key starts or continues one).
    press(label, t) {
      const started = mood.press(t);
      mouth.key(label, t);
      if (started) dropEpisode(t, 4000);
      return mood.striking(t);
    },
    poke(part, side, combo, t) {
      ev.pokeAt = t;
      dropEpisode(t, 8000);
      const c = Number(combo) || 1;
      switch (part) {
        case 'ear':
          if (side < 0) ev.earL = t;
          else ev.earR = t;
          ev.earTiltAt = t;
          ev.earTiltSide = side < 0 ? -1 : 1;
          mouth.play(c >= 2 ? 'pout' : 'smile', t);
          break;
        case 'tail':
          ev.tailFlickAt = t;
          mouth.play(c >= 2 ? 'grin' : 'chatter', t);
          break;
        case 'paw':
          ev.waveAt = t;
          ev.waveSide = side < 0 ? -1 : 1;
          mouth.play('grin', t);
          break;
        case 'desk':
          mouth.play('hum', t);
          break;
        case 'mouse':
          ev.mousePokeEnd = t + 420;
          mouth.play('smile', t);
          break;
        case 'head':
          mood.pat(t);
          if (c >= 2) ev.tailFlickAt = t;
          mouth.play(c >= 2 ? 'grin' : 'smile', t);
          break;
        default:
          if (t - ev.hopAt < JUMP_MS) return;
          startHop(t, 420);
          if (c >= 2) {
            ev.spinAt = ev.hopPending ?? t;
            ev.spinDir = c % 2 === 1 ? 1 : -1;
          }
          mouth.play('grin', t);
      }
    },
    step(inp) {
      const t = inp.now;
      const dt = clamp(inp.dt ?? (t - lastNow) / 1000, 0.001, 0.11);
      lastNow = t;
      const shown = inp.showKeyboard !== false;
      const sleep = clamp(Number(inp.sleep) || 0, 0, 1);
      const asleep = sleep > 0.5;
      const grabbed = !!inp.grabbed;
      const petted = !!inp.petted;
      const workMouse = shown && t - (inp.lastWorkMouse ?? -1e9) < 1600 && !grabbed && !petted;
      const idle = t - Math.max(inp.lastKey ?? -1e9, inp.lastWorkMouse ?? -1e9);
      const celebrating = t < ev.celebrateEnd;
      const inputNow =
        workMouse || (shown && (inp.keyHeld || t - (inp.lastKey ?? -1e9) < 2500)) || !!inp.rhythm || !!inp.aiWaiting || celebrating || !!inp.shield;
      const sleepy = sleep > 0.05 && t - ev.pokeAt > 2500;
      const calm = !sleepy && !petted && !grabbed && !inputNow && !inp.peeking && !inp.edgePeek && idle > STAND_AFTER;
      out.inputNow = inputNow;
      out.sleepy = sleepy;
      out.calm = calm;
      out.asleep = asleep;

      // mood
      const md = mood.step(t, dt, { petted, pet: inp.pet || 0, asleep, grabbed, moodDebug: inp.moodDebug });
      out.onStrike = md.onStrike;
      out.huff = md.huff;
      if (md.onStrike && E.ep) dropEpisode(t, 4000);

      // AI
      if (inp.aiCelebrateAt && inp.aiCelebrateAt !== ev.celebrateStamp) {
        ev.celebrateStamp = inp.aiCelebrateAt;
        if (!grabbed) {
          ev.celebrateEnd = t + 1450;
          dropEpisode(t, 6000);
          startHop(t, 320);
          ev.secondHopAt = (ev.hopPending ?? t) + 660;
          ev.tailFlickAt = t;
          ev.earL = t;
          ev.earR = t + 120;
          mouth.play('grin', t);
        }
      }
      if (ev.secondHopAt !== null && t >= ev.secondHopAt) {
        if (!grabbed && !asleep) {
          ev.hopAt = ev.secondHopAt;
          ev.hopStanding = P.k > 0.5;
        }
        ev.secondHopAt = null;
      }
      if (ev.hopPending !== null && t >= ev.hopPending) {
        ev.hopAt = ev.hopPending;
        ev.hopStanding = P.k > 0.5;
        ev.hopPending = null;
      }
      const waitOk = inp.aiWaiting && !asleep && !grabbed && !petted && mood.m.strikeAmt < 0.25 && P.kE < 0.35 && Math.abs(P.x) < 0.08;
      if (waitOk) {
        if (t >= ev.nextAiWave) {
          // on the schedule, not on the frame that noticed it
          const at = ev.nextAiWave && t - ev.nextAiWave < 1180 ? ev.nextAiWave : t;
          ev.nextAiWave = at + 1180;
          ev.waveAt = at;
          ev.waveSide = 1;
          ev.earR = t;
          mouth.play('smile', t);
        }
      } else ev.nextAiWave = 0;

      // episodes
      if (!calm) {
        if (E.ep) dropEpisode(t, 4000);
        else E.nextStart = Math.max(E.nextStart, t + 4000);
      } else if (!E.ep && t >= E.nextStart) {
        if (Math.abs(P.x) > 0.02) startEpisode([{ kind: 'walk', to: 'home' }], t, [], -1);
        else if (idle <= 58000) {
          const i = pickEpisode(E.history, E.lastTags, rng);
          E.history.push(i);
          if (E.history.length > 4) E.history.shift();
          E.lastIdx = i;
          E.lastTags = EPISODES[i].tags;
          startEpisode(EPISODES[i].steps, t, EPISODES[i].tags, i);
        }
      }

      // posture goal
      const goal = { x: P.x, yaw: 0, k: 0, lie: 0, stretch: 0, speed: WALK.SPEED, act: 'sit' };
      if (!E.ep || E.ep.kind !== 'chase') P.chase = Math.max(0, P.chase - dt * 3);
      if (inputNow || inp.peeking || inp.edgePeek) Object.assign(goal, { x: 0, speed: WALK.RUSH });
      else if (sleepy) {
        const home = Math.abs(P.x) < 0.3;
        const yaw = P.lie > 0.35 && Math.abs(P.yaw) > 0.15 ? Math.sign(P.yaw) * 0.55 : home ? -0.52 : P.x > 0 ? -0.55 : 0.55;
        Object.assign(goal, { k: 1, lie: 1, yaw, act: 'sleep' });
      } else if (E.ep) runEpisode(t, goal);
      if (t - ev.hopAt < JUMP_MS + 300 && ev.hopStanding) goal.k = 1;
      P.act = goal.act;
      const chasing = !!(E.ep && E.ep.kind === 'chase' && E.ep.ready);

      // springs
      const dx = goal.x - P.x;
      const moving = Math.abs(dx) > 0.015;
      const goalYaw = moving ? Math.sign(dx) * (Math.PI / 2) : goal.yaw;
      let yawErr = goalYaw - P.yaw;
      if (!chasing) yawErr = wrapAngle(yawErr);
      const turnReady = 1 - smooth(0.06, 0.3, Math.abs(yawErr));
      const upright = 1 - smooth(0.02, 0.24, Math.max(P.lie, P.stretch));
      const standReady = smooth(0.75, 0.97, P.k);
      const kGoal = moving ? 1 : mix(Math.max(goal.k, P.k > 0.45 ? 1 : 0), goal.k, turnReady);
      const lieGoal = moving ? 0 : goal.lie * turnReady * standReady;
      const stretchGoal = moving ? 0 : goal.stretch * turnReady * standReady;
      const rush = inputNow ? 2.1 : 1;
      const kf = (kGoal > P.k ? 4.2 : calm || sleepy ? 4.0 : 8.5) * rush;
      pair = damp(P.k, P.kv, kGoal, kf, dt, pair);
      P.k = clamp(pair[0], 0, 1);
      P.kv = pair[1];
      if (Math.abs(P.k - kGoal) < 0.0015 && Math.abs(P.kv) < 0.01) {
        P.k = kGoal;
        P.kv = 0;
      }
      const hopAhead = ev.hopPending !== null;
      pair = damp(P.lie, P.liev, lieGoal, lieGoal > P.lie ? 3.2 : hopAhead ? 8.5 : 4.2 * rush, dt, pair);
      [P.lie, P.liev] = snap(clamp(pair[0], 0, 1), pair[1], lieGoal);
      pair = damp(P.stretch, P.stretchv, stretchGoal, (stretchGoal > P.stretch ? 3.8 : 4.4) * rush, dt, pair);
      [P.stretch, P.stretchv] = snap(clamp(pair[0], 0, 1), pair[1], stretchGoal);
      P.kE = P.k * P.k * (3 - 2 * P.k);
      const lickGoal = E.ep && E.ep.kind === 'lick' && P.kE < 0.25 && !inputNow ? 1 : 0;
      pair = damp(P.lickAmt, P.lickv, lickGoal, lickGoal > P.lickAmt ? 4.8 : 6.2, dt, pair);
      [P.lickAmt, P.lickv] = snap(clamp(pair[0], 0, 1), pair[1], lickGoal);

      // tail raised while walking or standing sideways
      const tailUp = P.v > 0.05 || (moving && P.kE > 0.3) || (P.kE > 0.5 && Math.abs(Math.sin(P.yaw)) > 0.8 && !chasing);
      P.tailWalk += ((tailUp ? 1 : 0) - P.tailWalk) * (1 - Math.exp(-dt * (tailUp ? (inputNow ? 10 : 5) : 2.6)));
      if (!tailUp && P.tailWalk < 0.002) P.tailWalk = 0;

      // turning
      const tailReady = moving ? smooth(0.32, 0.78, P.tailWalk) : 1;
      const canTurn = chasing ? 1 : (goalYaw === 0 ? 1 : smooth(0.42, 0.72, P.kE)) * upright * tailReady;
      const tf = chasing ? 8.5 : 4.8 * (inputNow ? 1.7 : 1) * canTurn;
      if (tf < 0.05) P.yawv *= Math.exp(-8 * dt);
      else {
        pair = damp(0, P.yawv, yawErr, tf, dt, pair);
        const maxV = WALK.TURN * (chasing ? 2.4 : inputNow ? 1.9 : 1.15);
        P.yawv = clamp(pair[1], -maxV, maxV);
      }
      let dyaw = clamp(P.yawv * dt, -Math.abs(yawErr), Math.abs(yawErr));
      if (tf < 0.05) dyaw = P.yawv * dt;
      P.yaw += dyaw;
      if (Math.abs(yawErr - dyaw) < 0.002 && Math.abs(P.yawv) < 0.02) {
        P.yaw += yawErr - dyaw;
        P.yawv = 0;
      }

      // walking
      const gate = smooth(0.84, 0.98, P.kE) * (1 - smooth(0.1, 0.38, Math.abs(yawErr))) * upright;
      const vGoal = moving ? Math.min(goal.speed, 2.5 * Math.abs(dx)) * gate : 0;
      pair = damp(P.v, P.vv, vGoal, moving ? 5.6 : 7.5, dt, pair);
      P.v = Math.max(0, pair[0]);
      P.vv = pair[1];
      if (!moving && P.v < 0.002 && Math.abs(P.vv) < 0.01) {
        P.v = 0;
        P.vv = 0;
      }
      const stepX = Math.min(P.v * dt, Math.abs(dx));
      P.x = clamp(P.x + Math.sign(dx) * stepX, WALK.MIN_X, WALK.MAX_X);
      if (!moving && Math.abs(dx) < 0.015 && goal.x === 0 && Math.abs(P.x) < 0.0005) P.x = 0;

      // gait
      const turningInPlace = P.kE > 0.55 && Math.abs(yawErr) > 0.06 && !chasing && upright > 0.5;
      const stepping = P.v > 0.018 || turningInPlace || P.chase > 0.06;
      P.amp += ((stepping ? 1 : 0) - P.amp) * (1 - Math.exp(-dt * (stepping ? 6.5 : 4.2)));
      if (!stepping && P.amp < 0.002) P.amp = 0;
      if (P.amp > 0) P.phase = (P.phase + dt * (P.v > 0.018 ? P.v / (WALK.SPEED * WALK.CYCLE) : stepping ? 1.15 : 0.6)) % 1;
      P.moving = moving;
      P.yawErr = yawErr;
      P.goalYaw = goalYaw;
      P.rushing = inputNow && moving;

      // mouth
      const busy = petted || grabbed || P.v > 0.05 || t - ev.waveAt < 920 || md.onStrike || celebrating ||
        !!(E.ep && ['walk', 'chase', 'lick', 'stretch', 'face_front'].includes(E.ep.kind));
      out.mouthOut = mouth.step(t, { asleep, sleep, busy, idleMs: t - Math.max(inp.lastKey ?? -1e9, inp.lastMouse ?? -1e9) });
      out.celebrating = celebrating;
      out.episode = E.ep ? { kind: E.ep.kind, u: E.ep.u || 0, ready: E.ep.ready, idx: E.ep.idx, chaseDir: P.chaseDir } : null;
      const hu = (t - ev.hopAt) / JUMP_MS;
      out.hop = hopShape(hu, P.kE);
      out.hopping = hu >= 0 && hu < 1;
      const su = (t - ev.spinAt) / JUMP_MS;
      out.spin = su >= 0 && su <= 1 ? 2 * Math.PI * ev.spinDir * smooth(0.08, 0.9, su) : 0;
      return out;
    },
    // Whether the posture is still moving (the engine adds its own eased amounts).
    moving() {
      return (
        Math.abs(P.kv) > 0.01 || Math.abs(P.liev) > 0.01 || Math.abs(P.stretchv) > 0.01 || Math.abs(P.yawv) > 0.02 ||
        P.v > 0.015 || P.amp > 0.02 || P.lickAmt > 0.02 || out.hopping || out.spin !== 0 ||
        !!(E.ep && (E.ep.kind === 'chase' || E.ep.kind === 'stretch') && E.ep.ready) || Math.abs(P.lickv) > 0.01
      );
    },
  };
  return brain;
}

function snap(x, v, goal) {
  if (Math.abs(x - goal) < 0.0015 && Math.abs(v) < 0.01) return [goal, 0];
  return [x, v];
}
