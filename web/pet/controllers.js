// Building blocks every character engine shares: the theme controller (desk colours and the
// accessory group on the head), the keyboard-reveal spring, the edge-peek controller, the view-size
// synchroniser, a quintic easing and two colour helpers. Each factory builds its objects once and
// returns a small set of operations that the engine calls per frame.

import * as THREE from '../vendor/three.module.js';
import { canvasPixelRatio, clamp, fovForAspect, stageTopOf } from './engine-kit.js';

export function smootherstep(a, b, v) {
  const u = clamp((v - a) / (b - a), 0, 1);
  return u * u * u * (u * (6 * u - 15) + 10);
}

// One implicit step of a critically damped spring; returns [x', v'].
function dampStep(x, v, target, w, h) {
  const f = 1 + 2 * h * w;
  const hhww = h * h * w * w;
  return [(f * x + h * v + hhww * target) / (f + hhww), (v + h * w * w * (target - x)) / (f + hhww)];
}

// ---------------------------------------------------------------------------------------------
// View size

// The drawing buffer covers the whole canvas; the camera frames the stage's part of it (its aspect
// and field of view are the stage's), and the rows above the stage are drawn through a view
// offset that reaches over them (stageView), so the pet keeps its place and size.
export function syncWebGLViewSize(renderer, canvas, camera, maxDpr) {
  let width = canvas?.clientWidth || 0;
  let height = canvas?.clientHeight || 0;
  if (!(width > 0 && height > 0)) {
    width = globalThis.innerWidth || 0;
    height = globalThis.innerHeight || 0;
  }
  if (!(width > 0 && height > 0)) {
    width = 560;
    height = 520;
  }
  const top = Math.min(stageTopOf(canvas), height - 1);
  const ratio = canvasPixelRatio(maxDpr, width);
  const bufW = Math.floor(width * ratio);
  const bufH = Math.floor(height * ratio);
  const buffer = renderer.getDrawingBufferSize ? renderer.getDrawingBufferSize(new THREE.Vector2()) : null;
  // one resize of the drawing buffer (setPixelRatio and then setSize would resize it twice)
  if (!buffer || buffer.x !== bufW || buffer.y !== bufH || renderer.getPixelRatio() !== ratio) renderer.setDrawingBufferSize(width, height, ratio);
  if (camera) {
    const aspect = width / (height - top);
    const fov = fovForAspect(aspect);
    camera.userData.stageView = { w: width, h: height, top, stageH: height - top };
    if (camera.aspect !== aspect || camera.fov !== fov) {
      camera.aspect = aspect;
      camera.fov = fov;
      camera.updateProjectionMatrix();
    }
  }
  return { width, height, ratio };
}

// Around the renders of a frame: on, the camera's view reaches over the canvas rows above the
// stage; off, it frames the stage again (for projection, picking and hit shapes).
export function stageView(camera, on) {
  const v = camera.userData.stageView;
  if (!v || !(v.top > 0)) return;
  if (on) camera.setViewOffset(v.w, v.stageH, 0, -v.top, v.w, v.h);
  else camera.clearViewOffset();
}

// ---------------------------------------------------------------------------------------------
// Keyboard reveal: the desk keyboard and mouse pop in (light overshoot) and sink away.

export function createKeyboardReveal(board, mouse) {
  let v = null;
  let vel = 0;
  let saved = null;
  const save = (o) => (o ? { o, y: o.position.y, rx: o.rotation.x, sx: o.scale.x, sy: o.scale.y, sz: o.scale.z, vis: o.visible } : null);
  const put = (s) => {
    if (!s) return;
    s.o.position.y = s.y;
    s.o.rotation.x = s.rx;
    s.o.scale.set(s.sx, s.sy, s.sz);
    s.o.visible = s.vis;
  };

  function apply(targetVisible, dt, instant = false) {
    const target = targetVisible ? 1 : 0;
    if (v === null || instant) {
      v = target;
      vel = 0;
    } else {
      const h = Math.min(Number.isFinite(dt) ? dt : 0.016, 0.032);
      const [k, c] = target === 1 ? [210, 18.2] : [165, 26.2];
      vel += ((target - v) * k - vel * c) * h;
      v += vel * h;
      if (target === 0 && v < 0.004) {
        v = 0;
        vel = 0;
      }
      if (target === 1 && Math.abs(v - 1) < 0.003 && Math.abs(vel) < 0.04) {
        v = 1;
        vel = 0;
      }
    }
    saved = [save(board), save(mouse)];
    if (v < 0.004) {
      if (board) board.visible = false;
      if (mouse) mouse.visible = false;
      return false;
    }
    if (v === 1 && vel === 0) {
      saved = null;
      return true;
    }
    const u = clamp(v, 0.001, 1.08);
    const hidden = Math.max(0, 1 - u);
    const over = Math.max(0, u - 1);
    if (board) {
      const sxz = (0.02 + 0.98 * Math.min(u, 1) ** 0.65) * (1 + 0.65 * over);
      board.scale.set(board.scale.x * sxz, board.scale.y * (0.02 + 0.98 * u), board.scale.z * sxz);
      board.position.y -= 0.68 * hidden;
      board.rotation.x += 0.34 * hidden;
    }
    if (mouse) {
      const um = target === 1 ? clamp((v - 0.14) / 0.86, 0, 1.08) : u;
      if (um < 0.008) mouse.visible = false;
      else {
        const mover = Math.max(0, um - 1);
        const sxz = (0.02 + 0.98 * Math.min(um, 1) ** 0.65) * (1 + 0.75 * mover);
        mouse.scale.set(mouse.scale.x * sxz, mouse.scale.y * (0.02 + 0.98 * um), mouse.scale.z * sxz);
        mouse.position.y -= 0.6 * (1 - Math.min(um, 1));
        mouse.rotation.x += 0.28 * (1 - Math.min(um, 1));
      }
    }
    return true;
  }

  function restore() {
    if (!saved) return;
    saved.forEach(put);
    saved = null;
  }

  return { apply, restore, get value() { return v ?? 0; } };
}

// ---------------------------------------------------------------------------------------------
// Edge peek: the pet clings to the screen edge and peeks out.

const PEEK_ACTS = ['spy_lean', 'edge_wave', 'shy_duck', 'edge_tap'];
const PEEK_ACT_MS = { shy_duck: 2400, edge_tap: 1900 };

