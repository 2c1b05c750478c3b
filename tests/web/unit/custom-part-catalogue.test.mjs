import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../../web/vendor/three.module.js';
import { catalogueParts, walkParts } from '../../../web/pet/custom-part-catalogue.js';
import { buildCharacterParts } from '../../../web/pet/live3d-custom.js';
import { normalizePetBlueprint, ARCHETYPES, EAR_STYLES } from '../../../web/pet/pet-blueprint.js';
import { randomBlueprint, seededRandom, styleMatrix } from '../support/random-blueprints.js';

// The character as the engine stands it up: torso and head at their centres in the upper body.
function assemble(built) {
  const upper = new THREE.Group();
  const torso = built.groups.torso;
  torso.position.set(...built.dims.torsoC);
  const head = new THREE.Group();
  head.position.set(...built.dims.headC);
  head.add(built.groups.headParts, built.groups.ears, built.groups.face, built.groups.headExtra, built.groups.headBlocks);
  upper.add(torso, head, built.groups.tail, built.groups.outfit, built.groups.bodyBlocks);
  upper.updateMatrixWorld(true);
  return upper;
}

// Boxes of every mesh that is not finite or leaves the space the pet may take (upper-body units).
function outOfBounds(root) {
  const bad = [];
  const box = new THREE.Box3();
  let meshes = 0;
  root.traverse((o) => {
    if (!o.isMesh) return;
    meshes++;
    box.setFromObject(o);
    const v = [box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z];
    const inside = v.every(Number.isFinite) && box.min.x >= -3 && box.max.x <= 3 && box.min.y >= -2 && box.max.y <= 5.5 && box.min.z >= -3 && box.max.z <= 3;
    if (!inside) bad.push(v.map((n) => Math.round(n * 100) / 100));
  });
  return { bad, meshes };
}

function buildAndCheck(raw, low = false) {
  const bp = normalizePetBlueprint(raw);
  const built = buildCharacterParts(bp, { low });
  const result = outOfBounds(assemble(built));
  for (const g of built.owned.geometries) g.dispose();
  return result;
}

test('every style of every vocabulary builds on every archetype, finite and in bounds, in both tiers', () => {
  for (const archetype of ARCHETYPES) {
    for (const [i, raw] of styleMatrix(archetype).entries()) {
      const { bad, meshes } = buildAndCheck(raw, i % 3 === 0);
      assert.deepEqual(bad, [], `${archetype} row ${i}: ${JSON.stringify(raw.parts)}`);
      assert.ok(meshes > 20, `${archetype} row ${i} built only ${meshes} meshes`);
    }
  }
});

test('1000 random and hostile blueprints all build finite and in bounds, with at most 24 blocks', () => {
  const rnd = seededRandom(20261217);
  let most = 0;
  for (let i = 0; i < 1000; i++) {
    const raw = randomBlueprint(rnd);
    const { bad, meshes } = buildAndCheck(raw);
    assert.deepEqual(bad, [], `blueprint ${i}`);
    most = Math.max(most, meshes);
  }
  // The character's own parts are fewer than 200 meshes; 24 blocks with their shells add 48.
  assert.ok(most < 260, `a blueprint built ${most} meshes`);
});

const bpWith = (parts, extra = {}) => normalizePetBlueprint({ parts, ...extra });
const eyeGroups = (tree) => tree.face.filter((r) => r.group && r.role === 'eye');

test('eyes: wink shuts only the +x eye, sleepy both, the visor replaces both', () => {
  const rows = [
    ['round', [[-1, false], [1, false]]],
    ['wink', [[-1, false], [1, true]]],
    ['sleepy', [[-1, true], [1, true]]],
    ['visor', []],
  ];
  for (const [eyes, want] of rows) {
    const got = eyeGroups(catalogueParts(bpWith({ eyes }))).map((g) => [g.side, g.alwaysShut]);
    assert.deepEqual(got, want, eyes);
  }
});

test('the monocle sits on the +x eye alone and has no temple arms', () => {
  const d = catalogueParts(bpWith({ facewear: 'monocle', eyes: 'visor', mouth: 'flat', blush: false }));
  const wear = d.face.slice(3); // after the visor (2 parts) and the flat mouth
  assert.ok(wear.length >= 3);
  for (const p of wear) assert.ok(p.pos[0] > 0, `part at x ${p.pos[0]}`);
  const glasses = catalogueParts(bpWith({ facewear: 'round-glasses', eyes: 'visor', mouth: 'flat', blush: false })).face.slice(3);
  assert.ok(glasses.some((p) => p.pos[0] < 0) && glasses.some((p) => p.pos[0] > 0));
});

test('theme accessories are left to the theme controller; workshop ones are built; ears and hats both show', () => {
  for (const [accessory, built] of [['crown', false], ['halo', false], ['none', false], ['beret', true], ['cap', true]]) {
    assert.equal(catalogueParts(bpWith({ accessory, ears: 'bunny' })).headExtra.length > 0, built, accessory);
  }
  const both = catalogueParts(bpWith({ accessory: 'cap', ears: 'bunny' }));
  assert.equal(both.ears.length, 2);
});

test('every ear style at the largest size and spread on the plush head; lop ears hang down', () => {
  for (const ears of EAR_STYLES) {
    const { bad } = buildAndCheck({ body: { archetype: 'plush' }, parts: { ears, earSize: 1.55, earSpread: 1.45 } });
    assert.deepEqual(bad, [], ears);
  }
  const lop = catalogueParts(bpWith({ ears: 'lop' })).ears;
  for (const g of lop) {
    const tip = new THREE.Vector3(0, 1, 0).applyEuler(new THREE.Euler(...g.rot));
    assert.ok(tip.y < -0.5 && Math.sign(tip.x) === g.side, `lop ear on side ${g.side} points ${tip.toArray()}`);
  }
});

test('blocks: a body block at y 0 sits at 0.72 of the body height, a head block at 0 in the head centre', () => {
  const bp = normalizePetBlueprint({
    body: { bodyScale: 1.2 },
    blocks: [{ attach: 'body', x: 0, y: 0, z: 0 }, { attach: 'head', x: 0, y: 0, z: 0 }],
  });
  const tree = catalogueParts(bp);
  assert.deepEqual(tree.bodyBlocks.map((b) => b.pos), [[0, 0.72 * tree.dims.bodyR[1], 0]]);
  assert.deepEqual(tree.headBlocks.map((b) => b.pos), [[0, 0, 0]]);
});

test('the cube archetype has a box body and head with round ears and eyes; the pear a pear head', () => {
  const shapesOf = (list) => {
    const out = [];
    walkParts(list, (r) => r.shape && out.push(r.shape[0]));
    return out;
  };
  const cube = catalogueParts(normalizePetBlueprint({ body: { archetype: 'cube' }, parts: { ears: 'bear' } }));
  assert.deepEqual(shapesOf(cube.torso.slice(0, 2)), ['box', 'box']);
  assert.deepEqual(shapesOf(cube.headParts.slice(0, 2)), ['box', 'box']);
  assert.ok(shapesOf(cube.ears).every((s) => s === 'sphere'));
  assert.ok(shapesOf(eyeGroups(cube)).includes('sphere'));
  const pear = catalogueParts(normalizePetBlueprint({ body: { archetype: 'pear' } }));
  assert.equal(pear.headParts[0].shape[0], 'pear');
});
