import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../../web/vendor/three.module.js';
import {
  smootherstep,
  syncWebGLViewSize,
  createKeyboardReveal,
  createEdgePeekController,
  createThemeController,
  deriveCoverInkColor,
  deriveVfxPalette,
  createIpVfxController,
  createDesignerMouse3D,
  createPlushArmPose,
} from '../../../web/pet/controllers.js';

test('smootherstep: clamped quintic with a falling edge when a > b', () => {
  const rows = [[0, 1, -1, 0], [0, 1, 0.5, 0.5], [0, 1, 2, 1], [1, 0, 0.25, smootherstep(0, 1, 0.75)]];
  for (const [a, b, v, want] of rows) assert.ok(Math.abs(smootherstep(a, b, v) - want) < 1e-12);
});

// Sizes as three.js's renderer keeps them; `resizes` counts the drawing buffer's reallocations
// (setPixelRatio resizes it at the old size, as three.js does).
function fakeRenderer() {
  const r = { ratio: 1, w: 300, h: 150, resizes: 0 };
  const fake = {
    r,
    getPixelRatio: () => r.ratio,
    setPixelRatio: (v) => {
      r.ratio = v;
      fake.setSize(r.w, r.h);
    },
    setSize: (w, h) => fake.setDrawingBufferSize(w, h, r.ratio),
    setDrawingBufferSize: (w, h, ratio) => {
      r.w = w;
      r.h = h;
      r.ratio = ratio;
      r.resizes += 1;
    },
    getDrawingBufferSize: (out) => out.set(Math.floor(r.w * r.ratio), Math.floor(r.h * r.ratio)),
  };
  return fake;
}

test('view size: small windows keep ratio 2, tall canvases use 38 degrees, repeats never resize', () => {
  const saved = globalThis.devicePixelRatio;
  try {
    const rows = [
      // canvas, engine limit, screen ratio -> ratio, field of view
      [{ clientWidth: 360, clientHeight: 520 }, 1.25, 2.5, 2, 38],
      [{ clientWidth: 360, clientHeight: 520 }, 1.25, 1.75, 1.75, 38], // raised to 2 for a small canvas, at most the screen's
      [{ clientWidth: 900, clientHeight: 400 }, 1.25, 1.75, 1.25, 31],
      [{ clientWidth: 560.5, clientHeight: 520.3 }, 1.5, 1.75, 1.5, 31],
      // a doubled screen: its density, whatever the engine's limit
      [{ clientWidth: 900, clientHeight: 400 }, 1, 2, 2, 31],
    ];
    for (const [canvas, maxDpr, screen, ratio, fov] of rows) {
      globalThis.devicePixelRatio = screen;
      const renderer = fakeRenderer();
      const camera = new THREE.PerspectiveCamera(31, 1, 0.1, 60);
      syncWebGLViewSize(renderer, canvas, camera, maxDpr);
      syncWebGLViewSize(renderer, canvas, camera, maxDpr);
      syncWebGLViewSize(renderer, canvas, camera, maxDpr);
      assert.equal(renderer.r.ratio, ratio);
      assert.equal(camera.fov, fov);
      assert.deepEqual([renderer.r.w, renderer.r.h], [canvas.clientWidth, canvas.clientHeight]);
      assert.equal(renderer.r.resizes, 1, `${canvas.clientWidth}: resized more than once`);
    }
  } finally {
    globalThis.devicePixelRatio = saved;
  }
});

test('keyboard reveal: hides at once the first time, shows with a light overshoot, hides in about 0.7 s', () => {
  const board = new THREE.Group();
  const mouse = new THREE.Group();
  const reveal = createKeyboardReveal(board, mouse);
  reveal.restore();
  assert.equal(reveal.apply(false, 1 / 60), false);
  assert.equal(board.visible, false);
  reveal.restore();
  assert.equal(board.visible, true, 'restore puts the saved state back');
  let peak = 0;
  for (let i = 0; i < 120; i += 1) {
    reveal.apply(true, 1 / 60);
    peak = Math.max(peak, reveal.value);
    reveal.restore();
    assert.equal(board.scale.y, 1, 'the reveal never leaves its scale on the board');
  }
  assert.ok(peak > 1.03 && peak < 1.08, `overshoot ${peak}`);
  assert.equal(reveal.value, 1);
  let frames = 0;
  while (reveal.apply(false, 1 / 60)) {
    reveal.restore();
    frames += 1;
    assert.ok(frames < 120);
  }
  assert.ok(frames / 60 > 0.5 && frames / 60 < 0.85, `hiding took ${frames / 60} s`);
});