export function createEdgePeekController(opts = {}) {
  const o = {
    camera: null,
    petZ: -0.22,
    petScale: 1.0,
    basePoke: 0.04,
    liftY: 0.14,
    leanZ: 0.28,
    turnY: 0.28,
    headTurn: 0.32,
    upperGripY: 1.24,
    lowerGripY: 0.74,
    gripInsetUpper: 0.12,
    gripInsetLower: 0.2,
    gripFwdZ: 0.72,
    lowerFwdZ: 0.78,
    waveOutX: 1.24,
    waveY: 1.38,
    waveZ: 0.72,
    maxReach: 0.78,
    shortArmGrip: false,
    random: Math.random,
    ...opts,
  };
  const rnd = typeof o.random === 'function' ? o.random : Math.random;
  const st = { amt: 0, vel: 0, hover: 0, side: 'right', act: null, actStart: 0, actDur: 0, lastAct: null, nextActAt: null };
  const ndc = new THREE.Vector3();
  const dir = new THREE.Vector3();
  const tmp = new THREE.Vector3();
  const result = {};

  function wallXAtZ(sideSign, z) {
    const cam = o.camera;
    if (!cam) return 2.5 * sideSign;
    cam.updateMatrixWorld();
    ndc.set(sideSign, 0, 0.5).unproject(cam);
    dir.copy(ndc).sub(cam.position);
    if (Math.abs(dir.z) < 1e-9) return 2.5 * sideSign;
    const k = (z - cam.position.z) / dir.z;
    return cam.position.x + dir.x * k;
  }

  function update(state = {}, dt = 0.016, t = performance.now(), extra = {}) {
    const peekSide = state.peekSide === 'left' || state.peekSide === 'right' ? state.peekSide : null;
    const peeking = Boolean(peekSide);
    if (peeking) st.side = peekSide;
    else if (st.amt < 0.002) st.hover = 0;
    [st.amt, st.vel] = dampStep(st.amt, st.vel, peeking ? 1 : 0, peeking ? 10.5 : 12.0, dt);
    if (st.amt < 0.002 && Math.abs(st.vel) < 0.02 && !peeking) {
      st.amt = 0;
      st.vel = 0;
      st.act = null;
      st.nextActAt = null;
    }
    if (peeking && Math.abs(st.amt - 1) < 0.002) st.amt = 1;
    const asleep = Boolean(extra.asleep) || Number(state.sleep) > 0.5;
    const shielding = Boolean(state.shield) && !asleep && !state.grabbed;
    const beat = clamp(Number(state.rhythmBeat) || 0, 0, 1);
    const rhythm = peeking && (Boolean(state.rhythmActive) || beat > 0.02);
    const hoverOn = peeking && state.peekHover && !asleep && !state.grabbed && !shielding;
    st.hover += ((hoverOn ? 1 : 0) - st.hover) * (1 - Math.exp(-dt * (hoverOn ? 11 : 7.5)));

    const allowed = peeking && st.amt > 0.72 && !asleep && !state.grabbed && !shielding && st.hover < 0.25 && !rhythm && !state.ai?.waiting;
    if (!peeking) {
      st.act = null;
      st.nextActAt = null;
    } else if (!allowed) {
      if (st.act) {
        st.act = null;
        st.nextActAt = t + 5000 + rnd() * 4000;
      }
    } else if (st.act) {
      if (t - st.actStart >= st.actDur) {
        st.lastAct = st.act;
        st.act = null;
        st.nextActAt = t + 5000 + rnd() * 4000;
      }
    } else if (st.nextActAt === null) {
      st.nextActAt = t + 3600 + rnd() * 2600;
    } else if (t >= st.nextActAt) {
      let i = Math.min(PEEK_ACTS.length - 1, Math.floor(rnd() * PEEK_ACTS.length));
      if (PEEK_ACTS[i] === st.lastAct) i = (i + 1) % PEEK_ACTS.length;
      st.act = PEEK_ACTS[i];
      st.actStart = t;
      st.actDur = PEEK_ACT_MS[st.act] || 2300;
    }
    const u = st.act ? clamp((t - st.actStart) / st.actDur, 0, 1) : 0;
    const env = st.act ? Math.sin(Math.PI * u) : 0;
    const envOf = (name) => (st.act === name ? env : 0);
    const b = st.amt;
    const s = st.side === 'left' ? -1 : 1;
    const outDir = -s;
    const spy = envOf('spy_lean');
    const duck = envOf('shy_duck');
    const wave = Math.max(st.hover, envOf('edge_wave'));
    const tapBeat = st.act === 'edge_tap' ? Math.max(0, Math.sin(6 * Math.PI * u)) * env : rhythm ? beat : 0;
    const lean = 0.16 * st.hover + 0.18 * spy - 0.14 * duck + 0.05 * tapBeat;

    Object.assign(result, {
      amt: b,
      active: b > 0.01,
      peeking,
      side: st.side,
      sideSign: s,
      outDir,
      hoverAmt: st.hover,
      act: st.act,
      actU: u,
      actEnv: env,
      waveAmt: wave,
      tapBeat,
      duckAmt: duck,
      spyAmt: spy,
      leanAmt: lean,
      rootX: b > 0.001 ? wallXAtZ(s, o.petZ) + outDir * (o.basePoke + lean) : 0,
      rootY: o.liftY + 0.018 * Math.sin(t / 950) - 0.12 * duck + 0.032 * tapBeat,
      rootRotY: -outDir * (o.turnY - 0.06 * st.hover + 0.06 * duck),
      rootRotZ: -outDir * (o.leanZ + 0.06 * spy + 0.04 * st.hover - 0.08 * duck + 0.018 * Math.sin(t / 1350)),
      headTurn:
        outDir * (o.headTurn + 0.12 * spy - 0.08 * duck + 0.05 * tapBeat) +
        (st.act === 'spy_lean' ? 0.14 * Math.sin(2 * Math.PI * u) : 0) +
        0.035 * Math.sin(t / 2400),
      headTilt: outDir * (0.09 + 0.06 * st.hover + 0.07 * envOf('edge_wave') - 0.05 * duck) + 0.025 * Math.sin(t / 3000),
      headNod: -0.02 + 0.08 * tapBeat - 0.04 * st.hover + 0.07 * duck,
      gazeX: clamp(outDir * (0.16 + 0.06 * spy + (st.act === 'spy_lean' ? 0.08 * Math.sin(2 * Math.PI * u) : 0)), -0.24, 0.24),
      gazeY: clamp(-0.04 + (rhythm ? 0.05 * beat : 0) + (st.hover > 0.2 ? 0.03 : 0), -0.24, 0.13),
      legSwing: Math.sin(t / 460) * (0.08 + 0.08 * st.hover + 0.12 * tapBeat) + 0.14 * st.hover,
      happyBoost: clamp(0.85 * st.hover + 0.75 * envOf('edge_wave'), 0, 1),
      getPawTarget,
    });
    result._t = t;
    return result;
  }

  // side "L"/"R"; object: the space of the paw; shoulder in that space; out receives the target.
  function getPawTarget(side, object, shoulder, out, reach = o.maxReach) {
    const t = result._t ?? performance.now();
    const s = result.sideSign ?? 1;
    const outDir = -s;
    const wallSide = (s < 0 && side === 'L') || (s > 0 && side === 'R');
    const duck = result.duckAmt || 0;
    const tap = result.tapBeat || 0;
    const wave = result.waveAmt || 0;
    if (wallSide) {
      tmp.set(
        wallXAtZ(s, o.petZ + o.gripFwdZ) + outDir * o.gripInsetUpper,
        (o.upperGripY - 0.05 * duck + 0.012 * Math.sin(t / 1100)) * o.petScale,
        o.petZ + o.gripFwdZ,
      );
    } else {
      tmp.set(
        wallXAtZ(s, o.petZ + o.lowerFwdZ) + outDir * (o.gripInsetLower - 0.14 * tap),
        (o.lowerGripY + 0.09 * tap + 0.012 * Math.sin(t / 900)) * o.petScale,
        o.petZ + o.lowerFwdZ,
      );
      if (wave > 0.01) {
        const wx = wallXAtZ(s, o.petZ + o.waveZ) + outDir * (o.waveOutX + 0.1 * wave * Math.sin(t / 85));
        const wy = (o.waveY + 0.06 * wave * Math.cos(t / 85)) * o.petScale;
        tmp.x += (wx - tmp.x) * wave;
        tmp.y += (wy - tmp.y) * wave;
        tmp.z += (o.petZ + o.waveZ - tmp.z) * wave;
      }
    }
    if (object) {
      object.updateMatrixWorld();
      object.worldToLocal(tmp);
    }
    if (o.shortArmGrip && wallSide && shoulder) {
      const inward = -outDir;
      if ((tmp.x - shoulder.x) * inward < 0.06) tmp.x = shoulder.x + 0.06 * inward;
      tmp.y = Math.min(tmp.y, shoulder.y - 0.25);
    }
    if (shoulder) {
      dir.copy(tmp).sub(shoulder);
      const l = dir.length();
      if (l > reach) tmp.copy(shoulder).addScaledVector(dir, reach / l);
    }
    return out.copy(tmp);
  }

  return { update, wallXAtZ };
}

// ---------------------------------------------------------------------------------------------
// Theme controller: recolours the desk and rebuilds the accessory group on the head. The theme
// format helpers (normalisation, headwear rules) are passed in by the engine.

// The theme kit when the build has it; the theme controller works without one.
export const themeKit = await import('./theme-kit.js').catch(() => null);

