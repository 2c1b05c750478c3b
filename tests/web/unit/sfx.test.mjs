import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import '../support/fake-audio.js';
import { createSfxEngine } from '../../../web/sfx.js';

const Fake = globalThis.FakeAudioContext;
beforeEach(() => {
  Fake.made.length = 0;
  Fake.failNext = false;
  Fake.startSuspended = false;
});

const round = (v) => Math.round(v * 1e4) / 1e4;
// The tones a context played: [start Hz, end Hz or null, seconds, wave, volume, delay s]
function tonesOf(ctx) {
  return ctx.nodes
    .filter((n) => n.kind === 'oscillator')
    .map((osc) => {
      const [set, ramp] = osc.frequency.events;
      const gain = osc.targets[0];
      const [g0, rise, fall] = gain.gain.events;
      const t0 = set[2];
      assert.deepEqual([g0[0], g0[1], g0[2]], ['set', 0.0001, t0]);
      assert.deepEqual([rise[0], round(rise[2] - t0)], ['linear', 0.008]);
      assert.deepEqual([fall[0], fall[1]], ['exp', 0.0001]);
      assert.equal(round(osc.stopAt - fall[2]), 0.015, 'stops 15 ms after the end');
      assert.equal(osc.startAt, t0);
      return [round(set[1]), ramp ? round(ramp[1]) : null, round(fall[2] - t0), osc.type, rise[1], round(t0 - ctx.currentTime)];
    });
}

test('no audio context while the sound is off', () => {
  const sfx = createSfxEngine({ AudioContext: Fake });
  for (const play of ['playPet', 'playAiWait', 'playAiDone', 'playGrumpy']) sfx[play]();
  sfx.playKey('a');
  assert.equal(Fake.made.length, 0);
  assert.equal(sfx.isEnabled(), false);
});

test('the sounds and their tones', () => {
  const rows = [
    ['playPet', [[523.25, 659.25, 0.13, 'sine', 0.16, 0], [659.25, 783.99, 0.18, 'triangle', 0.12, 0.07], [62, 54, 0.22, 'sine', 0.14, 0.02]]],
    ['playAiWait', [[659.25, null, 0.12, 'sine', 0.18, 0], [880, null, 0.22, 'sine', 0.16, 0.11]]],
    ['playAiDone', [[523.25, null, 0.11, 'triangle', 0.16, 0], [659.25, null, 0.12, 'triangle', 0.16, 0.08], [783.99, null, 0.14, 'triangle', 0.18, 0.16], [1046.5, null, 0.24, 'sine', 0.15, 0.24]]],
    ['playGrumpy', [[320, 160, 0.14, 'triangle', 0.18, 0]]],
  ];
  for (const [play, tones] of rows) {
    Fake.made.length = 0;
    const sfx = createSfxEngine({ AudioContext: Fake });
    sfx.setEnabled(true);
    sfx[play]();
    assert.equal(Fake.made.length, 1);
    const ctx = Fake.made[0];
    assert.deepEqual(tonesOf(ctx), tones, play);
    const master = ctx.nodes[0];
    assert.equal(master.gain.value, 0.16);
    assert.deepEqual(master.targets, [ctx.destination]);
    for (const n of ctx.nodes.filter((x) => x.kind === 'oscillator')) assert.equal(n.targets[0].targets[0], master);
  }
});

test('key clicks: pitch and noise band by label, at most one per 42 ms', () => {
  const clock = { t: 1000 };
  const sfx = createSfxEngine({ AudioContext: Fake, now: () => clock.t, random: () => 1 });
  sfx.setEnabled(true);
  const rows = [
    // [label, ms later, tone or null (throttled), band-pass Hz, noise gain]
    ['a', 0, [1.18 * (178 + (97 % 11) * 6), 0.62 * (178 + (97 % 11) * 6), 0.038, 'triangle', 0.2, 0], 1850 + (97 % 5) * 140, 0.11],
    ['b', 41, null],
    ['space', 42, [1.18 * 132, 0.62 * 132, 0.055, 'triangle', 0.28, 0], 950, 0.14],
    ['', 60, [1.18 * (178 + (97 % 11) * 6), 0.62 * (178 + (97 % 11) * 6), 0.038, 'triangle', 0.2, 0], 1850 + (97 % 5) * 140, 0.11],
    ['ret', 60, [1.18 * 132, 0.62 * 132, 0.055, 'triangle', 0.28, 0], 950, 0.14],
    ['z', 60, [1.18 * (178 + (122 % 11) * 6), 0.62 * (178 + (122 % 11) * 6), 0.038, 'triangle', 0.2, 0], 1850 + (122 % 5) * 140, 0.11],
  ];
  for (const [label, later, tone, band, gain] of rows) {
    clock.t += later;
    const ctx = Fake.made[0];
    const before = ctx ? ctx.nodes.length : 0;
    sfx.playKey(label);
    const nodes = Fake.made[0].nodes.slice(before);
    if (!tone) {
      assert.equal(nodes.length, 0, label);
      continue;
    }
    assert.deepEqual(tonesOf({ nodes, currentTime: 10 }), [tone.map((v) => (typeof v === 'number' ? round(v) : v))], label);
    const filter = nodes.find((n) => n.kind === 'biquad');
    assert.deepEqual([filter.type, filter.frequency.value, filter.Q.value], ['bandpass', band, 1.6], label);
    const src = nodes.find((n) => n.kind === 'source');
    assert.equal(src.targets[0], filter);
    const g = filter.targets[0].gain.events;
    assert.deepEqual([g[0][1], g[1][1], round(g[1][2] - g[0][2])], [gain, 0.001, 0.03], label);
  }
  // the noise buffer: 45 ms, decaying from the first sample
  const buf = Fake.made[0].nodes.find((n) => n.kind === 'source').buffer;
  const data = buf.getChannelData(0);
  assert.equal(buf.length, Math.round(48000 * 0.045));
  assert.equal(data[0], 1);
  assert.ok(Math.abs(data[buf.length - 1] - Math.exp(-(buf.length - 1) / (0.28 * buf.length))) < 1e-6);
  assert.equal(Fake.made.length, 1, 'one context for all sounds');
});

