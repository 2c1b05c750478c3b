import test from 'node:test';
import assert from 'node:assert/strict';
import {
  createDimoBrain,
  createMoodMeter,
  EPISODES,
  gaitLeg,
  hopShape,
  mouthActOutput,
  pickEpisode,
  pickFar,
  STAND_AFTER,
  STRIDE,
  WALK,
} from '../../../web/pet/dimo-behaviour.js';
import { seededRandom } from '../support/random-blueprints.js';

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('mouth acts: envelope peaks mid-act and quiet outputs keep their defaults', () => {
  const rows = [
    // act, u, expected subset
    ['smile', 0.5, { open: 0.22, wide: 1.3, tongue: 0 }],
    ['grin', 0.5, { open: 0.55, wide: 1.25 }],
    ['pout', 0.5, { open: 0, wide: 0.68 }],
    ['yawn', 0.5, { open: 1, wide: 0.72, squint: 1, squeeze: 1 }],
    ['yawn', 0.05, { squeeze: 0 }],
    ['lick', 0.5, { tongue: 0.78, tongueX: 0 }],
    ['lick', 0.1, { tongueX: -0.42 }],
    ['pawlick', 0.5, { tongue: 0.82, tongueX: -0.14 }],
    ['smile', 0, { open: 0, wide: 1 }],
    ['smile', 1, { open: 0, wide: 1 }],
    ['nothing', 0.5, { open: 0, wide: 1, tongue: 0, tongueX: 0, squint: 0, squeeze: 0 }],
  ];
  for (const [name, u, want] of rows) {
    const got = mouthActOutput(name, u);
    for (const [k, v] of Object.entries(want)) assert.ok(near(got[k], v, 1e-9), `${name}@${u}.${k}: ${got[k]} != ${v}`);
  }
});

test('hop shape: crouch, flight peak and landing; nothing outside the hop', () => {
  assert.deepEqual(hopShape(-0.1, 0), { height: 0, squash: 0, tuck: 0 });
  assert.deepEqual(hopShape(1.2, 0), { height: 0, squash: 0, tuck: 0 });
  assert.ok(near(hopShape(0.09, 0).squash, 1));
  assert.ok(near(hopShape(0.5, 0).height, 0.42));
  assert.ok(near(hopShape(0.5, 1).height, 0.24));
  assert.ok(near(hopShape(0.5, 0).tuck, 1));
  assert.ok(near(hopShape(0.91, 0).squash, 0.6));
});

test('gait: stance moves the foot back over one stride, swing lifts it and brings it forward', () => {
  const a = gaitLeg(0, 0, 1);
  const b = gaitLeg(WALK.DUTY - 1e-9, 0, 1);
  assert.ok(near(a.dz - b.dz, STRIDE, 1e-6));
  assert.equal(a.dy, 0);
  const mid = gaitLeg(WALK.DUTY + (1 - WALK.DUTY) / 2, 0, 1);
  assert.ok(near(mid.dy, 0.18) && near(mid.dz, 0, 1e-9));
  assert.equal(gaitLeg(0.3, 0, 0).dz, 0);
});

test('episode choice: never one of the last two, never a tag shared with the previous one', () => {
  const rng = seededRandom(3);
  const history = [];
  let lastTags = [];
  const seen = new Set();
  for (let n = 0; n < 3000; n += 1) {
    const i = pickEpisode(history, lastTags, rng);
    assert.ok(!history.slice(-2).includes(i), `repeat of ${EPISODES[i].id}`);
    assert.ok(!EPISODES[i].tags.some((t) => lastTags.includes(t)), `${EPISODES[i].id} shares a tag with ${lastTags}`);
    seen.add(i);
    history.push(i);
    if (history.length > 4) history.shift();
    lastTags = EPISODES[i].tags;
  }
  assert.equal(seen.size, EPISODES.length);
});

test('walk targets: away from the side Dimo is on, within the walking range', () => {
  const rng = seededRandom(11);
  for (let n = 0; n < 500; n += 1) {
    const fromLeft = pickFar(-0.5, rng);
    const fromRight = pickFar(0.5, rng);
    const fromHome = pickFar(0, rng);
    assert.ok(fromLeft >= 0.42 && fromLeft <= WALK.MAX_X);
    assert.ok(fromRight >= WALK.MIN_X && fromRight <= -0.4);
    assert.ok((fromHome >= 0.42 && fromHome <= 0.68) || (fromHome >= -0.72 && fromHome <= -0.4));
  }
});