export function createThemeController({
  skinId,
  head,
  boardBase,
  boardDeck = null,
  wheel = null,
  keyList = [],
  capMesh = null,
  hitColor,
  modLabels = [],
  accentLabels = [],
  anchor = {},
  onAccessoryChange = null,
  themeKit = null,
}) {
  const colorOf = (mesh) => mesh?.material?.uniforms?.uColor?.value ?? mesh?.material?.color ?? null;
  const own = {
    base: colorOf(boardBase)?.clone() ?? null,
    deck: colorOf(boardDeck)?.clone() ?? null,
    wheel: colorOf(wheel)?.clone() ?? null,
    hit: hitColor?.clone() ?? null,
    keys: keyList.map((k) => new THREE.Color(k.base)),
  };
  const group = new THREE.Group();
  group.name = `nimbalo-accessory-${skinId}`;
  head?.add(group);
  let active = null;
  const tmp = new THREE.Color();

  const setColor = (mesh, value) => {
    const c = colorOf(mesh);
    if (c && value) c.copy(value);
  };

  function recolourKeys(kb) {
    const hit = hitColor;
    keyList.forEach((key, i) => {
      let base = own.keys[i];
      if (kb) {
        const pick = accentLabels.includes(key.label) ? kb.accent : modLabels.includes(key.label) ? kb.mod : kb.key;
        if (pick) base = tmp.set(pick);
      }
      key.base = `#${(base instanceof THREE.Color ? base : tmp).getHexString()}`;
      if (capMesh && capMesh.setColorAt) {
        capMesh.setColorAt(i, key.lit ? hit : new THREE.Color(key.base));
      } else if (key.material?.color) {
        key.material.color.set(key.lit ? hit : key.base);
      }
    });
    if (capMesh?.instanceColor) capMesh.instanceColor.needsUpdate = true;
  }

  function clearGroup() {
    bob = null;
    for (const child of [...group.children]) {
      group.remove(child);
      child.traverse?.((o) => {
        o.geometry?.dispose?.();
        o.material?.dispose?.();
      });
    }
  }

  function report(accessory) {
    if (!onAccessoryChange) return;
    const state = themeKit?.resolveHeadwearState
      ? themeKit.resolveHeadwearState(skinId, accessory)
      : { skinId, accessory, hideNative: false };
    onAccessoryChange(state);
  }

  let bob = null;

  function buildAccessory(type, colorHex) {
    const a = themeKit?.resolveAccessoryAnchor
      ? themeKit.resolveAccessoryAnchor(anchor, type)
      : { scale: 1, rx: 0.72, topY: 0.65, eyeY: 0.04, frontZ: 0.66, ...anchor, ...(anchor.byType?.[type] || {}) };
    const sc = a.scale ?? 1;
    const c = new THREE.Color(colorHex || '#38bdf8');
    const dark = c.clone().multiplyScalar(0.32);
    const bright = c.clone().lerp(new THREE.Color(0xffffff), 0.35);
    const mat = (col, extra = {}) => new THREE.MeshBasicMaterial({ color: col, ...extra });
    const root = new THREE.Group();
    bob = null;
    if (type === 'headphones') {
      const R = (a.bandRx ?? a.rx) + 0.06 * sc;
      const band = new THREE.Mesh(new THREE.TorusGeometry(R, 0.055 * sc, 10, 40, 0.94 * Math.PI), mat(dark));
      band.rotation.set(0.08, 0, 0.03 * Math.PI);
      band.position.set(0, a.bandY ?? Math.max(0.06 * sc, a.topY - R + 0.1 * sc), a.z ?? 0.01);
      root.add(band);
      for (const side of [-1, 1]) {
        const cup = new THREE.Mesh(new THREE.CylinderGeometry(0.18 * sc, 0.18 * sc, 0.095 * sc, 24), mat(c));
        cup.rotation.z = Math.PI / 2;
        cup.position.set(side * ((a.cupRx ?? a.rx) + 0.05 * sc), a.cupY ?? a.eyeY + 0.02 * sc, a.z ?? 0.01);
        const ring = new THREE.Mesh(new THREE.TorusGeometry(0.13 * sc, 0.022 * sc, 8, 28), mat(bright));
        ring.rotation.y = Math.PI / 2;
        ring.position.set(side * ((a.cupRx ?? a.rx) + 0.102 * sc), cup.position.y, cup.position.z);
        root.add(cup, ring);
      }
    } else if (type === 'visor') {
      const r = Math.max(a.rx, a.frontZ) + 0.045 * sc;
      const lens = new THREE.Mesh(
        new THREE.CylinderGeometry(r, 0.98 * r, 0.22 * sc, 28, 1, true, -0.76, 1.52),
        mat(c, { transparent: true, opacity: 0.68, side: THREE.DoubleSide, depthWrite: false }),
      );
      const strip = new THREE.Mesh(new THREE.TorusGeometry(0.99 * r, 0.024 * sc, 6, 28, 1.54), mat(dark));
      strip.rotation.set(Math.PI / 2, 0, Math.PI / 2 - 0.77);
      strip.position.y = 0.11 * sc;
      const g = new THREE.Group();
      g.add(lens, strip);
      g.scale.set(a.rx / r + 0.04, 1, a.frontZ / r + 0.06);
      g.position.set(0, a.eyeY + 0.02 * sc, (a.offsetZ ?? 0.02) * sc);
      root.add(g);
    } else if (type === 'halo') {
      const ring = new THREE.Group();
      const torus = new THREE.Mesh(new THREE.TorusGeometry(0.42 * sc, 0.042 * sc, 10, 48), mat(c));
      torus.rotation.x = Math.PI / 2;
      ring.add(torus);
      for (const [x, y] of [[0.48, 0.03], [-0.48, -0.02]]) {
        const pip = new THREE.Mesh(new THREE.OctahedronGeometry(0.065 * sc), mat(bright));
        pip.position.set(x * sc, y * sc, 0);
        ring.add(pip);
      }
      ring.rotation.x = 0.16;
      const y0 = a.topY + (a.haloOffsetY ?? 0.22) * sc;
      ring.position.set(0, y0, a.offsetZ ?? -0.02);
      root.add(ring);
      bob = (t) => {
        ring.position.y = y0 + 0.03 * sc * Math.sin(2.6 * t);
        ring.rotation.y = 0.7 * t;
      };
    } else if (type === 'crown') {
      const crown = new THREE.Group();
      crown.add(new THREE.Mesh(new THREE.CylinderGeometry(0.22 * sc, 0.18 * sc, 0.11 * sc, 28), mat(c)));
      const band = new THREE.Mesh(new THREE.TorusGeometry(0.185 * sc, 0.022 * sc, 8, 36), mat(dark));
      band.rotation.x = Math.PI / 2;
      band.position.y = -0.045 * sc;
      crown.add(band);
      for (let i = 0; i < 5; i += 1) {
        const ang = (i / 5) * Math.PI * 2;
        const spike = new THREE.Mesh(new THREE.ConeGeometry(0.055 * sc, 0.13 * sc, 12), mat(c));
        spike.position.set(Math.sin(ang) * 0.175 * sc, 0.1 * sc, Math.cos(ang) * 0.175 * sc);
        const gem = new THREE.Mesh(new THREE.SphereGeometry(0.03 * sc, 10, 8), mat(bright));
        gem.position.set(spike.position.x, 0.17 * sc, spike.position.z);
        crown.add(spike, gem);
      }
      const y0 = a.topY + (a.crownOffsetY ?? 0.06) * sc;
      crown.position.set((a.offsetX ?? 0.04) * sc, y0, (a.offsetZ ?? 0.04) * sc);
      crown.rotation.set(a.rotX ?? 0.08, 0, a.rotZ ?? -0.1);
      root.add(crown);
      bob = (t) => {
        crown.position.y = y0 + 0.012 * sc * Math.sin(2.1 * t);
      };
    }
    group.add(root);
  }

  function apply(raw) {
    const theme = themeKit?.normalizeTheme ? themeKit.normalizeTheme(raw) : null;
    active = theme;
    const kb = theme?.keyboard ?? null;
    setColor(boardBase, kb?.board ? tmp.set(kb.board) : own.base);
    setColor(boardDeck, kb?.deck ? tmp.set(kb.deck) : own.deck);
    setColor(wheel, kb?.accent ? tmp.set(kb.accent) : own.wheel);
    if (hitColor && own.hit) hitColor.copy(kb?.hit ? tmp.set(kb.hit) : own.hit);
    recolourKeys(kb);
    clearGroup();
    if (theme && theme.accessory && theme.accessory !== 'none') buildAccessory(theme.accessory, theme.accessoryColor);
    report(theme?.accessory ?? 'none');
    return theme;
  }

  return {
    apply,
    get: () => active,
    getHeadwearState: () =>
      themeKit?.resolveHeadwearState ? themeKit.resolveHeadwearState(skinId, active?.accessory ?? 'none') : null,
    update(t) {
      if (bob && Number.isFinite(t)) bob(t);
    },
    dispose() {
      clearGroup();
      group.parent?.remove(group);
      report('none');
    },
    anchor,
  };
}

