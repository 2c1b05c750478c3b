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

const SOFTWARE_GPU = /swiftshader|llvmpipe|software|basic render|mali-4|intel.*u?hd graphics/i;

export function isWeakRenderer(rendererString) {
  return typeof rendererString === 'string' && SOFTWARE_GPU.test(rendererString);
}

const HIGH_ACTIVE = 1000 / 60;
const HIGH_IDLE = 1000 / 30;
const HIGH_ASLEEP = 1000 / 15;
const LOW_ACTIVE = 1000 / 40;
const LOW_IDLE = 1000 / 20;
const LOW_ASLEEP = 1000 / 10;

// Frame interval in ms for the loop's state.
export function frameInterval(tier, active = false, sleep = 0, hidden = false) {
  if (hidden) return 250;
  const low = tier === 'low';
  if (active) return low ? LOW_ACTIVE : HIGH_ACTIVE;
  if (sleep > 0.9) return low ? LOW_ASLEEP : HIGH_ASLEEP;
  return low ? LOW_IDLE : HIGH_IDLE;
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

// The adaptive tier: a moving average of the per-frame work time moves a "high" page down after
// 2.5 s above 16 ms and (only when its base tier is "high") back up after 6 s below 5 ms.
export function createTierGovernor() {
  const g = {
    forced: null,
    base: 'high',
    tier: 'high',
    avg: 4,
    slowSince: null,
    fastSince: null,
    bootAt: 0,
    restart(base, now, forced = null) {
      g.forced = forced;
      g.base = forced || base;
      g.tier = g.base;
      g.avg = 4;
      g.slowSince = null;
      g.fastSince = null;
      g.bootAt = now;
      return g.tier;
    },
    // Returns the new tier when it changed, else null.
    sample(workMs, now, active, hidden = false) {
      if (g.forced || !active || hidden || now - g.bootAt < 2000) {
        g.slowSince = null;
        g.fastSince = null;
        return null;
      }
      g.avg = 0.92 * g.avg + 0.08 * workMs;
      if (g.tier === 'high') {
        if (g.avg > 16) {
          if (g.slowSince === null) g.slowSince = now;
          else if (now - g.slowSince > 2500) {
            g.tier = 'low';
            g.slowSince = null;
            return g.tier;
          }
        } else g.slowSince = null;
      } else if (g.base === 'high') {
        if (g.avg < 5) {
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

// Device pixel ratio cap of the page's 2D canvas.
export function overlayDprCap(tier, width) {
  return tier === 'low' ? (width <= 380 ? 2 : 1.5) : 2;
}
