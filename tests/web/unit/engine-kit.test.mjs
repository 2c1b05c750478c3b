import test from 'node:test';
import assert from 'node:assert/strict';
import { bothWindings, reversedWinding, weldedAverages } from '../../../web/pet/engine-kit.js';
import { surface } from '../../../web/pet/figure-kit.js';
import { buildEar, signedVolume } from '../../../web/pet/dimo-geometry.js';

test('bothWindings shows every triangle once from either side and reversedWinding from the other, in order, first corner kept', () => {
  // a bent grid: some triangles face +z, some -z
  const g = surface(3, 2, (u, v, out) => out.splice(0, 3, u, v, Math.sin(u * 5) * 0.4));
  const p = (i) => [g.positions[i * 3], g.positions[i * 3 + 1], g.positions[i * 3 + 2]];
  // the z of a triangle's normal: its winding as seen looking down -z
  const facing = ([a, b, c]) => {
    const [pa, pb, pc] = [p(a), p(b), p(c)];
    return (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]);
  };
  const tris = (list) => Array.from({ length: list.length / 3 }, (_, t) => [...list.slice(t * 3, t * 3 + 3)]);
  const both = bothWindings(g.indices);
  assert.equal(both.length, g.indices.length * 2);
  for (const sign of [1, -1]) {
    const shown = tris(both).filter((t) => sign * facing(t) > 0);
    const want = tris(g.indices).filter((t) => facing(t) !== 0);
    assert.equal(shown.length, want.length);
    shown.forEach((t, i) => {
      assert.equal(t[0], want[i][0]);
      assert.deepEqual([...t].sort(), [...want[i]].sort());
    });
  }
  // reversed: the same triangles, in their order, each facing the other way
  const back = tris(reversedWinding(g.indices));
  tris(g.indices).forEach((t, i) => {
    assert.equal(back[i][0], t[0]);
    assert.deepEqual([...back[i]].sort(), [...t].sort());
    assert.equal(Math.sign(facing(back[i])), -Math.sign(facing(t)));
  });
});

test('turned-around triangles: the same triangles facing the other way; both windings keep the order', () => {
  const ear = buildEar();
  const before = ear.indices.slice();
  const volume = signedVolume(ear.positions, ear.indices);
  const cases = [
    ['reversed', reversedWinding(ear.indices), 1, -volume],
    ['both', bothWindings(ear.indices), 2, 0],
  ];
  for (const [name, tris, times, want] of cases) {
    assert.equal(tris.constructor, ear.indices.constructor, name);
    assert.equal(tris.length, ear.indices.length * times, name);
    assert.ok(Math.abs(signedVolume(ear.positions, tris) - want) < 1e-9 * Math.abs(volume), name);
    for (let t = 0; t < ear.indices.length; t += 3) {
      const [a, b, c] = ear.indices.subarray(t, t + 3);
      const at = t * times;
      // the reversed triangle starts at the same corner; `both` lists the original first
      const back = times === 2 ? tris.subarray(at + 3, at + 6) : tris.subarray(at, at + 3);
      assert.deepEqual([...back], [a, c, b], `${name} triangle ${t / 3}`);
      if (times === 2) assert.deepEqual([...tris.subarray(at, at + 3)], [a, b, c], `${name} triangle ${t / 3}`);
    }
  }
  assert.deepEqual(ear.indices, before, 'the source indices stay as they were');
  assert.equal(bothWindings(new Uint16Array([0, 1, 2])).constructor, Uint16Array);
});

test('weldedAverages: vertices at one place (within 1e-4) share one direction; a place summing to nothing is zero or up', () => {
  // a seam: vertices 0 and 2 sit at one place (2 off by less than the match step), 1 and 3 apart;
  // 4 and 5 sit at one place with opposite vectors
  const positions = new Float32Array([1, 2, -3, 0, 0, 0, 1.00002, 2, -3, 5, -6, 6, -0.5, 0.25, 0, -0.5, 0.25, 0]);
  const vectors = new Float32Array([1, 0, 0, 0, 0, 2, 0, 1, 0, 0, 3, 0, 0, 0, 1, 0, 0, -1]);
  const s = Math.SQRT1_2;
  for (const [upWhereZero, zero] of [[false, [0, 0, 0]], [true, [0, 1, 0]]]) {
    const out = [...weldedAverages(positions, vectors, upWhereZero)].map((v) => Number(v.toFixed(6)));
    const r = Number(s.toFixed(6));
    assert.deepEqual(out, [r, r, 0, 0, 0, 1, r, r, 0, 0, 1, 0, ...zero, ...zero], `upWhereZero ${upWhereZero}`);
  }
});
