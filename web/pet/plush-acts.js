// Timing of the plush characters' own motion: the idle-act clock (acts drawn at random, never the
// same twice in a row), the signature clock (a wink, or the bunny's yaha) and the pure pose rules
// (act envelope, head targets, paw clamp). Pure: no three.js, time in milliseconds.

import { clamp } from './engine-kit.js';
import { smootherstep } from './controllers.js';

const between = (random, [a, b]) => a + (b - a) * random();

// acts: [{name, ms}]; first: delay of the first act after creation; blocked, after: [min, max]
// of the pause when acts are not allowed and after an act; keyDelay: minimum pause after a key
// or a poke.
export function createActClock({ acts, first, blocked, after, keyDelay }, random = Math.random, now = 0) {
  const st = { kind: null, start: 0, ms: 0, next: now + first, last: -1 };
  return {
    update(t, allowed) {
      if (!allowed) {
        if (st.kind) st.kind = null;
        if (st.next < t + blocked[0]) st.next = t + between(random, blocked);
      } else if (st.kind && t - st.start >= st.ms) {
        st.kind = null;
        st.next = t + between(random, after);
      } else if (!st.kind && t >= st.next) {
        let i = Math.min(acts.length - 1, Math.floor(random() * acts.length));
        if (i === st.last) i = (i + 1) % acts.length;
        st.last = i;
        st.kind = acts[i].name;
        st.start = t;
        st.ms = acts[i].ms;
      }
      return { kind: st.kind, u: st.kind ? clamp((t - st.start) / st.ms, 0, 1) : 0 };
    },
    interrupt(t) {
      st.kind = null;
      st.next = Math.max(st.next, t + keyDelay);
    },
    get kind() {
      return st.kind;
    },
    get next() {
      return st.next;
    },
  };
}

// The signature: a request holds it for its duration and pushes the next automatic one.
export function createSignatureClock({ first, every, autoMs }, random = Math.random, now = 0) {
  const st = { end: -1e9, next: now + first };
  const request = (t, ms) => {
    st.end = Math.max(st.end, t + ms);
    st.next = t + between(random, every);
  };
  return {
    request,
    update(t, canAuto) {
      if (canAuto && t >= st.next) request(t, autoMs);
      return t < st.end;
    },
    get end() {
      return st.end;
    },
  };
}

// Act envelope over its progress u: a smooth rise over [0, rise], a smooth fall over [fall, 1].
export const actEnvelope = (u, rise = 0.16, fall = 0.84) => smootherstep(0, rise, u) * (1 - smootherstep(fall, 1, u));

// Head targets [turn, nod, tilt]: the first row that matches.
export function headTarget(f, base) {
  const { t } = f;
  if (f.asleep) return [0, -0.06, 0.09];
  if (f.shielding || f.shield > 0.08) return [-0.06, base + 0.1, 0.06];
  if (f.celebrating) return [0, base - 0.06, 0.11 * Math.sin(t / 140)];
  if (f.petting) return [-f.petSide * 0.08, base - 0.06, f.petSide * 0.14 + 0.06 * Math.sin(t / 300)];
  if (f.rhythm) {
    const turn = f.peekDir ? f.peekDir * (0.24 + 0.08 * f.beat) : f.side * 0.14;
    return [turn, base - 0.04 + 0.1 * f.beat, -f.peekDir * 0.1 + f.side * (0.06 + 0.08 * f.beat)];
  }
  if (f.looking) return [f.lastPaw === 'L' ? -0.16 : 0.16, -0.12, 0];
  if (f.aiWaiting) return [0.1, base - 0.06, 0.12 + 0.05 * Math.sin(t / 360)];
  if (f.peekDir && !f.following) return [f.peekDir * 0.22 + 0.04 * Math.sin(t / 2400), base - 0.02, -f.peekDir * 0.09 + 0.03 * Math.sin(t / 3000)];
  if (f.following) {
    return [
      0.34 * Math.tanh(0.26 * f.pdx),
      clamp(base + 0.16 * Math.tanh(0.24 * f.pdy), -0.34, -0.06),
      clamp(-0.06 * Math.tanh(0.25 * f.pdx), -0.06, 0.06),
    ];
  }
  if (f.signature) return [0.06, base - 0.04, -0.08];
  if (f.mousing) return [-0.14, -0.14, 0];
  return [0.05 * Math.sin(t / 2500), base, 0.025 * Math.sin(t / 3200)];
}

// A key target in upper-body space, kept on the paw's own side and in front of the body:
// x within [shoulder - outer, -inner] for the left paw ([inner, shoulder + outer] right), y within
// [yMin, shoulder y + 0.20], z within [0.44, 0.64].
export function clampPawTarget(side, p, shoulder, { inner = 0.3, outer = 0.3, yMin = 0.2 } = {}) {
  const sx = Math.abs(shoulder[0]);
  const x = side === 'L' ? clamp(p[0], -sx - outer, -inner) : clamp(p[0], inner, sx + outer);
  return [x, clamp(p[1], yMin, shoulder[1] + 0.2), clamp(p[2], 0.44, 0.64)];
}