test('edge peek: the screen edge is symmetric, left peeks turn inwards, paws stay within reach', () => {
  const camera = new THREE.PerspectiveCamera(31, 560 / 520, 0.1, 60);
  camera.position.set(0, 2.68, 8.05);
  camera.lookAt(0, 1.22, 0.08);
  camera.updateMatrixWorld();
  const peek = createEdgePeekController({ camera, petZ: -0.22, random: () => 0.5 });
  const right = peek.wallXAtZ(1, -0.22);
  assert.ok(right > 1 && Math.abs(right + peek.wallXAtZ(-1, -0.22)) < 1e-9);
  let r;
  for (let t = 0; t < 2000; t += 16) r = peek.update({ peekSide: 'left', peekHover: true }, 0.016, t);
  assert.equal(r.sideSign, -1);
  assert.equal(r.outDir, 1);
  assert.ok(r.amt > 0.99 && r.rootX < -1);
  assert.ok(r.rootRotY < 0 && r.rootRotZ < 0);
  assert.ok(r.waveAmt > 0.9, 'hovering makes the lower paw wave');
  const shoulder = new THREE.Vector3(0.5, 1.0, 0.1);
  for (const side of ['L', 'R']) {
    const out = r.getPawTarget(side, null, shoulder, new THREE.Vector3(), 0.78);
    assert.ok(out.distanceTo(shoulder) <= 0.78 + 1e-9);
  }
  for (let t = 2000; t < 5000; t += 16) r = peek.update({ peekSide: null }, 0.016, t);
  assert.equal(r.amt, 0);
  assert.equal(r.active, false);
});

test('theme controller: recolours, restores own colours, keeps pressed caps lit, reports headwear', () => {
  const mat = (hex) => ({ uniforms: { uColor: { value: new THREE.Color(hex) } } });
  const base = { material: mat('#f2be52') };
  const deck = { material: mat('#6e3c15') };
  const head = new THREE.Group();
  const keyList = [
    { label: 'a', base: '#fffef7', lit: false },
    { label: 'ret', base: '#ff8619', lit: true },
    { label: 'shift', base: '#ffb347', lit: false },
  ];
  const hitColor = new THREE.Color('#ff6d24');
  const reports = [];
  const themeKit = {
    normalizeTheme: (raw) => (raw && typeof raw === 'object' ? { accessory: 'none', keyboard: null, ...raw } : null),
    resolveHeadwearState: (skinId, accessory) => ({ skinId, accessory, hideNative: accessory === 'crown' }),
  };
  const ctl = createThemeController({
    skinId: 'capybara', head, boardBase: base, boardDeck: deck, keyList, hitColor,
    modLabels: ['shift'], accentLabels: ['ret'], onAccessoryChange: (s) => reports.push(s), themeKit,
  });
  assert.equal(head.children[0].name, 'nimbalo-accessory-capybara');
  ctl.apply({ keyboard: { board: '#112233', deck: null, key: '#000000', mod: '#00ff00', accent: null, hit: '#0000ff' }, accessory: 'crown' });
  assert.equal(base.material.uniforms.uColor.value.getHexString(), '112233');
  assert.equal(deck.material.uniforms.uColor.value.getHexString(), '6e3c15');
  assert.deepEqual(keyList.map((k) => k.base), ['#000000', '#ff8619', '#00ff00']);
  assert.equal(hitColor.getHexString(), '0000ff');
  assert.equal(reports.at(-1).hideNative, true);
  assert.equal(head.children[0].children.length, 1, 'the crown is built');
  let crownY = null;
  head.children[0].traverse((o) => {
    if (o.isGroup && o.rotation.z !== 0) crownY = o.position.y;
  });
  ctl.update(0.75);
  let moved = null;
  head.children[0].traverse((o) => {
    if (o.isGroup && o.rotation.z !== 0) moved = o.position.y;
  });
  assert.ok(crownY !== null && moved !== crownY, 'the crown bobs');
  ctl.apply(null);
  assert.equal(head.children[0].children.length, 0);
  assert.equal(base.material.uniforms.uColor.value.getHexString(), 'f2be52');
  assert.deepEqual(keyList.map((k) => k.base), ['#fffef7', '#ff8619', '#ffb347']);
  assert.equal(hitColor.getHexString(), 'ff6d24');
  assert.equal(reports.at(-1).hideNative, false);
  ctl.dispose();
  assert.equal(head.children.length, 0);
  assert.equal(reports.at(-1).accessory, 'none');
});

