import test from 'node:test';
import assert from 'node:assert/strict';
import { createPawChooser, layoutKeys } from '../../../web/pet/desk-kit.js';

const keys = layoutKeys({ unit: 0.214, z0: 0.48, deskDx: 0.3 });

test('the desk has 60 caps; a row runs from the screen right, the number row nearest the viewer', () => {
  assert.equal(keys.length, 60);
  const [backquote, one] = keys;
  assert.ok(backquote.x > one.x, 'the owner\'s left end of a row is on the screen\'s right');
  const space = keys.find((k) => k.label === 'space');
  assert.ok(backquote.z > space.z);
  assert.deepEqual([...new Set(keys.map((k) => k.cls))].sort(), ['accent', 'key', 'mod']);
});

test('paw assignment: left-hand keys to "R", alternating spaces, the mouse paw kept on the mouse', () => {
  // [labels pressed in order, mousing, expected sides]
  const rows = [
    [['f', 'j', 'esc', 'up'], false, ['R', 'L', null, null]],
    [['space', 'space', 'space'], false, ['R', 'L', 'R']],
    [['space', 'space', 'j'], true, ['R', 'R', 'R']],
  ];
  for (const [labels, mousing, want] of rows) {
    const c = createPawChooser(keys);
    assert.deepEqual(labels.map((l) => c.choose(l, mousing)), want, labels.join());
  }
  const c = createPawChooser(keys);
  const shifts = keys.map((k, i) => [k, i]).filter(([k]) => k.label === 'shift');
  const [right, left] = shifts[0][0].x > shifts[1][0].x ? shifts : [shifts[1], shifts[0]];
  assert.equal(c.capFor('shift', 'R'), right[1]);
  assert.equal(c.capFor('shift', 'L'), left[1]);
  assert.equal(c.capFor('esc', 'R'), -1);
});