// ---------------------------------------------------------------------------------------------
// Colour helpers for the custom character's effects.

function cleanHex(v, fallback) {
  if (typeof v !== 'string') return fallback;
  const s = v.trim();
  if (/^#[0-9a-fA-F]{6}$/.test(s)) return s.toLowerCase();
  if (/^#[0-9a-fA-F]{3}$/.test(s)) return `#${[...s.slice(1)].map((c) => c + c).join('')}`.toLowerCase();
  return fallback;
}
const mixHex = (a, b, t) => `#${new THREE.Color(a).lerp(new THREE.Color(b), t).getHexString()}`;

export function deriveVfxPalette(accentHex = '#6aa8ff', primaryHex = '#ffffff') {
  const a = cleanHex(accentHex, '#6aa8ff');
  const p = cleanHex(primaryHex, '#ffffff');
  const snore = new THREE.Color(a).lerp(new THREE.Color('#ffffff'), 0.65);
  return {
    zzzStroke: mixHex(a, '#1a1426', 0.56),
    zzzTop: '#ffffff',
    zzzMid: mixHex(a, '#ffffff', 0.55),
    zzzBot: mixHex(a, p, 0.18),
    bubbleTint: mixHex(a, '#ffffff', 0.45),
    motifStroke: mixHex(a, '#1a1426', 0.54),
    motifFillA: mixHex(a, '#ffffff', 0.58),
    motifFillB: a,
    snoreTint: [snore.r, snore.g, snore.b],
  };
}

const luminance = (c) => 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
const contrast = (a, b) => {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
};

export function deriveCoverInkColor(faceColor, outlineColor) {
  const face = new THREE.Color(faceColor);
  const line = new THREE.Color(outlineColor);
  if (contrast(face, line) >= 3.0) return line;
  const fh = {};
  const lh = {};
  face.getHSL(fh);
  line.getHSL(lh);
  const hue = lh.s >= 0.04 ? lh.h : fh.h;
  const sat = Math.min(Math.max(lh.s, 0.65 * fh.s), 0.34);
  const darken = luminance(face) > 0.18;
  const c = new THREE.Color();
  for (let k = 0; k < 41; k += 1) {
    const l = clamp(darken ? 0.56 - 0.011 * k : 0.44 + 0.011 * k, 0.08, 0.9);
    c.setHSL(hue, sat, l);
    if (contrast(face, c) >= 3.4) return c;
  }
  return new THREE.Color(darken ? 0x3b3330 : 0xd6d3cb);
}

// ---------------------------------------------------------------------------------------------
// Atmosphere effects: sleep Zzz, dream bubbles, an optional snore bubble and floating mood motifs
// on fixed progress curves, every sprite clamped to the scene bounds.

const fract = (v) => ((v % 1) + 1) % 1;
const hermite = (a, b, v) => {
  const u = clamp((v - a) / (b - a), 0, 1);
  return u * u * (3 - 2 * u);
};

// A square canvas texture drawn by draw(context, size) the first time paintOnce(texture) asks,
// before it first shows: effects that never show cost no drawing.
function canvasTexture(size, draw) {
  const doc = globalThis.document;
  if (!doc) return new THREE.Texture();
  const c = doc.createElement('canvas');
  c.width = size;
  c.height = size;
  const t = new THREE.CanvasTexture(c);
  t.userData.paint = () => draw(c.getContext('2d'), size);
  t.colorSpace = THREE.SRGBColorSpace;
  t.generateMipmaps = false;
  t.minFilter = THREE.LinearFilter;
  t.magFilter = THREE.LinearFilter;
  return t;
}

function paintOnce(texture) {
  const paint = texture.userData.paint;
  if (!paint) return;
  texture.userData.paint = null;
  paint();
  texture.needsUpdate = true;
}

// The sleeping "Z" of the effects, drawn on a 256 x 256 canvas with the palette's three stops.
export function drawZ(g, p) {
  g.translate(128, 128);
  g.rotate(-0.1);
  const path = () => {
    g.beginPath();
    g.moveTo(-54, -58);
    g.lineTo(54, -58);
    g.lineTo(-52, 56);
    g.lineTo(56, 56);
  };
  g.lineJoin = 'round';
  g.lineCap = 'round';
  path();
  g.strokeStyle = p.zzzStroke;
  g.lineWidth = 52;
  g.stroke();
  const grad = g.createLinearGradient(0, -70, 0, 70);
  grad.addColorStop(0, p.zzzTop);
  grad.addColorStop(0.5, p.zzzMid);
  grad.addColorStop(1, p.zzzBot);
  path();
  g.strokeStyle = grad;
  g.lineWidth = 30;
  g.stroke();
  g.beginPath();
  g.moveTo(-40, -62);
  g.lineTo(10, -62);
  g.strokeStyle = 'rgba(255,255,255,0.9)';
  g.lineWidth = 7;
  g.stroke();
}

function drawBubble(g, p) {
  const rg = g.createRadialGradient(64, 64, 8, 64, 64, 58);
  rg.addColorStop(0, 'rgba(255,255,255,0.18)');
  rg.addColorStop(0.8, p.bubbleTint);
  rg.addColorStop(1, 'rgba(255,255,255,0)');
  g.globalAlpha = 0.55;
  g.fillStyle = rg;
  g.beginPath();
  g.arc(64, 64, 58, 0, Math.PI * 2);
  g.fill();
  g.globalAlpha = 0.9;
  g.strokeStyle = '#ffffff';
  g.lineWidth = 5;
  g.beginPath();
  g.arc(64, 64, 50, -2.6, -1.2);
  g.stroke();
  g.fillStyle = '#ffffff';
  g.beginPath();
  g.arc(86, 40, 6, 0, Math.PI * 2);
  g.fill();
}

const SHAPES = {
  star4(g) {
    g.moveTo(0, -70);
    g.quadraticCurveTo(12, -12, 70, 0);
    g.quadraticCurveTo(12, 12, 0, 70);
    g.quadraticCurveTo(-12, 12, -70, 0);
    g.quadraticCurveTo(-12, -12, 0, -70);
  },
  star5(g) {
    for (let i = 0; i < 10; i += 1) {
      const r = i % 2 ? 30 : 68;
      const a = -Math.PI / 2 + (i * Math.PI) / 5;
      g[i ? 'lineTo' : 'moveTo'](r * Math.cos(a), r * Math.sin(a));
    }
    g.closePath();
  },
  heart(g) {
    g.moveTo(0, 58);
    g.bezierCurveTo(-80, 4, -52, -62, 0, -26);
    g.bezierCurveTo(52, -62, 80, 4, 0, 58);
  },
  blossom(g) {
    for (let i = 0; i < 5; i += 1) {
      const a = -Math.PI / 2 + (i * 2 * Math.PI) / 5;
      g.moveTo(0, 0);
      g.ellipse(34 * Math.cos(a), 34 * Math.sin(a), 30, 22, a, 0, Math.PI * 2);
    }
  },
  drop(g) {
    g.moveTo(0, -68);
    g.bezierCurveTo(30, -20, 52, 8, 52, 26);
    g.arc(0, 26, 52, 0, Math.PI);
    g.bezierCurveTo(-52, 8, -30, -20, 0, -68);
  },
  note(g) {
    g.ellipse(-20, 40, 26, 19, -0.4, 0, Math.PI * 2);
    g.rect(0, -60, 12, 100);
    g.moveTo(6, -60);
    g.quadraticCurveTo(50, -50, 44, -14);
    g.quadraticCurveTo(34, -38, 12, -36);
  },
  ball(g) {
    g.arc(0, 0, 44, 0, Math.PI * 2);
  },
  snowflake(g) {
    for (let i = 0; i < 6; i += 1) {
      const a = (i * Math.PI) / 3;
      const c = Math.cos(a);
      const s = Math.sin(a);
      g.moveTo(-7 * s, 7 * c);
      g.lineTo(68 * c - 7 * s, 68 * s + 7 * c);
      g.lineTo(68 * c + 7 * s, 68 * s - 7 * c);
      g.lineTo(7 * s, -7 * c);
    }
  },
  moon(g) {
    g.arc(0, 0, 62, 0.55 * Math.PI, 1.95 * Math.PI, false);
    g.arc(22, -10, 50, 1.85 * Math.PI, 0.62 * Math.PI, true);
  },
};

const MOTIF_SHAPES = {
  sakura: ['blossom', 'heart'],
  honey: ['drop', 'star4'],
  yaha: ['star5', 'note'],
  light: ['star4', 'ball'],
  frost: ['snowflake', 'star4'],
  moon: ['moon', 'star4'],
};

function drawMotif(g, p, motif, variant) {
  const shape = (MOTIF_SHAPES[motif] || ['star4', 'heart'])[variant];
  g.translate(96, 96);
  g.beginPath();
  SHAPES[shape](g);
  g.lineJoin = 'round';
  g.strokeStyle = p.motifStroke;
  g.lineWidth = shape === 'snowflake' ? 14 : 20;
  g.stroke();
  const grad = g.createLinearGradient(0, -70, 0, 70);
  grad.addColorStop(0, p.motifFillA);
  grad.addColorStop(1, p.motifFillB);
  g.fillStyle = grad;
  g.fill('nonzero');
  if (motif === 'sakura' && variant === 0) {
    g.beginPath();
    g.arc(0, 0, 12, 0, Math.PI * 2);
    g.fillStyle = '#ffe066';
    g.fill();
  }
  g.beginPath();
  g.arc(-22, -26, 8, 0, Math.PI * 2);
  g.fillStyle = 'rgba(255,255,255,0.9)';
  g.fill();
}

// The snore bubble: a pale film, white-blue below and cream above, with a bright rim and two
// specular spots. It gives off a little more light than it hides (premultiplied output), so it
// reads as a light bubble on a dark face too, not as a grey ball.
const SNORE_FRAG = /* glsl */ `
uniform vec3 uTint; uniform float uOpacity;
varying vec3 vN; varying vec3 vV; varying float vY;
void main() {
  vec3 n = normalize(vN); vec3 v = normalize(vV);
  float fres = pow(1.0 - max(dot(n, v), 0.0), 2.0);
  float spec = pow(max(dot(reflect(-normalize(vec3(0.3, 0.6, 0.8)), n), v), 0.0), 24.0)
    + 0.55 * pow(max(dot(reflect(-normalize(vec3(-0.45, -0.35, 0.8)), n), v), 0.0), 40.0);
  vec3 c = mix(uTint, vec3(1.0, 0.97, 0.88), smoothstep(-1.0, 1.0, vY));
  float cover = min((0.18 + 0.70 * fres + 0.80 * spec) * uOpacity, 0.95);
  float glow = min(cover + 0.34 * uOpacity, 1.0);
  gl_FragColor = vec4(c * glow + spec * uOpacity, cover);
}
`;
const SNORE_VERT = /* glsl */ `
varying vec3 vN; varying vec3 vV; varying float vY;
void main() {
  vY = normalize(position).y;
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vN = normalize(normalMatrix * normal);
  vV = normalize(-mv.xyz);
  gl_Position = projectionMatrix * mv;
}
`;

export function createIpVfxController(scene, opts = {}) {
  const o = {
    motif: 'sparkle',
    palette: null,
    scale: 1.0,
    renderOrder: 6,
    snoreEnabled: false,
    snoreParent: null,
    snoreOffset: new THREE.Vector3(0, 0, 0.55),
    snoreScale: 0.12,
    bounds: { x: [-1.55, 1.55], y: [0.65, 2.38], z: [-0.25, 1.05] },
    ...opts,
  };
  const palette = { ...deriveVfxPalette(), ...(o.palette || {}) };
  const group = new THREE.Group();
  scene.add(group);
  let textures = null;
  const buildTextures = () => ({
    z: canvasTexture(256, (g) => drawZ(g, palette)),
    bubble: canvasTexture(128, (g) => drawBubble(g, palette)),
    motif: [0, 1].map((v) => canvasTexture(192, (g) => drawMotif(g, palette, o.motif, v))),
  });
  textures = buildTextures();
  const sprite = (map, order) => {
    const s = new THREE.Sprite(new THREE.SpriteMaterial({ map, transparent: true, depthTest: false, depthWrite: false }));
    s.renderOrder = o.renderOrder + order;
    s.visible = false;
    group.add(s);
    return s;
  };
  const zs = [0, 1, 2].map(() => sprite(textures.z, 1));
  const bubbles = [0, 1].map(() => sprite(textures.bubble, 0));
  const motifs = [0, 1, 0].map((v) => sprite(textures.motif[v], 2));
  let snore = null;
  if (o.snoreEnabled && o.snoreParent) {
    const tint = palette.snoreTint;
    snore = new THREE.Mesh(
      new THREE.SphereGeometry(o.snoreScale, 16, 12),
      new THREE.ShaderMaterial({
        vertexShader: SNORE_VERT,
        fragmentShader: SNORE_FRAG,
        transparent: true,
        premultipliedAlpha: true,
        depthWrite: false,
        uniforms: { uTint: { value: new THREE.Vector3(...(Array.isArray(tint) ? tint : [tint.x, tint.y, tint.z])) }, uOpacity: { value: 0 } },
      }),
    );
    snore.position.copy(o.snoreOffset);
    snore.renderOrder = o.renderOrder + 1;
    snore.visible = false;
    o.snoreParent.add(snore);
  }
  const amt = { zzz: 0, snore: 0, mood: 0 };
  const b = o.bounds;
  const cx = (v) => clamp(v, b.x[0], b.x[1]);
  const cy = (v) => clamp(v, b.y[0], b.y[1]);
  const cz = (v) => clamp(v, b.z[0], b.z[1]);
  const base = new THREE.Vector3();
  const result = { animating: false, zzzAmt: 0, snoreAmt: 0, moodAmt: 0 };

  function ease(key, goal, up, down, dt) {
    const v = amt[key];
    amt[key] = v + (goal - v) * (1 - Math.exp(-dt * (goal > v ? up : down)));
    if (goal === 0 && amt[key] < 0.005) amt[key] = 0;
  }

  function update({
    anchor = null, sleepAmt = 0, snoreAmt = 0, moodAmt = 0, driftX = 0.54, driftY = 0.68, offsetX = 0.68,
    offsetY = 0.44, haloX = 0.98, haloY = 0.36, t = performance.now(), phase = 0, dt = 0.016,
  } = {}) {
    const h = clamp(Number.isFinite(dt) ? dt : 0.016, 0.001, 0.05);
    const goals = { zzz: clamp(sleepAmt, 0, 1), snore: snore ? clamp(snoreAmt, 0, 1) : 0, mood: clamp(moodAmt, 0, 1) };
    ease('zzz', goals.zzz, 4.8, 16, h);
    ease('snore', goals.snore, 4.8, 16, h);
    ease('mood', goals.mood, 7.5, 15, h);
    const s = o.scale;
    if (snore) {
      snore.visible = amt.snore > 0.02;
      if (snore.visible) {
        const pulse = 0.54 + 0.46 * Math.sin(phase - 0.55);
        const size = (0.46 + 0.62 * pulse) * amt.snore;
        snore.scale.set(size * 1.08, size * 0.96, size * 1.08);
        snore.material.uniforms.uOpacity.value = Math.min(amt.snore * (0.78 + 0.2 * pulse), 0.95);
      }
    }
    group.visible = Boolean(anchor) && (amt.zzz > 0.015 || amt.mood > 0.015);
    if (group.visible) {
      base.set(cx(anchor.x + offsetX * s), cy(anchor.y + offsetY * s), cz(anchor.z + 0.3 * s));
      zs.forEach((sp, i) => {
        const p = fract(t * 0.00038 + i / 3);
        const op = hermite(0, 0.18, p) * (1 - hermite(0.68, 1, p)) * amt.zzz;
        sp.visible = op > 0.01;
        if (!sp.visible) return;
        paintOnce(sp.material.map);
        sp.material.opacity = op;
        const sc = (0.19 + 0.21 * hermite(0, 0.58, p)) * (1 - 0.16 * hermite(0.76, 1, p)) * s;
        sp.scale.set(sc, sc, 1);
        sp.position.set(cx(base.x + (0.06 + p * driftX + 0.06 * Math.sin(2 * Math.PI * p + 1.7 * i)) * s), cy(base.y + p * driftY * s), cz(base.z + 0.14 * p * s));
        sp.material.rotation = 0.15 * Math.sin(2 * Math.PI * p + 1.4 * i) - 0.06;
      });
      bubbles.forEach((sp, i) => {
        const p = fract(t * 0.00046 + 0.5 * i + 0.22);
        const op = hermite(0, 0.16, p) * (1 - hermite(0.66, 1, p)) * amt.zzz * 0.86;
        sp.visible = op > 0.01;
        if (!sp.visible) return;
        paintOnce(sp.material.map);
        sp.material.opacity = op;
        const sc = (0.11 + 0.13 * p) * s;
        sp.scale.set(sc, sc, 1);
        sp.position.set(
          cx(base.x + ((i === 0 ? 0.04 : 0.22) + 0.68 * p * driftX + 0.05 * Math.cos(2 * Math.PI * p + i)) * s),
          cy(base.y + (-0.06 + 0.92 * p * driftY) * s),
          cz(base.z + (0.1 + 0.12 * p) * s),
        );
      });
      const ccx = anchor.x;
      const ccy = cy(anchor.y + haloY * s);
      const slots = [[-haloX, 0.06], [haloX, 0.16], [0.82 * haloX, 0.44]];
      motifs.forEach((sp, i) => {
        const p = fract(t * 0.00056 + i / 3);
        const op = hermite(0, 0.18, p) * (1 - hermite(0.68, 1, p)) * amt.mood;
        sp.visible = op > 0.01;
        if (!sp.visible) return;
        paintOnce(sp.material.map);
        sp.material.opacity = op;
        const sc = (0.19 + 0.16 * hermite(0, 0.45, p)) * (1 - 0.18 * hermite(0.75, 1, p)) * s;
        sp.scale.set(sc, sc, 1);
        sp.position.set(
          cx(ccx + (slots[i][0] + 0.09 * Math.sin(2 * Math.PI * p + 2.1 * i)) * s),
          cy(ccy + (slots[i][1] + 0.72 * p * driftY) * s),
          cz(base.z + 0.16 * s),
        );
        sp.material.rotation = 0.2 * Math.sin(2 * Math.PI * p + 1.9 * i);
      });
    }
    result.animating =
      Math.abs(amt.zzz - goals.zzz) > 0.015 || Math.abs(amt.snore - goals.snore) > 0.015 ||
      Math.abs(amt.mood - goals.mood) > 0.015 || amt.mood > 0.04;
    result.zzzAmt = amt.zzz;
    result.snoreAmt = amt.snore;
    result.moodAmt = amt.mood;
    return result;
  }

  function setPalette(partial = {}) {
    Object.assign(palette, partial);
    const old = textures;
    textures = buildTextures();
    zs.forEach((s) => (s.material.map = textures.z));
    bubbles.forEach((s) => (s.material.map = textures.bubble));
    motifs.forEach((s, i) => (s.material.map = textures.motif[i === 1 ? 1 : 0]));
    for (const s of [...zs, ...bubbles, ...motifs]) s.material.needsUpdate = true;
    old.z.dispose();
    old.bubble.dispose();
    old.motif.forEach((m) => m.dispose());
    if (snore && palette.snoreTint) {
      const t = palette.snoreTint;
      snore.material.uniforms.uTint.value.set(...(Array.isArray(t) ? t : [t.x, t.y, t.z]));
    }
  }

  function dispose() {
    scene.remove(group);
    for (const s of [...zs, ...bubbles, ...motifs]) s.material.dispose();
    textures.z.dispose();
    textures.bubble.dispose();
    textures.motif.forEach((m) => m.dispose());
    if (snore) {
      snore.parent?.remove(snore);
      snore.geometry.dispose();
      snore.material.dispose();
    }
  }

  return { group, update, setPalette, dispose };
}

// ---------------------------------------------------------------------------------------------
// Designer mouse: the rounded desk mouse with a skirt, palm and two buttons, a scroll wheel and an
// emblem, in colours derived from a few hex values.

const MOUSE_RX = 0.214;
const MOUSE_RZ = 0.34;

function mouseSmooth(a, b, v) {
  const u = clamp((v - a) / (b - a), 0, 1);
  return u * u * (3 - 2 * u);
}
const mouseWidth = (u) =>
  1 + 0.075 * mouseSmooth(0.15, -0.75, u) - 0.045 * Math.exp(-(((u - 0.1) / 0.34) ** 2)) - 0.11 * mouseSmooth(0.25, 0.96, u);
const mouseArch = (u) => 0.228 * (1 - 0.34 * mouseSmooth(-0.22, 0.95, u));
function mouseY(uy, uz) {
  if (uy >= 0) return 0.038 + uy ** 0.86 * (mouseArch(uz) - 0.038);
  return 0.038 * (1 - (-uy) ** 0.68);
}
function mouseTopY(x, z) {
  const uz = clamp(z / MOUSE_RZ, -0.995, 0.995);
  const ux = x / (MOUSE_RX * mouseWidth(uz));
  return mouseY(Math.max(Math.sqrt(Math.max(0, 1 - ux * ux - uz * uz)), 0.0001), uz);
}

const DESIGNER_MOUSE_VERT = /* glsl */ `
varying vec3 vN; varying vec3 vV; varying vec3 vP;
void main() {
  vP = position;
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vN = normalize(normalMatrix * normal);
  vV = normalize(-mv.xyz);
  gl_Position = projectionMatrix * mv;
}
`;
const DESIGNER_MOUSE_FRAG = /* glsl */ `
uniform vec3 uSkirt[4]; uniform vec3 uPalm[4]; uniform vec3 uButton[4];
uniform vec3 uSeam; uniform vec3 uAo; uniform vec3 uHit; uniform float uClick;
varying vec3 vN; varying vec3 vV; varying vec3 vP;
vec3 toSrgb(vec3 c) {
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
  return mix(lo, hi, step(vec3(0.0031308), c));
}
float aaMask(float d) { float w = fwidth(d) * 0.62 + 0.0001; return smoothstep(-w, w, d); }
vec3 vinyl(vec3 c[4], float rimAmt, vec3 n, vec3 v) {
  float ndl = dot(n, normalize(vec3(0.08, 0.56, 0.82)));
  vec3 col = mix(toSrgb(c[1]), toSrgb(c[0]), 0.85 * smoothstep(-0.46, 0.36, ndl) + 0.15);
  col = mix(col, toSrgb(c[2]), 0.22 * smoothstep(0.55, 0.94, ndl));
  return mix(col, toSrgb(c[3]), pow(1.0 - max(dot(n, v), 0.0), 3.0) * rimAmt);
}
void main() {
  vec3 n = normalize(vN); vec3 v = normalize(vV); vec3 p = vP;
  vec3 skirt = vinyl(uSkirt, 0.20, n, v);
  vec3 palm = vinyl(uPalm, 0.18, n, v);
  vec3 btn = vinyl(uButton, 0.15, n, v);
  btn = mix(btn, mix(btn, toSrgb(uHit), 0.44), uClick);
  float creaseZ = 0.042 - 0.22 * p.x * p.x;
  vec3 c = mix(skirt, mix(palm, btn, aaMask(p.z - creaseZ)), aaMask(p.y - 0.058));
  vec3 seam = toSrgb(uSeam);
  c = mix(c, seam, 1.0 - aaMask(abs(p.y - 0.058) - 0.0035));
  c = mix(c, seam, (1.0 - aaMask(abs(p.z - creaseZ) - 0.0035)) * step(0.058, p.y));
  c = mix(c, seam, (1.0 - aaMask(abs(p.x) - 0.003)) * step(creaseZ, p.z) * step(0.058, p.y));
  c = mix(c, toSrgb(uAo), 0.5 * (1.0 - smoothstep(0.03, 0.075, length(p.xz - vec2(0.0, -0.108)))) * step(0.058, p.y));
  gl_FragColor = vec4(c, 1.0);
}
`;

function colourSet(hex, m, h) {
  const base = new THREE.Color(hex);
  return [
    base.clone(),
    new THREE.Color(base.r * m, base.g * 0.96 * m, base.b * 0.9 * m),
    base.clone().lerp(new THREE.Color(0xffffff), h),
    new THREE.Color(base.r * 0.92 * m, base.g * 0.86 * m, base.b * 0.78 * m),
  ];
}

function buildEmblem(kind, rim, low) {
  const seg = low ? 10 : 16;
  const g = new THREE.Group();
  const part = (geometry, color, { pos = [0, 0, 0], scale = [1, 1, 1], rot = [0, 0, 0], outline = 1.18 } = {}) => {
    const fill = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ color }));
    const line = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ color: rim, side: THREE.BackSide }));
    for (const m of [fill, line]) {
      m.position.set(...pos);
      m.rotation.set(...rot);
    }
    fill.scale.set(...scale);
    line.scale.set(scale[0] * outline, scale[1] * outline, scale[2] * outline);
    g.add(line, fill);
  };
  const ball = new THREE.SphereGeometry(1, seg, Math.max(6, seg - 4));
  const starShape = (points, outer, inner) => {
    const s = new THREE.Shape();
    for (let i = 0; i < points * 2; i += 1) {
      const r = i % 2 ? inner : outer;
      const a = Math.PI / 2 + (i * Math.PI) / points;
      if (i) s.lineTo(r * Math.cos(a), r * Math.sin(a));
      else s.moveTo(r * Math.cos(a), r * Math.sin(a));
    }
    const geo = new THREE.ExtrudeGeometry(s, { depth: 0.012, bevelEnabled: false });
    geo.rotateX(-Math.PI / 2);
    return geo;
  };
  switch (kind) {
    case 'bow':
      part(ball, '#f22846', { pos: [-0.03, 0, 0], scale: [0.032, 0.012, 0.022], rot: [0, 0.3, 0] });
      part(ball, '#f22846', { pos: [0.03, 0, 0], scale: [0.032, 0.012, 0.022], rot: [0, -0.3, 0] });
      part(ball, '#c91633', { pos: [0, 0.004, 0], scale: [0.012, 0.013, 0.012] });
      break;
    case 'bear':
      part(ball, '#c6831a', { scale: [0.045, 0.016, 0.04] });
      for (const s of [-1, 1]) {
        part(ball, '#c6831a', { pos: [0.036 * s, 0, -0.03], scale: [0.016, 0.012, 0.016] });
        part(ball, '#ffd829', { pos: [0.036 * s, 0.006, -0.03], scale: [0.008, 0.008, 0.008], outline: 1 });
      }
      part(ball, '#fffdf7', { pos: [0, 0.008, 0.014], scale: [0.018, 0.01, 0.014], outline: 1.14 });
      part(ball, '#3f2312', { pos: [0, 0.016, 0.01], scale: [0.006, 0.004, 0.005], outline: 1 });
      break;
    case 'usagi':
      part(ball, '#fff4c9', { scale: [0.045, 0.016, 0.038] });
      for (const s of [-1, 1]) {
        part(ball, '#fff4c9', { pos: [0.02 * s, 0, -0.05], scale: [0.012, 0.01, 0.03], rot: [0, 0.2 * s, 0] });
        part(ball, '#fbc2c8', { pos: [0.02 * s, 0.005, -0.05], scale: [0.006, 0.006, 0.02], rot: [0, 0.2 * s, 0], outline: 1 });
        part(ball, '#f9a9b7', { pos: [0.026 * s, 0.01, 0.014], scale: [0.008, 0.005, 0.006], outline: 1 });
      }
      break;
    case 'cat':
      part(ball, '#1f201d', { scale: [0.045, 0.016, 0.038] });
      for (const s of [-1, 1]) {
        part(new THREE.ConeGeometry(1, 1, seg), '#1f201d', { pos: [0.03 * s, 0, -0.036], scale: [0.014, 0.03, 0.014], rot: [-1.2, 0, 0] });
        part(ball, '#e2b93b', { pos: [0.016 * s, 0.012, 0.008], scale: [0.008, 0.006, 0.008], outline: 1 });
      }
      break;
    case 'dimo':
      part(starShape(4, 0.04, 0.014), '#ffdd57', { outline: 1.2 });
      for (const s of [-1, 1]) part(ball, '#74afff', { pos: [0.042 * s, 0, 0.01], scale: [0.018, 0.008, 0.012], rot: [0, -0.4 * s, 0] });
      break;
    case 'doll':
      part(ball, '#fafcff', { scale: [0.044, 0.017, 0.04] });
      for (const s of [-1, 1]) {
        part(ball, '#fafcff', { pos: [0.026 * s, 0, -0.05], scale: [0.012, 0.01, 0.028], rot: [0, 0.25 * s, 0] });
        part(ball, '#6faef7', { pos: [0.026 * s, 0.005, -0.05], scale: [0.006, 0.006, 0.018], rot: [0, 0.25 * s, 0], outline: 1 });
      }
      part(ball, '#c82830', { pos: [0, 0.012, 0.03], scale: [0.016, 0.007, 0.008] });
      break;
    default:
      part(new THREE.CylinderGeometry(0.046, 0.046, 0.01, seg * 2), '#486da8', { outline: 1.14 });
      part(starShape(5, 0.034, 0.015), '#ffdd57', { pos: [0, 0.006, 0], outline: 1 });
  }
  return g;
}