test('cover ink: enough contrast keeps the outline, else a searched colour of contrast 3.4', () => {
  const lum = (c) => 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  const contrast = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
  const dark = deriveCoverInkColor('#ffe9a8', '#3a1c08');
  assert.equal(dark.getHexString(), new THREE.Color('#3a1c08').getHexString());
  for (const [face, line] of [['#ffe9a8', '#ffd27a'], ['#202020', '#303030']]) {
    const c = deriveCoverInkColor(face, line);
    assert.ok(contrast(new THREE.Color(face), c) >= 3.4 - 1e-9, `${face}/${line}`);
  }
  const p = deriveVfxPalette('not a colour', '#FFF');
  assert.equal(p.motifFillB, '#6aa8ff');
  assert.equal(p.zzzTop, '#ffffff');
  assert.equal(p.snoreTint.length, 3);
});

test('effects: amounts ease and snap to rest, sprites stay inside the bounds, no anchor shows nothing', () => {
  const scene = new THREE.Scene();
  const head = new THREE.Group();
  const fx = createIpVfxController(scene, { motif: 'frost', snoreEnabled: true, snoreParent: head });
  const anchor = new THREE.Vector3(1.5, 2.3, 0.9);
  let r;
  let t = 0;
  for (let i = 0; i < 120; i += 1) r = fx.update({ anchor, sleepAmt: 1, snoreAmt: 1, t: (t += 16), dt: 0.016 });
  assert.ok(r.zzzAmt > 0.98 && r.snoreAmt > 0.98 && r.animating === false);
  assert.equal(fx.group.visible, true);
  for (const s of fx.group.children) {
    if (!s.visible) continue;
    assert.ok(s.position.x <= 1.55 + 1e-9 && s.position.y <= 2.38 + 1e-9, `sprite at ${s.position.x}, ${s.position.y}`);
  }
  assert.equal(head.children.length, 1, 'the snore bubble sits on its parent');
  r = fx.update({ anchor, moodAmt: 1, t: (t += 16), dt: 0.016 });
  assert.equal(r.animating, true);
  for (let i = 0; i < 200; i += 1) r = fx.update({ anchor, t: (t += 16), dt: 0.016 });
  assert.deepEqual([r.zzzAmt, r.snoreAmt, r.moodAmt, r.animating], [0, 0, 0, false]);
  assert.equal(fx.group.visible, false);
  fx.update({ anchor: null, sleepAmt: 1, t, dt: 0.05 });
  assert.equal(fx.group.visible, false);
  const noParent = createIpVfxController(scene, { snoreEnabled: true });
  assert.equal(noParent.update({ snoreAmt: 1 }).snoreAmt, 0);
  fx.dispose();
  noParent.dispose();
  assert.equal(scene.children.length, 0);
  assert.equal(head.children.length, 0);
});

// A document whose canvases count the drawing calls made on their 2D context.
function countingDocument() {
  const canvases = [];
  const anything = () => new Proxy(() => {}, { get: (_, k) => (k === Symbol.toPrimitive ? () => 0 : anything()), apply: () => anything() });
  return {
    canvases,
    createElement() {
      const canvas = { calls: 0 };
      canvas.getContext = () => new Proxy({}, {
        get: () => () => {
          canvas.calls += 1;
          return anything();
        },
        set: () => true,
      });
      canvases.push(canvas);
      return canvas;
    },
  };
}