test('grumpiness: fast typing fills the meter, strikes at 0.92 within 0..1, strikes last 7.5..10.5 s', () => {
  const m = createMoodMeter();
  let t = 0;
  let started = null;
  // a burst of 12 keys a second until a strike starts
  for (let n = 0; n < 2000 && started === null; n += 1) {
    t += 83;
    if (m.press(t)) started = t;
    m.step(t, 0.083);
    assert.ok(m.m.annoy >= 0 && m.m.annoy <= 1);
  }
  assert.ok(started !== null, 'a strike began');
  assert.ok(m.m.annoy >= 0.92);
  // keys during the strike lengthen it, never past 10.5 s after its start
  for (let n = 0; n < 100; n += 1) {
    t += 50;
    m.press(t);
    m.step(t, 0.05);
  }
  assert.equal(m.m.strikeEnd, started + 10500);
  // running out: cooldown 20 s, annoy back to 0.25
  let r;
  while (m.m.strikeEnd !== 0) r = m.step((t += 100), 0.1);
  assert.ok(t >= started + 10500 && t < started + 10600);
  assert.equal(m.m.annoy, 0.25);
  assert.equal(m.m.cooldownEnd, t + 20000);
  assert.equal(r.onStrike, false);
});

test('grumpiness: a head pat, petting and calm time never take the meter below 0', () => {
  const rows = [
    ['pat', (m, t) => m.pat(t)],
    ['petting', (m, t) => m.step(t, 0.1, { petted: true })],
    ['calm', (m, t) => m.step(t + 5000, 0.11)],
  ];
  for (const [name, act] of rows) {
    const m = createMoodMeter();
    let t = 0;
    for (let n = 0; n < 8; n += 1) m.press((t += 100));
    for (let n = 0; n < 40; n += 1) act(m, (t += 100));
    assert.ok(m.m.annoy >= 0 && m.m.annoy <= 1, `${name}: annoy ${m.m.annoy}`);
    assert.equal(m.state().annoy, 0, name);
  }
  // a pat ends a running strike and keeps the meter closed for 14 s
  const m = createMoodMeter();
  m.m.annoy = 0.95;
  m.m.keys = [1, 2, 3, 4, 5];
  assert.equal(m.press(10), true);
  const before = m.m.annoy;
  m.pat(100);
  assert.equal(m.striking(200), false);
  assert.equal(m.m.cooldownEnd, 14100);
  assert.ok(near(m.m.annoy, before - 0.55, 1e-9));
});

// Runs the brain on a virtual clock; inputs(t) gives the frame's inputs.
function simulate(brain, { from = 0, to, step = 50, inputs = () => ({}), each = null }) {
  let out;
  for (let t = from; t <= to; t += step) {
    out = brain.step({ now: t, dt: step / 1000, showKeyboard: true, sleep: 0, lastKey: -1e9, lastWorkMouse: -1e9, lastMouse: -1e9, ...inputs(t) });
    if (each) each(t, out);
  }
  return out;
}

test('two hours idle (seeded): episodes keep their rules, postures stay in range, and it settles at home', () => {
  for (const seed of [1, 2, 3]) {
    const brain = createDimoBrain({ now: 0, rng: seededRandom(seed) });
    const starts = [];
    let last = null;
    let lastKey = 0;
    // the owner comes back every 40 s for one key, so episodes keep coming
    simulate(brain, {
      to: 2 * 3600 * 1000,
      step: 50,
      inputs: (t) => {
        if (t % 100000 === 50000) lastKey = t;
        return { lastKey };
      },
      each: (t, o) => {
        const P = o.P;
        for (const k of ['k', 'lie', 'stretch', 'lickAmt', 'kE']) assert.ok(P[k] >= 0 && P[k] <= 1, `${k}=${P[k]} at ${t}`);
        assert.ok(P.x >= WALK.MIN_X && P.x <= WALK.MAX_X, `x=${P.x}`);
        assert.ok(Number.isFinite(P.yaw) && Number.isFinite(P.v) && Number.isFinite(P.phase));
        const idx = o.episode ? o.episode.idx : null;
        if (o.episode && idx !== -1 && idx !== last) {
          starts.push([t, idx, t - lastKey]);
          last = idx;
        }
        if (!o.episode) last = null;
      },
    });
    assert.ok(starts.length > 20, `seed ${seed}: ${starts.length} episodes`);
    assert.ok(starts[0][0] >= STAND_AFTER, 'the first episode waits 12 s');
    for (const [t, , idle] of starts) assert.ok(idle >= STAND_AFTER && idle <= 58000, `episode at ${t} after ${idle} ms idle`);
    for (let i = 1; i < starts.length; i += 1) {
      const a = EPISODES[starts[i - 1][1]];
      const b = EPISODES[starts[i][1]];
      assert.ok(!a.tags.some((x) => b.tags.includes(x)), `${a.id} then ${b.id}`);
    }
    // after the last key: within a few minutes it is home, sitting and still
    const end = simulate(brain, { from: 2 * 3600 * 1000 + 50, to: 2 * 3600 * 1000 + 180000, inputs: () => ({ lastKey }) });
    assert.equal(end.episode, null);
    assert.equal(end.P.x, 0);
    assert.equal(end.P.k, 0);
    assert.equal(brain.moving(), false);
  }
});

