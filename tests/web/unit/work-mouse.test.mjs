import test from 'node:test';
import assert from 'node:assert/strict';
import { createWorkMouse } from '../../../web/pet/engine-kit.js';

const view = { w: 560, h: 520 };
const over = { x: 280, y: 250 };
const outside = { x: 600, y: 250 };

// Each case is a run of frames [now, state, shown]; `at` is the work-mouse time after the last.
const cases = [
  { name: 'a mouse known at the first frame counts', frames: [[100, { lastMouse: 40 }]], at: 40 },
  { name: 'the page default "never" at the first frame does not', frames: [[100, { lastMouse: -1e9 }]], at: -1e9 },
  { name: 'moving on outside the canvas counts', frames: [[100, { lastMouse: 40 }], [200, { lastMouse: 150, pointer: outside }]], at: 150 },
  { name: 'moving over the canvas does not', frames: [[100, { lastMouse: -1e9 }], [200, { lastMouse: 150, pointer: over }]], at: -1e9 },
  { name: 'the same mouse time again is no new work', frames: [[100, { lastMouse: -1e9 }], [200, { lastMouse: -1e9 }]], at: -1e9 },
  { name: 'a button held outside while the desk shows counts now', frames: [[300, { mouseDown: true, pointer: outside }]], at: 300 },
  { name: 'a button held over the canvas does not', frames: [[300, { mouseDown: true, pointer: over }]], at: -1e9 },
  { name: 'a button held without the desk does not', frames: [[300, { mouseDown: true }, false]], at: -1e9 },
];

test('the work mouse counts only mouse use away from the pet', () => {
  for (const { name, frames, at } of cases) {
    const work = createWorkMouse();
    for (const [now, state, shown = true] of frames) work.track(state, now, view, shown);
    assert.equal(work.at, at, name);
  }
});

test('track tells whether the pointer is over the canvas, edges included', () => {
  const work = createWorkMouse();
  const rows = [[null, false], [over, true], [{ x: 560, y: 520 }, true], [{ x: -1, y: 10 }, false], [outside, false]];
  for (const [pointer, inside] of rows) assert.equal(work.track({ pointer }, 0, view, true), inside, JSON.stringify(pointer));
});
