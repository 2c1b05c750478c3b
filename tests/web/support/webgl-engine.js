// A small WebGL character engine for tests: a sphere "pet" behind a slab "desk", built with
// three.js and the shared engine kit, following the engine contract of the pet page.
import * as THREE from '/vendor/three.module.js';
import { browserHints, fovForAspect, initialTier, needsResize, pixelRatioLimit, probeTier } from '/pet/engine-kit.js';

export function createCapybaraLive(canvas) {
  const hints = browserHints();
  const first = initialTier(hints);
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({
      canvas,
      alpha: true,
      antialias: true,
      stencil: true,
      powerPreference: first.tier === 'low' ? 'low-power' : 'default',
    });
  } catch (err) {
    console.warn('live3d-capybara unavailable', err);
    return null;
  }
  renderer.setClearColor(0x000000, 0);
  let tier = probeTier(first.tier, first.forced, renderer.getContext());
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(31, 1, 0.1, 60);
  camera.position.set(0, 2.68, 8.05);
  camera.lookAt(0, 1.22, 0.08);
  scene.add(new THREE.AmbientLight(0xffffff, 2));
  const body = new THREE.Mesh(new THREE.SphereGeometry(1, 24, 16), new THREE.MeshBasicMaterial({ color: 0xc98a4b }));
  body.position.set(0, 1.2, -0.22);
  const desk = new THREE.Mesh(new THREE.BoxGeometry(3, 0.1, 1), new THREE.MeshBasicMaterial({ color: 0xf4efe6 }));
  desk.position.set(0, 0, 0.8);
  scene.add(body, desk);
  const ray = new THREE.Raycaster();
  const ndc = new THREE.Vector2();
  const v = new THREE.Vector3();
  let disposed = false;
  let ratio = 1;

  const size = () => [canvas.clientWidth || 560, canvas.clientHeight || 520];
  function resize() {
    engine.resizeCount++;
    const [w, h] = size();
    ratio = Math.min(pixelRatioLimit(tier, w), window.devicePixelRatio || 1);
    renderer.setPixelRatio(ratio);
    renderer.setSize(w, h, false);
    camera.aspect = w / h;
    camera.fov = fovForAspect(camera.aspect);
    camera.updateProjectionMatrix();
  }
  function project(p) {
    const [w, h] = size();
    v.copy(p).project(camera);
    return { x: ((v.x + 1) / 2) * w, y: ((1 - v.y) / 2) * h };
  }
  const engine = {
    id: 'capybara',
    resizeCount: 0,
    frameCount: 0,
    get tier() {
      return tier;
    },
    setQuality(t) {
      tier = t === 'low' ? 'low' : 'high';
      resize();
    },
    resize,
    frame() {
      if (disposed) return;
      engine.frameCount++;
      const [w, h] = size();
      if (w > 2 && h > 2 && needsResize(renderer.getContext(), w, h, ratio)) resize();
      renderer.render(scene, camera);
    },
    press: (label) => (label ? { side: 'R', label, delay: 180, point: project(desk.position) } : null),
    release() {},
    isMousing: () => false,
    hitTest(x, y) {
      const [w, h] = size();
      ndc.set((x / w) * 2 - 1, -(y / h) * 2 + 1);
      ray.setFromCamera(ndc, camera);
      if (ray.intersectObject(body, false).length) return { part: 'body', side: 0 };
      if (ray.intersectObject(desk, false).length) return { part: 'desk', side: 0 };
      return null;
    },
    headPoint: () => project(v.set(0, 2.3, -0.22)),
    pawPoint: () => null,
    isAnimating: () => false,
    setTheme: () => null,
    getTheme: () => null,
    stats: () => ({ tier, pixelRatio: ratio, drawCalls: renderer.info.render.calls }),
    dispose() {
      if (disposed) return;
      disposed = true;
      scene.traverse((o) => {
        o.geometry?.dispose();
        o.material?.dispose();
      });
      renderer.dispose();
      renderer.forceContextLoss();
    },
  };
  resize();
  window.__webglEngine = engine;
  return engine;
}
