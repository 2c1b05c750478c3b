import test from 'node:test';
import assert from 'node:assert/strict';
import { layoutKeys, createPawChooser } from '../../../web/pet/desk-kit.js';

const keys = layoutKeys(0.214, 0.48, 0.3);
const at = (label) => keys.filter((k) => k.label === label);

test('keyboard layout: 60 caps, seen from the far side', () => {
  assert.equal(keys.length, 60);
  assert.ok(at('q')[0].x > at('p')[0].x, "the owner's left lands on the screen's right");
  assert.ok(at('1')[0].z > at('space')[0].z, 'the number row is nearest the viewer');
  assert.deepEqual(['ret', '`', 'tab', 'a'].map((l) => at(l)[0].cls), ['accent', 'accent', 'mod', 'key']);
  // rows are centred on the desk
  const row = keys.filter((k) => k.z === at('q')[0].z);
  const left = Math.min(...row.map((k) => k.x - (k.w * 0.214) / 2));
  const right = Math.max(...row.map((k) => k.x + (k.w * 0.214) / 2));
  assert.ok(Math.abs((left + right) / 2 - 0.3) < 1e-9);
});

test('paw assignment', () => {
  const maxX = (l) => keys.indexOf(at(l).reduce((a, b) => (b.x > a.x ? b : a)));
  const cases = [
    // [presses as [label, mousing], expected [side, cap index] or null per press]
    [[['f', false], ['j', false]], [['R', keys.indexOf(at('f')[0])], ['L', keys.indexOf(at('j')[0])]]],
    [[['space', false], ['space', false], ['space', false]], [['R'], ['L'], ['R']]],
    [[['space', true], ['space', true], ['space', false]], [['R'], ['R'], ['R']]],
    [[['shift', false], ['shift', true]], [['R', maxX('shift')], ['R', maxX('shift')]]],
    [[['ctrl', false], ['alt', false]], [['R', maxX('ctrl')], ['R', maxX('alt')]]],
    [[['j', true], ['ret', true]], [['R'], ['R']]],
    [[['esc', false], ['', false], ['F5', false]], [null, null, null]],
  ];
  for (const [presses, expected] of cases) {
    const choose = createPawChooser(keys);
    presses.forEach(([label, mousing], i) => {
      const got = choose(label, mousing);
      const want = expected[i];
      if (!want) return assert.equal(got, null, label);
      assert.equal(got.side, want[0], `${label} ${mousing}`);
      if (want.length > 1) assert.equal(got.index, want[1], `${label} cap`);
    });
  }
});
