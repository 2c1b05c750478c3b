import test from 'node:test';
import assert from 'node:assert/strict';
import { createKeyHolds, createPawChooser, DESK_POKE_KEYS, layoutKeys } from '../../../web/pet/desk-kit.js';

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

test('a paw let go of a key strikes again the latest key it still holds, and only that paw', () => {
  const c = createPawChooser(keys);
  const paws = [{ side: 'L', keys: new Set(), order: [] }, { side: 'R', keys: new Set(), order: [] }];
  const [L, R] = paws;
  for (const label of ['j', 'k', 'l', 'k']) c.hold(L, label);
  c.hold(R, 'f');
  assert.deepEqual(L.order, ['j', 'l', 'k'], 'a key pressed again moves to the end');
  // [released label, strikes expected as [side, label]]
  const rows = [
    ['k', [['L', 'l']]],
    ['j', [['L', 'l']]],
    ['x', []],
    ['l', []],
    ['f', []],
  ];
  for (const [label, want] of rows) {
    const struck = [];
    c.letGo(paws, label, (paw, index) => struck.push([paw.side, keys[index].label]));
    assert.deepEqual(struck, want, label);
  }
  assert.deepEqual([L.keys.size, R.keys.size, L.order, R.order], [0, 0, [], []]);
});

test('held keys: a missed release is made after 3.5 s, a poked desk key after 120 ms', () => {
  const holds = createKeyHolds();
  const released = [];
  const release = (label) => {
    if (holds.drop(label)) released.push(label);
  };
  holds.hold('q', 0);
  let poked = null;
  holds.pokeDesk(1000, (label) => {
    poked = label;
    holds.hold(label, 1000);
  });
  assert.ok(DESK_POKE_KEYS.includes(poked));
  holds.expire(1100, release);
  assert.deepEqual(released, []);
  holds.expire(1120, release);
  assert.deepEqual(released, [poked]);
  holds.expire(3500, release);
  assert.deepEqual(released, [poked], 'held exactly 3.5 s is still held');
  holds.expire(3501, release);
  assert.deepEqual(released, [poked, 'q']);
  assert.equal(holds.size, 0);
  assert.equal(holds.drop('q'), false, 'a key let go twice reports no release');
});