export function createDesignerMouse3D(opts = {}) {
  const o = {
    at: new THREE.Vector3(),
    scale: 1.0,
    isLow: false,
    rim: 0x223344,
    skirt: '#d8e6fa',
    palm: '#f4f7ff',
    button: '#ffffff',
    seam: '#4b628c',
    ao: '#9db9e2',
    bezel: '#243554',
    channel: '#142038',
    wheel: '#ffdd57',
    wheelRing: '#cc9f20',
    hit: '#7ce3ff',
    emblem: 'star',
    ...opts,
  };
  const group = new THREE.Group();
  group.position.copy(o.at);
  group.scale.setScalar(o.scale);
  const shellGeo = new THREE.SphereGeometry(1, o.isLow ? 22 : 34, o.isLow ? 16 : 22);
  const p = shellGeo.attributes.position;
  for (let i = 0; i < p.count; i += 1) {
    const ux = p.getX(i);
    const uy = p.getY(i);
    const uz = p.getZ(i);
    p.setXYZ(i, ux * MOUSE_RX * mouseWidth(uz), mouseY(uy, uz), uz * MOUSE_RZ);
  }
  shellGeo.computeVertexNormals();
  shellGeo.computeBoundingSphere();
  const material = new THREE.ShaderMaterial({
    vertexShader: DESIGNER_MOUSE_VERT,
    fragmentShader: DESIGNER_MOUSE_FRAG,
    uniforms: {
      uSkirt: { value: colourSet(o.skirt, 0.85, 0.24) },
      uPalm: { value: colourSet(o.palm, 0.87, 0.3) },
      uButton: { value: colourSet(o.button, 0.89, 0.35) },
      uSeam: { value: new THREE.Color(o.seam) },
      uAo: { value: new THREE.Color(o.ao) },
      uHit: { value: new THREE.Color(o.hit) },
      uClick: { value: 0 },
    },
  });
  group.add(new THREE.Mesh(shellGeo, material));
  const outlineGeo = shellGeo.clone();
  const op = outlineGeo.attributes.position;
  const on = outlineGeo.attributes.normal;
  for (let i = 0; i < op.count; i += 1) {
    op.setXYZ(i, op.getX(i) + on.getX(i) * 0.016, Math.max(-0.008, op.getY(i) + on.getY(i) * 0.016), op.getZ(i) + on.getZ(i) * 0.016);
  }
  group.add(new THREE.Mesh(outlineGeo, new THREE.MeshBasicMaterial({ color: o.rim, side: THREE.BackSide })));

  const mount = new THREE.Group();
  const wz = 0.16;
  mount.position.set(0, mouseTopY(0, wz) - 0.004, wz);
  mount.rotation.x = Math.atan2(mouseTopY(0, wz - 0.025) - mouseTopY(0, wz + 0.025), 0.05);
  const slab = (w, d, r, h, color) => {
    const s = new THREE.Shape();
    const x = -w / 2;
    const y = -d / 2;
    s.moveTo(x + r, y);
    s.lineTo(x + w - r, y);
    s.quadraticCurveTo(x + w, y, x + w, y + r);
    s.lineTo(x + w, y + d - r);
    s.quadraticCurveTo(x + w, y + d, x + w - r, y + d);
    s.lineTo(x + r, y + d);
    s.quadraticCurveTo(x, y + d, x, y + d - r);
    s.lineTo(x, y + r);
    s.quadraticCurveTo(x, y, x + r, y);
    const geo = new THREE.ExtrudeGeometry(s, { depth: h, bevelEnabled: false, curveSegments: o.isLow ? 3 : 5 });
    geo.rotateX(-Math.PI / 2);
    return new THREE.Mesh(geo, new THREE.MeshBasicMaterial({ color }));
  };
  const channel = slab(0.044, 0.096, 0.021, 0.015, o.channel);
  channel.position.y = 0.002;
  mount.add(slab(0.058, 0.112, 0.028, 0.014, o.bezel), channel);
  const wheel = new THREE.Group();
  wheel.position.y = 0.028;
  const cyl = new THREE.Mesh(new THREE.CylinderGeometry(0.024, 0.024, 0.034, o.isLow ? 12 : 18), new THREE.MeshBasicMaterial({ color: o.wheel }));
  cyl.rotation.z = Math.PI / 2;
  wheel.add(cyl);
  for (const x of [-0.009, 0, 0.009]) {
    const ring = new THREE.Mesh(new THREE.TorusGeometry(0.0244, 0.002, 6, 24), new THREE.MeshBasicMaterial({ color: o.wheelRing }));
    ring.rotation.y = Math.PI / 2;
    ring.position.x = x;
    wheel.add(ring);
  }
  mount.add(wheel);
  group.add(mount);
  const emblem = buildEmblem(o.emblem, o.rim, o.isLow);
  emblem.position.set(0, mouseTopY(0, -0.108) + 0.012, -0.108);
  group.add(emblem);

  let click = 0;
  function update(dt = 0.016, { mousing = false, pressed = false, hitColor = null } = {}) {
    const h = Number.isFinite(dt) ? dt : 0.016;
    const goal = pressed && mousing ? 1 : 0;
    click += (goal - click) * (1 - Math.exp(-h * 18));
    material.uniforms.uClick.value = click;
    if (hitColor) material.uniforms.uHit.value.set(hitColor);
    if (mousing) wheel.rotation.x += h * (pressed ? 5.5 : 2.6);
  }

  return { group, wheel, material, update };
}

