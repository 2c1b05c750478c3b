// Checks on plain indexed meshes {positions, indices}: welded edge matching (closed and consistently
// wound), finite coordinates and bounds.

// Vertices at the same place count as one (seams and poles repeat vertices).
export function weldIndex(positions) {
  const ids = new Map();
  const map = new Int32Array(positions.length / 3);
  for (let i = 0; i < map.length; i += 1) {
    const key = `${Math.round(positions[i * 3] * 1e5)},${Math.round(positions[i * 3 + 1] * 1e5)},${Math.round(positions[i * 3 + 2] * 1e5)}`;
    if (!ids.has(key)) ids.set(key, ids.size);
    map[i] = ids.get(key);
  }
  return map;
}

// Directed edges a->b that no b->a matches (0 for a closed, consistently wound mesh).
export function unmatchedEdges({ positions, indices }) {
  const w = weldIndex(positions);
  const count = new Map();
  for (let f = 0; f < indices.length; f += 3) {
    const tri = [w[indices[f]], w[indices[f + 1]], w[indices[f + 2]]];
    if (tri[0] === tri[1] || tri[1] === tri[2] || tri[0] === tri[2]) continue;
    for (let e = 0; e < 3; e += 1) {
      const k = `${tri[e]},${tri[(e + 1) % 3]}`;
      count.set(k, (count.get(k) || 0) + 1);
    }
  }
  const open = [];
  for (const [k, c] of count) {
    const [a, b] = k.split(',');
    if ((count.get(`${b},${a}`) || 0) !== c) open.push([Number(a), Number(b)]);
  }
  return open;
}

export const allFinite = (...arrays) => arrays.every((a) => a.every((v) => Number.isFinite(v)));

export function bounds(positions) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; i += 3) {
    for (let a = 0; a < 3; a += 1) {
      min[a] = Math.min(min[a], positions[i + a]);
      max[a] = Math.max(max[a], positions[i + a]);
    }
  }
  return { min, max };
}
