// How long one user-made pet takes to build. Two figures per blueprint:
// - page: `setBlueprint` followed by one drawn frame on the custom engine in headless Chromium
//   (SwiftShader WebGL; the WebGL calls for uploads and shaders included), as when the user switches
//   or imports a pet;
// - node: the part catalogue and the three.js geometry of the character alone.
// Prints the median, 95th percentile and worst build time, the renderer's memory figures before
// and after, which must match (a rebuild frees what the one before it made), and the script time
// of one frame of the default pet at rest and while typing (the drawing itself runs on in the GPU
// process).
import { startServer, launchBrowser } from '../../tests/web/support/browser.js';
import { randomBlueprint, seededRandom } from '../../tests/web/support/random-blueprints.js';
import { buildCharacterParts } from '../../web/pet/live3d-custom.js';
import { normalizePetBlueprint } from '../../web/pet/pet-blueprint.js';

const COUNT = Number(process.env.BENCH_COUNT || 1000);
const PERF = process.env.BENCH_PERF === 'high' ? 'high' : 'low';
const rnd = seededRandom(4242);
const blueprints = Array.from({ length: COUNT }, () => randomBlueprint(rnd));

function summary(label, times) {
  const s = [...times].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  const total = s.reduce((a, b) => a + b, 0);
  console.log(
    `${label.padEnd(30)} median ${at(0.5).toFixed(1).padStart(6)} ms   p95 ${at(0.95).toFixed(1).padStart(6)} ms   worst ${s[s.length - 1].toFixed(1).padStart(6)} ms   total ${(total / 1000).toFixed(1)} s`,
  );
}

// Node: catalogue + geometry.
{
  const times = [];
  for (const raw of blueprints) {
    const t0 = performance.now();
    const built = buildCharacterParts(normalizePetBlueprint(raw), { low: PERF === 'low' });
    times.push(performance.now() - t0);
    for (const g of built.owned.geometries) g.dispose();
  }
  summary(`node catalogue+geometry (${PERF})`, times);
}

// Page: the whole switch, drawn.
const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await (await browser.newContext({ viewport: { width: 560, height: 520 } })).newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${server.url}/__support/custom-harness.html?perf=${PERF}`);
  await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 60000 });
  await page.evaluate(() => window.harness.mount(null));
  const result = await page.evaluate((list) => {
    const h = window.harness;
    h.setDrawing(true);
    const busy = { mouseDown: true, close: 1 };
    h.frame(busy);
    h.engine.setBlueprint(null);
    h.frame(busy);
    const before = h.info();
    const times = [];
    for (const bp of list) {
      const t0 = performance.now();
      h.engine.setBlueprint(bp);
      h.frame(busy);
      times.push(performance.now() - t0);
    }
    h.engine.setBlueprint(null);
    h.frame(busy);
    const after = h.info();
    // The cost of one drawn frame of the default pet, at rest and while typing.
    const frames = (n, state, each) => {
      const t0 = performance.now();
      for (let k = 0; k < n; k++) {
        each?.(k);
        h.frame(state);
      }
      return (performance.now() - t0) / n;
    };
    const rest = frames(200, {});
    const labels = 'fjdksla;ghqwerty';
    const typing = frames(200, {}, (k) => {
      if (k % 4 === 0) h.engine.press(labels[(k / 4) % labels.length]);
      if (k % 4 === 2) h.engine.release(labels[((k - 2) / 4) % labels.length]);
    });
    return { times, before, after, rest, typing };
  }, blueprints);
  summary(`page setBlueprint+frame (${PERF})`, result.times);
  console.log(`renderer memory before ${JSON.stringify(result.before)}`);
  console.log(`renderer memory after  ${JSON.stringify(result.after)}`);
  console.log(`page script time of one frame of the default pet (drawing runs on in the GPU process): at rest ${result.rest.toFixed(1)} ms, typing ${result.typing.toFixed(1)} ms`);
  if (errors.length) console.log('page errors:', errors);
} finally {
  await browser.close();
  await server.close();
}