test('audio that cannot start stays silent', () => {
  const none = createSfxEngine({ AudioContext: undefined });
  none.setEnabled(true);
  assert.doesNotThrow(() => (none.playPet(), none.playKey('a')));

  Fake.failNext = true;
  const failing = createSfxEngine({ AudioContext: Fake });
  failing.setEnabled(true);
  assert.doesNotThrow(() => (failing.playPet(), failing.playAiDone()));
  assert.equal(Fake.made.length, 0, 'no second try after a failed creation');

  Fake.startSuspended = true;
  const sleepy = createSfxEngine({ AudioContext: Fake });
  sleepy.setEnabled(true);
  sleepy.playGrumpy();
  assert.equal(Fake.made[0].resumed, 1, 'a suspended context is resumed');
});

// Timers run by hand: `later` records them, `run` fires the ones due at `t` ms.
function manualTimers() {
  const pending = new Map();
  let next = 1;
  let t = 0;
  return {
    setTimeout: (fn, ms) => (pending.set(next, { fn, at: t + ms }), next++),
    clearTimeout: (id) => pending.delete(id),
    advance(ms) {
      t += ms;
      for (const [id, timer] of [...pending]) {
        if (timer.at > t) continue;
        pending.delete(id);
        timer.fn();
      }
    },
    get count() {
      return pending.size;
    },
  };
}

test('the context runs only while a sound plays or has just played, and never while off', () => {
  const timers = manualTimers();
  const clock = { t: 0 };
  const sfx = createSfxEngine({ AudioContext: Fake, now: () => clock.t, setTimeout: timers.setTimeout, clearTimeout: timers.clearTimeout });
  sfx.setEnabled(true);
  sfx.playAiDone(); // its last tone ends 0.495 s after the start
  const ctx = Fake.made[0];
  // [step, ms later, state afterwards, suspends so far, resumes so far]
  const rows = [
    ['right after the sound', 400, 'running', 0, 0],
    ['quiet for less than 1.5 s after its end', 1500, 'running', 0, 0],
    ['quiet for 1.5 s after its end', 100, 'suspended', 1, 0],
    ['a key click wakes it', 0, 'running', 1, 1, () => sfx.playKey('a')],
    ['typing keeps it awake', 1000, 'running', 1, 1, () => ((clock.t += 1000), sfx.playKey('b'))],
    ['quiet again after the last click', 1600, 'suspended', 2, 1],
    ['a sound while switched off plays nothing', 0, 'suspended', 2, 1, () => (sfx.setEnabled(false), sfx.playPet(), sfx.playKey('c'))],
    ['switched on: still asleep until a sound', 5000, 'suspended', 2, 1, () => sfx.setEnabled(true)],
    ['a sound', 0, 'running', 2, 2, () => sfx.playPet()],
    ['switched off while it plays: suspended at once', 0, 'suspended', 3, 2, () => sfx.setEnabled(false)],
    ['and no timer left behind', 5000, 'suspended', 3, 2],
  ];
  for (const [step, ms, state, suspends, resumes, act] of rows) {
    act?.();
    timers.advance(ms);
    assert.deepEqual([ctx.state, ctx.suspended, ctx.resumed], [state, suspends, resumes], step);
  }
  assert.equal(timers.count, 0);
  assert.equal(Fake.made.length, 1, 'one context throughout');
});

test('a sound asked for while the suspension is still under way resumes the context', () => {
  const timers = manualTimers();
  // A context whose suspension completes later, as a real one's does.
  class SlowContext extends Fake {
    suspend() {
      this.suspended++;
      return Promise.resolve();
    }
  }
  const sfx = createSfxEngine({ AudioContext: SlowContext, setTimeout: timers.setTimeout, clearTimeout: timers.clearTimeout });
  sfx.setEnabled(true);
  sfx.playGrumpy();
  const ctx = Fake.made[0];
  sfx.setEnabled(false);
  sfx.setEnabled(true);
  sfx.playGrumpy();
  assert.deepEqual([ctx.suspended, ctx.resumed], [1, 1]);
});
