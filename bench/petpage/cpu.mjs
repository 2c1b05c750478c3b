// CPU time of the pet page in headless Chromium with the recording stub engine: a blank page and
// an empty animation-frame loop for reference, the pet asleep, and the pet while the user types
// (8 keys per second, with the pointer moving as well). Prints one line per phase with CPU milliseconds per second of wall
// time for the renderer process and for all of Chromium's processes.
import { startServer, launchBrowser } from '../../tests/web/support/browser.js';
import { openPetPage } from '../../tests/web/support/pet-page.js';
import { SKIN_LOADERS } from '../../web/pet/live3d.js';

const SECONDS = Number(process.env.BENCH_SECONDS || 60);
// BENCH_DESIGN=<skin id> runs that character's real engine (software WebGL) instead of the stub,
// falling asleep after 5 s like the stub.
const DESIGN = process.env.BENCH_DESIGN || '';

function realEngineOptions(design) {
  const entry = SKIN_LOADERS[design];
  if (!entry) throw new Error(`unknown design ${design}`);
  const wrapper = `
import * as real from '${entry.module}?real';
export function ${entry.factory}(canvas, blueprint) {
  const e = real.${entry.factory}(canvas, blueprint);
  if (e) {
    e.sleepIdleSec = 5;
    const frame = e.frame;
    e.frames = 0;
    e.frame = (s) => { e.frames++; frame(s); };
    window.__benchEngine = e;
  }
  return e;
}`;
  return { realEngine: true, storage: { 'nimbalo.skin': design }, routes: [[new RegExp(`/pet/live3d-${design}\\.js$`), wrapper]] };
}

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

  const { page, context } = await openPetPage(browser, server, DESIGN ? realEngineOptions(DESIGN) : { stub: { sleepIdleSec: 5 } });
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === 'get_app_version'));
  if (DESIGN) await page.waitForFunction(() => window.__benchEngine, null, { timeout: 60000 });
  await page.waitForTimeout(15000);
  const frames = () => page.evaluate(() => (window.__benchEngine || window.__stubEngines.at(-1)).frames);
  if (DESIGN) console.log(`design ${await page.evaluate(() => window.__benchEngine.id)} (real engine)`);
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
