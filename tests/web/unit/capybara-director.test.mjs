import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createCapybaraPacingDirector,
  drawBand,
  CAPY_PACING_CONFIG,
  CAPY_SLEEP_LOUNGES,
  CAPY_IDLE_LOUNGES,
} from '../../../web/pet/capybara-director.js';
import { seededRandom } from '../support/random-blueprints.js';

test('a constant random source of 0.5 gives a 15250 ms buffer and the first act at 48500 ms', () => {
  const d = createCapybaraPacingDirector({ now: 1000, rng: () => 0.5 });
  const ctx = { show: true, sleep: 0, hasTangerine: true };
  let r = d.step(1000, ctx);
  assert.equal(r.quietBufferMs, 15250);
  assert.equal(r.tier, 'buffer');
  r = d.step(1000 + 48499, ctx);
  assert.equal(r.tier, 'medium');
  assert.equal(r.actKind, null);
  r = d.step(1000 + 48500, ctx);
  assert.notEqual(r.actKind, null);
});

test('tiers follow idle time: buffer, light, medium, deep, and sleep above 0.15', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: () => 0.5 });
  const rows = [
    [1000, 0, 'buffer'],
    [20000, 0, 'light'],
    [41000, 0, 'medium'],
    [121000, 0, 'deep'],
    [122000, 0.2, 'sleep'],
  ];
  for (const [t, sleep, tier] of rows) {
    assert.equal(d.step(t, { show: true, sleep }).tier, tier, `t=${t}`);
  }
});

test('band draw scales the draw by the sum of the adjusted weights', () => {
  const bands = CAPY_PACING_CONFIG.explicitCooldownBands;
  const seq = (...v) => () => v.shift();
  // After the middle band: weights 0.36, 0.168, 0.24 (sum 0.768). 0.55 * 0.768 lands in band 1;
  // an unscaled draw of 0.55 would have walked past it into band 2.
  assert.equal(drawBand(bands, 1, seq(0.55, 0)).index, 1);
  assert.equal(drawBand(bands, -1, seq(0.999999, 0)).index, 2);
  assert.equal(drawBand(bands, -1, seq(0, 1)).value, 20500);

  const rng = seededRandom(7);
  const counts = [0, 0, 0];
  const n = 60000;
  for (let i = 0; i < n; i += 1) counts[drawBand(bands, 1, rng).index] += 1;
  const expected = [0.36 / 0.768, 0.168 / 0.768, 0.24 / 0.768];
  counts.forEach((c, i) => assert.ok(Math.abs(c / n - expected[i]) < 0.01, `band ${i}: ${c / n}`));
});

test('a key press during an act ends it, and the next act waits at least 42.5 s', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(3) });
  const ctx = { show: true, sleep: 0, hasTangerine: true };
  let t = 0;
  let r;
  do {
    t += 50;
    r = d.step(t, ctx);
  } while (!r.actKind && !r.loungeKind && t < 200000);
  assert.ok(r.actKind, 'an act started in medium idleness');
  d.notifyInteraction(t);
  r = d.step(t + 16, ctx);
  assert.equal(r.actKind, null);
  const pressAt = t;
  for (t = pressAt + 16; t < pressAt + 42500; t += 50) {
    r = d.step(t, ctx);
    assert.equal(r.actKind, null);
    assert.equal(r.loungeKind, null);
  }
});

test('a hidden tangerine: balance is never chosen and a running balance ends at the next step', () => {
  for (let seed = 1; seed <= 40; seed += 1) {
    const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(seed) });
    let t = 0;
    let r;
    do {
      t += 100;
      r = d.step(t, { show: true, sleep: 0, hasTangerine: true });
    } while (!r.actKind && t < 100000);
    if (r.actKind === 'balance') {
      r = d.step(t + 16, { show: true, sleep: 0, hasTangerine: false });
      assert.equal(r.actKind, null);
      return;
    }
  }
  assert.fail('no seed produced a balance act');
});

test('zen nod cycles alternate between the short and the long half of the range', () => {
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(11) });
  let t = 0;
  let prevU = 0;
  let start = 0;
  const lengths = [];
  for (; t < 200000; t += 20) {
    const u = d.stepZenNod(t, true);
    if (u < prevU) {
      lengths.push(t - start);
      start = t;
    }
    prevU = u;
  }
  assert.ok(lengths.length > 10);
  for (let i = 1; i < lengths.length; i += 1) {
    const shortPrev = lengths[i - 1] < 7400;
    assert.equal(lengths[i] >= 7400 - 20, shortPrev, `cycle ${i}: ${lengths[i - 1]} then ${lengths[i]}`);
  }
});

