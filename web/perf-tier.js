// Performance tiers of the pet page and its engines, and the frame pacing that follows from them.

export const TIERS = Object.freeze(['low', 'high']);

// "low" or "high" from the page address' perf parameter, else null.
export function forcedTierFrom(search) {
  let value = null;
  try {
    value = new URLSearchParams(search || '').get('perf');
  } catch {
    return null;
  }
  return value === 'low' || value === 'high' ? value : null;
}

// Tier from the machine's hints; an unknown count or memory counts as 8.
export function detectTier({ cores, memory } = {}) {
  const c = Number.isFinite(cores) && cores > 0 ? cores : 8;
  const m = Number.isFinite(memory) && memory > 0 ? memory : 8;
  return c <= 4 || m <= 4 ? 'low' : 'high';
}

const SOFTWARE_GPU = /swiftshader|llvmpipe|softpipe|swrast|software|basic render|mali-4|intel.*u?hd graphics/i;

export function isWeakRenderer(rendererString) {
  return typeof rendererString === 'string' && SOFTWARE_GPU.test(rendererString);
}

const HIGH_ACTIVE = 1000 / 60;
const HIGH_RESTING = 1000 / 15;
const LOW_ACTIVE = 1000 / 40;
const LOW_RESTING = 1000 / 10;

// Frame interval in ms: the tier's full rate while something on the pet moves, else its lowest
// rate (breathing, blinks and sleep need no more).
export function frameInterval(tier, active = false, hidden = false) {
  if (hidden) return 250;
  const low = tier === 'low';
  if (active) return low ? LOW_ACTIVE : HIGH_ACTIVE;
  return low ? LOW_RESTING : HIGH_RESTING;
}

// A frame renders when forced or when it comes no more than 4 ms early.
export function shouldRender(now, last, interval, forced = false) {
  return forced || now - last >= interval - 4;
}

export function frameDt(now, last) {
  const dt = (now - last) / 1000;
  return Math.min(0.11, Math.max(0.001, Number.isFinite(dt) ? dt : 0.001));
}

export function subSteps(dt) {
  return Math.max(1, Math.ceil(dt * 60));
}

// The adaptive tier. It is fed whole frames: from the start of a frame drawn while active to the
// next animation frame the browser grants, so painting, compositing and the GL driver count as
// well as the page's script. A moving average above SLOW_FRAME_MS (the display cannot keep 45 fps)
// moves a "high" page down after 2.5 s; below FAST_FRAME_MS (a steady 60 Hz display or better) it
// moves back up after 6 s, only when its base tier is "high".
export const SLOW_FRAME_MS = 22;
export const FAST_FRAME_MS = 18;

export function createTierGovernor() {
  const g = {
    forced: null,
    base: 'high',
    tier: 'high',
    avg: 16,
    slowSince: null,
    fastSince: null,
    bootAt: 0,
    restart(base, now, forced = null) {
      g.forced = forced;
      g.base = forced || base;
      g.tier = g.base;
      g.avg = 16;
      g.slowSince = null;
      g.fastSince = null;
      g.bootAt = now;
      return g.tier;
    },
    // Returns the new tier when it changed, else null.
    sample(frameMs, now, active, hidden = false) {
      if (g.forced || !active || hidden || now - g.bootAt < 2000) {
        g.slowSince = null;
        g.fastSince = null;
        return null;
      }
      g.avg = 0.92 * g.avg + 0.08 * frameMs;
      if (g.tier === 'high') {
        if (g.avg > SLOW_FRAME_MS) {
          if (g.slowSince === null) g.slowSince = now;
          else if (now - g.slowSince > 2500) {
            g.tier = 'low';
            g.slowSince = null;
            return g.tier;
          }
        } else g.slowSince = null;
      } else if (g.base === 'high') {
        if (g.avg < FAST_FRAME_MS) {
          if (g.fastSince === null) g.fastSince = now;
          else if (now - g.fastSince > 6000) {
            g.tier = 'high';
            g.fastSince = null;
            return g.tier;
          }
        } else g.fastSince = null;
      }
      return null;
    },
  };
  return g;
}

// Device pixel ratio cap of the page's 2D canvas: 1 in the low tier (software rendering pays for
// every pixel).
export function overlayDprCap(tier) {
  return tier === 'low' ? 1 : 2;
}

// On a software rasteriser every update of the page composites the whole window on the CPU, and
// the style sheet's animations (the pills' shimmer, pulsing dot and ring, their entrances, the
// HUD's eased moves) would update it at the display's rate. The stepper holds each of them and
// moves it on by the time since the last call, so they advance only with the pet's own frames;
// a second call at the same time holds the animations begun since without moving any.
// An animation that its style pauses (the marquee under the pointer) stays where it is; one that
// reaches its end is finished, so its end events and fill behave as when it runs by itself.
// An animation that has left the document's list (finished, or ended by its style: a class
// changed, the element was hidden or moved) is taken off the timeline: WebKit keeps every
// animation that a script has seen alive while it has a timeline, with its keyframes and its
// element, and each restyle of a pill would start new ones.
export function createAnimationStepper(doc) {
  const own = new WeakMap(); // animation -> its current time in ms
  const next = []; // this step's times and ends, in the order of the document's list
  const ends = [];
  let listed = new Set(); // the animations of the last step
  let seen = new Set(); // this step's, filled anew (kept to spare an allocation each frame)
  let last = null;
  return {
    step(now) {
      const dt = last === null ? 0 : Math.max(0, now - last);
      last = now;
      const list = doc.getAnimations();
      seen.clear();
      for (const a of list) seen.add(a);
      for (const a of listed) if (!seen.has(a)) a.timeline = null;
      const gone = listed;
      listed = seen;
      seen = gone;
      // every read before the first write: a read after a write would restyle the page again
      next.length = 0;
      ends.length = 0;
      for (const a of list) {
        const at = own.get(a);
        if (at === undefined) next.push(a.currentTime ?? 0);
        else next.push(pausedByStyle(doc, a) ? at : at + dt);
        ends.push(a.effect.getComputedTiming().endTime);
      }
      for (let i = 0; i < list.length; i++) {
        const a = list[i];
        if (!own.has(a)) a.pause();
        if (next[i] >= ends[i]) {
          own.delete(a);
          a.finish();
          continue;
        }
        own.set(a, next[i]);
        a.currentTime = next[i];
      }
    },
  };
}

// Whether the style sheet pauses this CSS animation (animation-play-state of its own entry).
function pausedByStyle(doc, a) {
  const target = a.effect.target;
  if (!a.animationName || !target) return false;
  const style = doc.defaultView.getComputedStyle(target, a.effect.pseudoElement);
  const names = style.animationName.split(', ');
  const states = style.animationPlayState.split(', ');
  const i = names.indexOf(a.animationName);
  return i >= 0 && states[i % states.length] === 'paused';
}
