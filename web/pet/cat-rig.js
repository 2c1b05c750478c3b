// The black cat's shape table and the pure parts of its motion: the tail's pose, the front legs'
// bend towards a paw target, the eye layers for a lid and gaze, and the idle-act schedule.
// Everything works on plain arrays, so it can be checked without a GPU.

import { clamp, mix, smooth } from './engine-kit.js';
import { profile, catmullRom } from './figure-kit.js';
import { smootherstep } from './controllers.js';

export const CAT_GEO = Object.freeze({
  BODY_H: 2.45,
  TOP0: 2.12,
  halfW: profile([[0, 0.74], [0.08, 0.78], [0.3, 0.86], [0.6, 0.88], [0.95, 0.82], [1.3, 0.74], [1.6, 0.66], [1.85, 0.6], [2.05, 0.57], [2.45, 0.5]]),
  frontZ: profile([[0, 0.46], [0.08, 0.5], [0.3, 0.57], [0.6, 0.61], [0.95, 0.59], [1.3, 0.55], [1.6, 0.53], [1.9, 0.49], [2.45, 0.43]]),
  backZ: profile([[0, -1.04], [0.08, -1.1], [0.3, -1.22], [0.6, -1.28], [0.95, -1.15], [1.3, -0.93], [1.6, -0.7], [1.9, -0.5], [2.45, -0.37]]),
  HEAD_Y: 2.27,
  HEAD_Z: 0.17,
  HEAD_R: Object.freeze([0.7, 0.57, 0.6]),
  LEG_R: 0.155,
  FOOT: 0.89,
  SHOULDER: Object.freeze({ L: Object.freeze([-0.25, 1.47, 0.19]), R: Object.freeze([0.25, 1.47, 0.19]) }),
  REST: Object.freeze({ L: Object.freeze([-0.23, 0.11, 0.76]), R: Object.freeze([0.23, 0.11, 0.76]) }),
  HOVER: Object.freeze({ L: Object.freeze([-0.46, 1.06, 0.9]), R: Object.freeze([0.46, 1.06, 0.9]) }),
});

// The torso loft at (u, v): angle u * 2 pi around, height v * BODY_H. Rounded at the seat and
// closing towards the neck (the top opening sits inside the head).
export function torsoPoint(u, v, out) {
  const g = CAT_GEO;
  const y = v * g.BODY_H;
  const a = u * Math.PI * 2;
  const b = Math.sqrt(1 - (1 - Math.min(1, y / 0.12)) ** 2);
  const c = 1 - 0.8 * smooth(g.TOP0, g.BODY_H, y);
  const fz = g.frontZ(y);
  const bz = g.backZ(y);
  out[0] = Math.cos(a) * g.halfW(y) * b * c;
  out[1] = y;
  out[2] = (fz + bz) / 2 + (Math.sin(a) * (fz - bz) / 2) * b * c;
  return out;
}

export const TAIL_UP = Object.freeze([[0.28, 0.38, -0.7], [0.8, 0.22, -0.6], [1.12, 0.32, -0.48], [1.27, 0.6, -0.4], [1.42, 0.82, -0.35], [1.62, 0.89, -0.33]]);
export const TAIL_DOWN = Object.freeze([[0.28, 0.38, -0.7], [0.82, 0.16, -0.6], [1.2, 0.12, -0.4], [1.4, 0.12, -0.08], [1.42, 0.12, 0.28], [1.26, 0.12, 0.52]]);

// The six key points of the tail for a lowered amount and a wag.
export function tailPoints(down, wag) {
  const k = smooth(0, 1, down);
  return TAIL_UP.map((p, i) => {
    const q = p.map((v, a) => mix(v, TAIL_DOWN[i][a], k));
    const w = Math.max(0, (i - 3) / 2);
    q[0] += wag * 0.2 * w * w;
    q[1] += Math.abs(wag) * 0.05 * w;
    return q;
  });
}
export const tailRadius = (t) => 0.118 * (1 + 0.7 * (1 - smooth(0, 0.16, t)) ** 2);
export const tailKey = (down, wag) => Math.round(down * 400) + 1000 * Math.round(wag * 400);
export const tailCurve = (points) => (t, out) => catmullRom(points, t, out);

// The front leg from the shoulder to a paw target (all in the cat's own space). Returns the foot
// (the target limited in reach), the tube's quadratic control and tip, and the outline's width.
// s is -1 for the left paw, 1 for the right; reachOpen is max(shield, edge peek).
export function legLayout(shoulder, paw, s, shield = 0, reachOpen = 0) {
  const F = CAT_GEO.FOOT;
  const maxLen = mix(1.66, 2.35, reachOpen);
  const foot = [...paw];
  const d = [foot[0] - shoulder[0], foot[1] - shoulder[1], foot[2] - shoulder[2]];
  const len = Math.hypot(...d);
  if (len > maxLen) for (let a = 0; a < 3; a += 1) foot[a] = shoulder[a] + (d[a] * maxLen) / len;
  const tip = [foot[0], foot[1] + 0.05 * F, foot[2] - 0.1 * F];
  const dx = tip[0] - shoulder[0];
  const dz = tip[2] - shoulder[2];
  const drop = shoulder[1] - tip[1];
  const slack = clamp(1 - drop / 1.25, 0, 1);
  const far = Math.hypot(dx, dz);
  const out = smooth(0.6, 1.0, far);
  const lifted = smooth(0.25, 0.7, foot[1]);
  const deskReach = smooth(0.32, 0.92, far) * (1 - reachOpen);
  const cz = shoulder[2] + dz / 2 + 0.08 + 0.45 * slack + 0.14 * far + 0.12 * deskReach;
  const control = [
    shoulder[0] + dx / 2 + s * (0.12 * slack + 0.05 * far + 0.22 * deskReach),
    tip[1] + drop * (0.5 - 0.35 * slack) + 0.16 * far + 0.1 * deskReach,
    mix(Math.max(cz, tip[2] + 0.32), cz, Math.max(out, lifted)),
  ];
  const rimW = mix(mix(0.03, 0.013, Math.max(out, lifted)), 0.038, shield);
  return { foot, tip, control, rimW, lifted };
}

