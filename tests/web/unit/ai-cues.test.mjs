import test from 'node:test';
import assert from 'node:assert/strict';
import { createAiCues } from '../../../web/pet/engine-kit.js';

// Frames 20 ms apart; `at(t)` gives the cue record and the pet's flags of a frame. Returns the hop
// times and the spans of celebrating and waving frames.
function run(at, to = 3000) {
  const cues = createAiCues();
  const hops = [];
  const celebrating = [];
  const waving = [];
  for (let t = 0; t <= to; t += 20) {
    const { ai = {}, grabbed = false, asleep = false, waiting = false } = at(t);
    const out = cues.update(ai, t, { grabbed, asleep, waiting });
    if (out.hopAt !== null) hops.push(out.hopAt);
    if (out.celebrating) celebrating.push(t);
    if (out.waving) waving.push(t);
  }
  return { hops, celebrating, waving };
}

test('a celebration is two hops; a held pet does not hop and a sleeping one skips the second', () => {
  const cue = (t) => (t >= 100 ? 100 : 0);
  const cases = [
    ['free', () => false, () => false, [100, 740], [100, 1540]],
    ['held at the cue', (t) => t < 200, () => false, [], null],
    ['asleep before the second', () => false, (t) => t >= 400, [100], [100, 380]],
  ];
  for (const [name, grabbedAt, asleepAt, hops, span] of cases) {
    const r = run((t) => ({ ai: { celebrateAt: cue(t) }, grabbed: grabbedAt(t), asleep: asleepAt(t) }));
    assert.deepEqual(r.hops, hops, name);
    assert.deepEqual(span ? [r.celebrating[0], r.celebrating.at(-1)] : r.celebrating, span ?? [], name);
  }
  // the same cue again is no new celebration
  const again = run((t) => ({ ai: { celebrateAt: t >= 100 ? 100 : 0 } }), 6000);
  assert.deepEqual(again.hops, [100, 740]);
});

test('while the AI waits the pet waves at once and then every 1350 ms; a new wait starts at once', () => {
  const r = run((t) => ({ waiting: (t >= 200 && t < 2000) || t >= 2400 }), 3500);
  const starts = r.waving.filter((t, i) => i === 0 || r.waving[i - 1] !== t - 20);
  assert.deepEqual(starts, [200, 1560, 2400]);
  assert.ok(!r.waving.includes(200 + 960) && r.waving.includes(200 + 940), 'a wave lasts 960 ms');
  assert.ok(r.waving.every((t) => (t >= 200 && t < 2000) || t >= 2400), 'no wave while the AI is not waiting');
});