// Hours of virtual time: bursts of typing and mousing, long idle stretches, the page's sleep after
// 270 s, the keyboard hidden now and then and the tangerine taken off and put back.
function simulate(seed, hours) {
  const scenario = seededRandom(seed * 977 + 1);
  const d = createCapybaraPacingDirector({ now: 0, rng: seededRandom(seed) });
  const violations = [];
  const fail = (msg) => violations.length < 5 && violations.push(msg);
  const dt = 33;
  const end = hours * 3600000;
  let busyUntil = 0;
  let idleUntil = 0;
  let lastBusy = 0;
  let hiddenUntil = -1;
  let tangerine = true;
  let prev = null;
  let lastExplicitEnd = -Infinity;
  let lastExplicitKind = null;
  let lastLoungeKind = null;
  let prevSleepPose = null;
  let prevTier = null;
  let explicitStarts = 0;
  let lounges = 0;
  for (let t = 0; t < end; t += dt) {
    if (t >= idleUntil && t >= busyUntil) {
      busyUntil = t + 2000 + scenario() * 40000;
      idleUntil = busyUntil + scenario() * 420000;
      if (scenario() < 0.08) hiddenUntil = busyUntil + scenario() * 60000;
      if (scenario() < 0.15) tangerine = !tangerine;
    }
    const busy = t < busyUntil;
    if (busy) lastBusy = t;
    const idle = t - lastBusy;
    const show = !(t < hiddenUntil && !busy);
    const sleep = busy ? 0 : Math.min(1, Math.max(0, (idle - 270000) / 3000));
    const ctx = { show, typing: busy, sleep, hasTangerine: tangerine, lastKeyAt: lastBusy };
    const r = d.step(t, ctx);

    if (busy && (r.actKind || r.loungeKind || r.earFlickSide || r.glance.active)) {
      fail(`spontaneous movement while busy at ${t}`);
    }
    if (r.actKind === 'balance' && !tangerine) fail(`balance without the tangerine at ${t}`);
    const explicitNow = r.tier !== 'sleep' ? r.actKind || r.loungeKind : null;
    const explicitPrev = prev && prev.tier !== 'sleep' ? prev.actKind || prev.loungeKind : null;
    if (explicitNow && !explicitPrev) {
      explicitStarts += 1;
      if (t - lastExplicitEnd < 13500) fail(`rest of ${t - lastExplicitEnd} ms before ${explicitNow}`);
      if (idle < 42500) fail(`explicit action ${idle} ms after activity`);
      if (r.loungeKind) {
        lounges += 1;
        if (r.loungeKind === lastLoungeKind) fail(`lounge ${r.loungeKind} twice in a row`);
        if (r.loungeKind === lastExplicitKind) fail(`lounge repeats the previous kind ${r.loungeKind}`);
        lastLoungeKind = r.loungeKind;
      }
      lastExplicitKind = explicitNow;
    }
    if (!explicitNow && explicitPrev) lastExplicitEnd = t;
    if (r.tier === 'sleep' && prevTier !== 'sleep') {
      const running = prev && prev.tier !== 'sleep' ? prev.loungeKind : null;
      if (running && CAPY_SLEEP_LOUNGES.includes(running)) {
        if (r.sleepPose !== running) fail(`fell asleep in ${running} but the pose became ${r.sleepPose}`);
      } else if (r.sleepPose === prevSleepPose) {
        fail(`sleep pose ${r.sleepPose} repeated`);
      }
      if (!CAPY_SLEEP_LOUNGES.includes(r.sleepPose)) fail(`bad sleep pose ${r.sleepPose}`);
      prevSleepPose = r.sleepPose;
    }
    if (r.doubleBlinkPending && !(prev && prev.doubleBlinkPending)) {
      const st = d.getState();
      if (st.nextBlinkAt - t < 3400) fail(`double blink after a ${st.nextBlinkAt - t} ms interval`);
    }
    prevTier = r.tier;
    prev = r;
  }
  return { violations, explicitStarts, lounges };
}

test('hours of virtual time keep the pacing rules', () => {
  let starts = 0;
  let lounges = 0;
  for (const seed of [1, 2, 3]) {
    const r = simulate(seed, 2);
    assert.deepEqual(r.violations, [], `seed ${seed}`);
    starts += r.explicitStarts;
    lounges += r.lounges;
  }
  assert.ok(starts > 20, `acts and lounges happened (${starts})`);
  assert.ok(lounges > 3, `lounges happened (${lounges})`);
  assert.ok(CAPY_IDLE_LOUNGES.length === 4);
});