export const legCoreRadius = (t) => CAT_GEO.LEG_R * mix(1.6, 0.8, smooth(0, 0.8, t));
export function legRimRadius(t, rimW, shield) {
  const core = legCoreRadius(t);
  const k = mix(smooth(0.3, 0.6, t), smooth(0.04, 0.3, t), shield);
  return core * (1 - 0.04 * (1 - k)) + rimW * k;
}
export function quadratic(a, c, b, t, out) {
  const u = 1 - t;
  for (let i = 0; i < 3; i += 1) out[i] = u * u * a[i] + 2 * u * t * c[i] + t * t * b[i];
  return out;
}

// The layers of one eye (s = -1 left, 1 right) for a lid amount c, gaze and mood. Each layer is
// [centre x, centre y, radius x, radius y, turn] in head space, or null when hidden.
export function eyeLayout(s, c, { gazeX = 0, gazeY = 0, happy = false, looking = false, grab = 0 } = {}) {
  const H = 0.158;
  const turn = -0.08 * s;
  const cx = 0.27 * s;
  const shutK = smooth(0.35, 0.7, c);
  const h = H * mix(1, happy ? 0.6 : 0.3, smooth(0, 0.8, c));
  const cy = happy ? 0.18 - 0.35 * H * shutK : 0.18 + (0.7 * h - H) * shutK;
  const shut = c > 0.7;
  const iris = [cx, cy, shut ? 0.2 * (happy ? 0.82 : 0.92) : 0.2, h, turn];
  let pupil = null;
  let glint = null;
  if (c < 0.45) {
    const rx = 0.06 * (looking ? 1.2 : 1) * (1 + 0.35 * grab);
    const lim = 0.18 - rx;
    const dx = clamp(0.084 * gazeX, -lim, lim);
    const room = h * Math.sqrt(Math.max(0, 1 - ((Math.abs(dx) + 0.7 * rx) / 0.2) ** 2));
    const ry = Math.min(0.12, 0.7 * room);
    const ylim = Math.max(0, room - ry);
    const dy = clamp(-H * 0.34 * gazeY, -ylim, ylim);
    pupil = [cx + dx, cy + dy, rx, ry, turn / 2];
    if (c < 0.3) glint = [cx + dx - 0.35 * rx, cy + dy + 0.45 * ry, 0.32 * rx, 0.32 * rx, 0];
  }
  const lid = shut ? [cx, happy ? cy - 0.42 * h : cy + 0.6 * h, 0.2 * (happy ? 1.0 : 1.08), h, turn] : null;
  return { iris, pupil, glint, lid, shut };
}

// ---------------------------------------------------------------------------------------------
// Idle acts

export const CAT_ACTS = Object.freeze(['groom_paw', 'cat_loaf', 'curious_tail']);
export const CAT_ACT_MS = Object.freeze({ groom_paw: 6400, cat_loaf: 10200, curious_tail: 5600 });

export const actEnvelope = (u) => smootherstep(0, 0.16, u) * (1 - smootherstep(0.84, 1, u));

// The act schedule: step(now, free) once a frame, pressed(now) on a key press.
export function createCatActs({ now = 0, rng = Math.random } = {}) {
  const st = { kind: null, start: 0, dur: 6400, nextAt: now + 5600, lastIdx: -1 };
  return {
    state: st,
    pressed(t) {
      st.kind = null;
      st.nextAt = Math.max(st.nextAt, t + 6200);
    },
    step(t, free) {
      if (st.kind) {
        if (!free) {
          st.kind = null;
          st.nextAt = t + 5800 + rng() * 4400;
        } else if (t - st.start >= st.dur) {
          st.kind = null;
          st.nextAt = t + 6200 + rng() * 4600;
        }
      } else if (free && t >= st.nextAt) {
        let i = Math.min(CAT_ACTS.length - 1, Math.floor(rng() * CAT_ACTS.length));
        if (i === st.lastIdx) i = (i + 1) % CAT_ACTS.length;
        st.lastIdx = i;
        st.kind = CAT_ACTS[i];
        st.start = t;
        st.dur = CAT_ACT_MS[st.kind];
      }
      const u = st.kind ? clamp((t - st.start) / st.dur, 0, 1) : 0;
      return { kind: st.kind, u, env: st.kind ? actEnvelope(u) : 0 };
    },
  };
}