test('effects: a texture is drawn only when its sprite first shows, before the frame that shows it', () => {
  const doc = countingDocument();
  const saved = globalThis.document;
  globalThis.document = doc;
  try {
    const fx = createIpVfxController(new THREE.Scene(), { motif: 'sparkle' });
    assert.ok(doc.canvases.length >= 4);
    assert.deepEqual(doc.canvases.filter((c) => c.calls), [], 'nothing is drawn before an effect shows');
    const anchor = new THREE.Vector3(0, 1.5, 0.3);
    let t = 0;
    for (let i = 0; i < 60; i += 1) {
      fx.update({ anchor, sleepAmt: 1, t: (t += 40), dt: 0.04 });
      for (const s of fx.group.children) {
        if (!s.visible) continue;
        assert.ok(s.material.map.image.calls > 0, 'a shown sprite has its picture');
        assert.ok(s.material.map.version >= 2, 'and its texture is uploaded again');
      }
    }
    const drawn = doc.canvases.filter((c) => c.calls).length;
    assert.ok(drawn >= 2 && drawn < doc.canvases.length, `asleep, the Zs and bubbles are drawn, not the mood motifs (${drawn})`);
    fx.dispose();
  } finally {
    globalThis.document = saved;
  }
});

test('designer mouse: the click tint eases only while mousing, the wheel turns faster when pressed', () => {
  const m = createDesignerMouse3D({ emblem: 'cat', hit: '#123456' });
  m.update(0.1, { mousing: false, pressed: true });
  assert.equal(m.material.uniforms.uClick.value, 0);
  assert.equal(m.wheel.rotation.x, 0);
  m.update(0.1, { mousing: true, pressed: false });
  const idleTurn = m.wheel.rotation.x;
  m.update(0.1, { mousing: true, pressed: true, hitColor: '#ff0000' });
  assert.ok(Math.abs(m.wheel.rotation.x - idleTurn - 0.55) < 1e-9 && Math.abs(idleTurn - 0.26) < 1e-9);
  assert.ok(m.material.uniforms.uClick.value > 0.8);
  assert.equal(m.material.uniforms.uHit.value.getHexString(), 'ff0000');
  const counts = ['star', 'bow', 'bear', 'usagi', 'cat', 'dimo', 'doll', 'unknown'].map((e) => {
    let n = 0;
    createDesignerMouse3D({ emblem: e }).group.traverse((o) => (n += o.isMesh ? 1 : 0));
    return n;
  });
  assert.equal(counts[7], counts[0], 'an unknown emblem is the star medal');
  assert.ok(new Set(counts).size > 3);
});

test('plush arm pose: the reach stays within 0.88..maxStretch arm lengths; covering moves the paw to the eye', () => {
  const camera = new THREE.PerspectiveCamera(31, 1, 0.1, 60);
  camera.position.set(0, 2.5, 8);
  camera.lookAt(0, 1.2, 0);
  const upper = new THREE.Group();
  const head = new THREE.Group();
  head.position.set(0, 1.2, 0);
  const eye = new THREE.Object3D();
  eye.position.set(-0.25, 0.1, 0.6);
  head.add(eye);
  upper.add(head);
  const forearm = new THREE.Object3D();
  const upperArm = new THREE.Object3D();
  upper.add(forearm, upperArm);
  upper.updateMatrixWorld(true);
  const shoulder = new THREE.Vector3(-0.5, 0.7, 0.1);
  const elbow = new THREE.Vector3(-0.55, 0.5, 0.3);
  const pose = createPlushArmPose({ camera, upper, eye, shoulder, elbow, upperArm, forearm, armLength: 0.36 });
  const rows = [
    [new THREE.Vector3(-0.5, 0.7, 0.15), 0.88 * 0.36],
    [new THREE.Vector3(-3, 0.7, 0.1), 1.3 * 0.36],
  ];
  for (const [target, want] of rows) {
    const tip = pose(target, 1.3, 0).clone();
    assert.ok(Math.abs(tip.distanceTo(shoulder) - want) < 1e-9, `reach ${tip.distanceTo(shoulder)}`);
    assert.equal(upperArm.visible, false);
  }
  const covered = pose(new THREE.Vector3(-0.7, 0.5, 0.4), 1.3, 1).clone();
  const eyeUpper = upper.worldToLocal(eye.getWorldPosition(new THREE.Vector3()));
  assert.ok(covered.distanceTo(eyeUpper) < 0.6, `cover tip ${covered.toArray()} eye ${eyeUpper.toArray()}`);
  assert.equal(upperArm.visible, true);
  assert.ok(forearm.position.distanceTo(elbow) < 1e-9, 'the forearm starts at the elbow while covering');
});