// ---------------------------------------------------------------------------------------------
// Plush arms: short round arms that can cover the eyes. Arm parts are built along +y from their
// origin: the forearm one arm length long, the upper arm of radius 0.12 and unit length.

export function createPlushArmPose({ camera, upper, eye, shoulder, elbow, upperArm = null, forearm, armLength }) {
  const dir = new THREE.Vector3();
  const tip = new THREE.Vector3();
  const start = new THREE.Vector3();
  const from = new THREE.Vector3();
  const eyeAt = new THREE.Vector3();
  const toCam = new THREE.Vector3();
  const Y = new THREE.Vector3(0, 1, 0);
  const head = eye?.parent ?? null;

  return function pose(target, maxStretch, cover = 0) {
    const c = clamp(Number(cover) || 0, 0, 1);
    dir.copy(target).sub(shoulder);
    const raw = dir.length() || 1e-6;
    const len = clamp(raw, 0.88 * armLength, maxStretch * armLength);
    tip.copy(shoulder).addScaledVector(dir, len / raw);
    start.copy(shoulder).lerp(elbow, c);
    if (c > 0 && eye && head && camera) {
      eye.updateWorldMatrix(true, false);
      eye.getWorldPosition(eyeAt);
      head.worldToLocal(eyeAt);
      camera.getWorldPosition(toCam);
      head.worldToLocal(toCam).sub(eyeAt).normalize();
      toCam.set(clamp(toCam.x, -0.45, 0.45), clamp(toCam.y, -0.45, 0.7), Math.max(toCam.z, 0.75)).normalize();
      eyeAt.addScaledVector(toCam, 0.23);
      head.localToWorld(eyeAt);
      upper.worldToLocal(eyeAt);
      eyeAt.sub(elbow).multiplyScalar(1.2).add(elbow);
      tip.lerp(eyeAt, c);
      tip.z += 0.45 * Math.sin(Math.PI * c);
    }
    if (upperArm) {
      upperArm.visible = c > 0.001;
      if (upperArm.visible) {
        from.set(shoulder.x, shoulder.y - 0.2 * c, shoulder.z + 0.22 * c);
        dir.copy(start).sub(from);
        const r = Math.min(1, 5 * c);
        upperArm.position.copy(from);
        upperArm.quaternion.setFromUnitVectors(Y, dir.lengthSq() > 1e-12 ? dir.normalize() : Y);
        upperArm.scale.set(r, Math.max(1e-3, start.distanceTo(from)), r);
      }
    }
    dir.copy(tip).sub(start);
    const length = dir.length() || 1e-6;
    const stretch = len / armLength;
    const thick = c > 0.001 ? 1 : 1 + 0.22 * Math.max(0, stretch - 1);
    forearm.position.copy(start);
    forearm.quaternion.setFromUnitVectors(Y, dir.multiplyScalar(1 / length));
    forearm.scale.set(thick, Math.max(0.88, length / armLength), thick);
    return tip;
  };
}