test('typing during an episode drops it; Dimo hurries home and sits, then paws may strike', () => {
  // idle since a key at 0: episodes run until 58 s; find a seed whose episodes walk away
  let brain;
  let out;
  let t;
  for (let seed = 1; seed < 20; seed += 1) {
    brain = createDimoBrain({ now: 0, rng: seededRandom(seed) });
    out = null;
    t = 0;
    while ((!out || Math.abs(out.P.x) < 0.3) && t < 57000) out = simulate(brain, { from: (t += 50), to: t, inputs: () => ({ lastKey: 0 }) });
    if (Math.abs(out.P.x) >= 0.3) break;
  }
  assert.ok(Math.abs(out.P.x) >= 0.3, 'an episode walked away from home');
  const keyAt = t + 50;
  let maxSpeed = 0;
  let homeAt = null;
  simulate(brain, {
    from: keyAt,
    to: keyAt + 8000,
    inputs: (now) => ({ lastKey: now - ((now - keyAt) % 400) }),
    each: (now, o) => {
      assert.equal(o.episode, null, 'no episode while typing');
      maxSpeed = Math.max(maxSpeed, o.P.v);
      if (homeAt === null && brain.atHome()) homeAt = now;
    },
  });
  assert.ok(maxSpeed > 0.4, `walked home at ${maxSpeed}`);
  assert.ok(homeAt !== null, 'back home while the owner types');
});

test('sleepy: lies down where it is, and a poke keeps it up for 2.5 s', () => {
  const brain = createDimoBrain({ now: 0, rng: seededRandom(9) });
  let out = simulate(brain, { to: 6000, inputs: () => ({ sleep: 0.8 }) });
  assert.equal(out.P.act, 'sleep');
  assert.ok(out.P.lie > 0.9 && out.P.k > 0.9);
  brain.poke('body', 0, 1, 6050);
  out = simulate(brain, { from: 6050, to: 7500, inputs: () => ({ sleep: 0.8 }) });
  assert.notEqual(out.P.act, 'sleep');
  out = simulate(brain, { from: 7550, to: 16000, inputs: () => ({ sleep: 0.8 }) });
  assert.equal(out.P.act, 'sleep');
});

test('body pokes: a poke during a hop does nothing; a combo spins by the parity of its count', () => {
  const rows = [
    [1, 0],
    [2, -1],
    [3, 1],
  ];
  for (const [combo, dir] of rows) {
    const brain = createDimoBrain({ now: 0, rng: seededRandom(1) });
    simulate(brain, { to: 1000 });
    brain.poke('body', 0, combo, 1000);
    const hopAt = brain.out.ev.hopAt;
    brain.poke('body', 0, 1, 1200);
    assert.equal(brain.out.ev.hopAt, hopAt, 'the second poke inside the hop is ignored');
    let spun = 0;
    simulate(brain, { from: 1050, to: 1000 + 700, step: 50, each: (t, o) => (spun = Math.abs(o.spin) > Math.abs(spun) ? o.spin : spun) });
    assert.equal(Math.sign(Math.round(spun * 100)), dir, `combo ${combo}: spin ${spun}`);
    if (dir) assert.ok(Math.abs(spun) > 5, 'a whole turn');
  }
});

test('AI: a new celebration hops twice 660 ms apart (the first waits while lying); waiting waves every 1180 ms', () => {
  const rows = [
    // sleep before the celebration (lying), expected delay of the first hop
    [0, 0],
    [0.8, 320],
  ];
  for (const [sleep, delay] of rows) {
    const brain = createDimoBrain({ now: 0, rng: seededRandom(4) });
    simulate(brain, { to: 8000, inputs: () => ({ sleep }) });
    const hops = [];
    let prev = brain.out.ev.hopAt;
    simulate(brain, {
      from: 8050,
      to: 11000,
      inputs: (t) => ({ sleep: t < 8050 ? sleep : 0, aiCelebrateAt: 777 }),
      each: () => {
        if (brain.out.ev.hopAt !== prev) hops.push((prev = brain.out.ev.hopAt));
      },
    });
    assert.equal(hops.length, 2, `sleep ${sleep}: ${hops}`);
    assert.equal(hops[0], 8050 + delay);
    assert.equal(hops[1] - hops[0], 660);
  }
  const brain = createDimoBrain({ now: 0, rng: seededRandom(4) });
  const waves = [];
  let prev = brain.out.ev.waveAt;
  simulate(brain, {
    to: 5000,
    inputs: () => ({ aiWaiting: true }),
    each: () => {
      if (brain.out.ev.waveAt !== prev) waves.push((prev = brain.out.ev.waveAt));
    },
  });
  assert.deepEqual(waves.slice(1).map((w, i) => w - waves[i]), Array(waves.length - 1).fill(1180));
  assert.ok(waves.length >= 4);
});
