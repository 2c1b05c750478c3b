// CPU time of the pet page in headless Chromium with the recording stub engine: a blank page and
// an empty animation-frame loop for reference, the pet asleep, and the pet while the user types
// (8 keys per second, with the pointer moving as well). Prints one line per phase with CPU milliseconds per second of wall
// time for the renderer process and for all of Chromium's processes.
import { startServer, launchBrowser } from '../../tests/web/support/browser.js';
import { openPetPage } from '../../tests/web/support/pet-page.js';
import { SKIN_LOADERS } from '../../web/pet/live3d.js';

const SECONDS = Number(process.env.BENCH_SECONDS || 60);
// BENCH_DESIGN names a real character engine (e.g. "capybara") to draw instead of the stub; it
// is told to fall asleep after 5 s without input, as the stub is.
const DESIGN = process.env.BENCH_DESIGN || '';

async function cpuTimes(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const out = { renderer: 0, all: 0 };
  for (const p of processInfo) {
    out.all += p.cpuTime;
    if (p.type === 'renderer') out.renderer += p.cpuTime;
  }
  return out;
}

async function measure(cdp, label, during) {
  const a = await cpuTimes(cdp);
  const t0 = Date.now();
  await during(t0 + SECONDS * 1000);
  const b = await cpuTimes(cdp);
  const wall = (Date.now() - t0) / 1000;
  const r = ((b.renderer - a.renderer) * 1000) / wall;
  const all = ((b.all - a.all) * 1000) / wall;
  console.log(
    `${label.padEnd(22)} renderer ${r.toFixed(1).padStart(6)} ms/s (${(r / 10).toFixed(2)}% of a core)   all processes ${all.toFixed(1).padStart(6)} ms/s`,
  );
  return { label, renderer: r, all };
}

const sleepUntil = (end) => new Promise((r) => setTimeout(r, Math.max(0, end - Date.now())));

const server = await startServer();
const browser = await launchBrowser();
const cdp = await browser.newBrowserCDPSession();
try {
  const blank = await browser.newContext();
  const bp = await blank.newPage();
  await bp.goto(`${server.url}/shell.js`);
  await bp.waitForTimeout(8000);
  await measure(cdp, 'blank page', sleepUntil);
  // the browser's own price of asking for every display frame, with nothing drawn
  await bp.evaluate(() => {
    const tick = () => requestAnimationFrame(tick);
    tick();
  });
  await bp.waitForTimeout(2000);
  await measure(cdp, 'empty 60 fps loop', sleepUntil);
  await blank.close();

  const opts = { stub: { sleepIdleSec: 5 } };
  if (DESIGN) {
    const { module, factory } = SKIN_LOADERS[DESIGN];
    Object.assign(opts, { realEngine: true, storage: { 'nimbalo.skin': DESIGN } });
    const wrapper = `import * as real from '${module}?real=1';
export function ${factory}(...args) {
  const engine = real.${factory}(...args);
  if (engine) {
    engine.sleepIdleSec = 5;
    const frame = engine.frame;
    window.__benchFrames = 0;
    engine.frame = (s) => { window.__benchFrames += 1; frame(s); };
  }
  return engine;
}`;
    opts.modules = [[new RegExp(`/pet/${module.slice(2).replace('.', '\\.')}$`), wrapper]];
  }
  const { page, context } = await openPetPage(browser, server, opts);
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_app_version'));
  await page.waitForTimeout(15000);
  const frames = () => page.evaluate(() => (window.__stubEngines ? window.__stubEngines.at(-1).frames : window.__benchFrames));
  let f0 = await frames();
  await measure(cdp, 'pet asleep', sleepUntil);
  console.log(`  rendered ${((await frames()) - f0) / SECONDS} frames/s`);

  f0 = await frames();
  await measure(cdp, 'pet while typing', async (end) => {
    const keys = 'the quick brown fox jumps over the lazy dog';
    let i = 0;
    while (Date.now() < end) {
      const label = keys[i++ % keys.length].replace(' ', 'space');
      await page.evaluate(
        ([l, n]) => {
          const s = window.__fakeShell;
          s.fire('pet-input', { kind: 'keydown', label: l });
          s.fire('pet-pointer', { x: 700 + (n % 50), y: 400 });
          setTimeout(() => s.fire('pet-input', { kind: 'keyup', label: l }), 60);
        },
        [label, i],
      );
      await new Promise((r) => setTimeout(r, 125));
    }
  });
  console.log(`  rendered ${((await frames()) - f0) / SECONDS} frames/s`);
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