export function createPlushArmOutline(limbOutline, armFill, addStencilPart) {
  const uniforms = { uCover: { value: 0 }, uThickness: { value: limbOutline.userData?.thickness ?? 0.02 } };
  const outline = limbOutline.clone();
  outline.onBeforeCompile = (shader) => {
    shader.uniforms.uCover = uniforms.uCover;
    shader.uniforms.uThickness = uniforms.uThickness;
    shader.vertexShader = `uniform float uCover;\nuniform float uThickness;\n${shader.vertexShader}`.replace(
      '#include <project_vertex>',
      `vec4 mvPosition = modelViewMatrix * vec4(transformed, 1.0);
      vec3 viewN = normalize(normalMatrix * normal);
      mvPosition.xyz += viewN * mix(uThickness, 0.028, step(0.001, uCover));
      mvPosition.xyz += normalize(-mvPosition.xyz) * 0.045 * uCover;
      gl_Position = projectionMatrix * mvPosition;`,
    );
  };
  const parts = [];
  const fill = armFill;

  function addPart(parent, geometry, hitMeshes = null) {
    const made = addStencilPart(parent, geometry, fill, outline) || {};
    const rec = {
      fill: made.fill ?? null,
      outline: made.outline ?? null,
      own: [made.fill, made.outline].map((m) => (m ? { order: m.renderOrder, ref: m.material.stencilRef } : null)),
    };
    parts.push(rec);
    if (hitMeshes && rec.fill) hitMeshes.push(rec.fill);
    return rec;
  }

  function update(cover) {
    const w = clamp((clamp(Number(cover) || 0, 0, 1) - 0.03) / 0.32, 0, 1);
    const weight = w * w * (3 - 2 * w);
    uniforms.uCover.value = weight;
    if (fill.uniforms?.uCover) fill.uniforms.uCover.value = weight;
    for (const rec of parts) {
      [rec.fill, rec.outline].forEach((m, i) => {
        if (!m) return;
        const own = rec.own[i];
        m.material.stencilRef = weight > 0 ? 5 : own.ref;
        m.renderOrder = weight > 0 ? (i === 0 ? 10 : 11) : own.order;
      });
    }
  }

  return { addPart, update, material: outline };
}
