import test from 'node:test';
import assert from 'node:assert/strict';
import {
  CAPY_DESK_LAYOUT as L,
  evalMouseShellUpperY,
  evalCapybaraFollowX,
  resolveCapybaraPointerCoords,
  computeCapybaraMousePadTargets,
  computeCapybaraMousingBodyTargets,
  computeCapybaraMouseGestureGoal,
  evalCapybaraMousing,
  evalCubicArcLength,
  dampSubsteps,
} from '../../../web/pet/capybara-rig.js';

const near = (a, b, eps = 1e-4) => Math.abs(a - b) <= eps;

test('desk layout derived values', () => {
  const rows = [
    ['boardW', 2.8544],
    ['boardDeckHalfW', 1.4672],
    ['mouseAtX', -1.5472],
    ['mouseAtZ', 0.5552],
    ['restArmLength', 0.4424],
    ['mousePawSurfY', 0.2175],
  ];
  for (const [key, want] of rows) assert.ok(near(L[key], want), `${key} = ${L[key]}`);
  assert.ok(Object.isFrozen(L) && Object.isFrozen(L.deskIdleL));
});

test('mouse shell height: top near the middle, rising to the back, falling to the front, skirt far out', () => {
  assert.ok(near(evalMouseShellUpperY(0, 0), 0.2208));
  assert.ok(near(evalMouseShellUpperY(0.012, 0.015), 0.2175));
  let peak = 0;
  let peakZ = 0;
  for (let z = -0.34; z <= 0.34; z += 0.001) {
    const y = evalMouseShellUpperY(0, z);
    if (y > peak) [peak, peakZ] = [y, z];
  }
  assert.ok(peak > evalMouseShellUpperY(0, 0) && peak < 0.228, `peak ${peak}`);
  assert.ok(peakZ < 0, 'the highest point lies towards the back');
  assert.ok(evalMouseShellUpperY(0, 0.25) < evalMouseShellUpperY(0, 0) - 0.03);
  for (const [x, z] of [[5, 5], [-3, 0], [0, -9], [0.3, 0.3]]) {
    const y = evalMouseShellUpperY(x, z);
    assert.ok(Number.isFinite(y) && y >= 0.038, `(${x}, ${z}) -> ${y}`);
  }
});

test('follow curve: zero at rest, strictly increasing, steeper to the right, odd when symmetric', () => {
  assert.equal(evalCapybaraFollowX(0), 0);
  for (const bad of [NaN, Infinity, -Infinity, undefined]) assert.equal(evalCapybaraFollowX(bad), 0);
  let prev = -Infinity;
  for (let x = -6; x <= 6; x += 0.01) {
    const y = evalCapybaraFollowX(x);
    assert.ok(y > prev, `not increasing at ${x}`);
    assert.ok(Math.abs(y) < 1);
    prev = y;
  }
  assert.ok(evalCapybaraFollowX(0.5) > -evalCapybaraFollowX(-0.5) * 1.3);
  for (const x of [0.2, 0.9, 3]) {
    assert.ok(near(evalCapybaraFollowX(x, { asymmetric: false }), -evalCapybaraFollowX(-x, { asymmetric: false }), 1e-12));
  }
});

test('pointer coordinates: local first, screen fallback, else none', () => {
  const rows = [
    [{ pointer: { x: 280, y: 130 }, screenPtr: { x: 1, y: 1 }, viewW: 560, viewH: 520, headWorldY: 0.3 }, 'local', 0, -0.2],
    [{ pointer: { x: 280, y: 130 }, viewW: 0, viewH: 0, screenPtr: { x: 0.25, y: -0.5 } }, 'screen_fallback', 0.5, -0.65],
    [{ screenPtrX: 3, screenPtrY: -3 }, 'screen_fallback', 2, -1.3],
    [{ pointer: { x: NaN, y: 1 }, viewW: 560, viewH: 520 }, 'none', 0, 0],
    [{}, 'none', 0, 0],
  ];
  for (const [input, source, pdx, pdy] of rows) {
    const r = resolveCapybaraPointerCoords(input);
    assert.equal(r.source, source);
    assert.ok(near(r.pdx, pdx) && near(r.pdy, pdy), JSON.stringify(r));
  }
  const peek = resolveCapybaraPointerCoords({ pointer: { x: 280, y: 260 }, viewW: 560, viewH: 520, headWorldX: 1, epAmt: 0.5 });
  assert.ok(near(peek.pdx, -0.5));
});

test('mouse pad targets stay within the pad and the gesture never stretches onto the mouse', () => {
  const pad = (dirX, dirY, mousing = true, click = 0) => computeCapybaraMousePadTargets({ mousing, dirX, dirY, mouseClickAmt: click });
  assert.deepEqual(pad(-5, 5), { x: -0.072, y: -0, z: 0.085, yaw: 0.6 });
  assert.ok(near(pad(5, -5).x, 0.028) && near(pad(5, -5).z, -0.085));
  assert.equal(pad(1, 0, false).yaw, 0);
  assert.ok(near(pad(0, 0, true, 1).y, -0.016));

  const g0 = computeCapybaraMouseGestureGoal({});
  const g1 = computeCapybaraMouseGestureGoal({ mouseClickAmt: 1 });
  assert.ok(near(g0.x, -0.88) && near(g0.y, 0.72) && near(g0.z, 0.36));
  assert.ok(g1.y < g0.y && near(g1.wristPitch, -0.22));
  const body = computeCapybaraMousingBodyTargets({ dirX: 5, dirY: 5, mouseAmt: 1, followAmt: 0, sleepE: 0 });
  assert.ok(near(body.shiftX, 0.1) && near(body.shiftZ, 0.025) && body.squat === 0 && body.rootDrop === 0);
  assert.equal(computeCapybaraMousingBodyTargets({ dirX: 1, mouseAmt: 1, sleepE: 1 }).shiftX, 0);
});

test('mousing holds 820 ms after the last movement and yields to sleep, grab and petting', () => {
  const now = 10000;
  const rows = [
    [{ lastMouse: now - 819 }, true],
    [{ lastMouse: now - 821 }, false],
    [{ lastMouse: -1e9, mouseDown: true }, true],
    [{ lastMouse: now, sleep: 0.35 }, false],
    [{ lastMouse: now, sleep: 0.34 }, true],
    [{ lastMouse: now, grabbed: true, mouseDown: true }, false],
    [{ lastMouse: now, petting: true }, false],
    [{ lastMouse: now, showKeyboard: false }, false],
  ];
  for (const [state, want] of rows) assert.equal(evalCapybaraMousing({ now, ...state }), want, JSON.stringify(state));
});

test('cubic arc length of a straight segment and a bent curve', () => {
  const p = (x, y, z) => ({ x, y, z });
  assert.ok(near(evalCubicArcLength(p(0, 0, 0), p(1, 0, 0), p(2, 0, 0), p(3, 0, 0)), 3, 1e-9));
  const bent = evalCubicArcLength(p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0));
  // Longer than the chord, shorter than the control polygon.
  assert.ok(bent > 1.5 && bent < 3, `bent ${bent}`);
});

test('springs settle and stay stable at long frame steps', () => {
  for (const dt of [1 / 60, 1 / 30, 0.11]) {
    let [x, v] = [0, 0];
    for (let i = 0; i < 3 / dt; i += 1) [x, v] = dampSubsteps(x, v, 1, 12, dt);
    assert.ok(near(x, 1, 1e-3) && Math.abs(v) < 1e-2, `dt ${dt}: ${x} ${v}`);
  }
});
