// Imported pets on the real pet page with the real custom engine (SwiftShader WebGL): on the
// desktop a share code ends in the running engine drawing its blueprint, and the streaming
// overlay draws the custom pet its event stream names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, webRoot } from '../support/browser.js';
import { openPetPage } from '../support/pet-page.js';
import { encodePetShareCode, normalizePetBlueprint } from '../../../web/pet/pet-blueprint.js';

const KEY = '0123456789abcdef0123456789ABCDEF';
const BUNNY = { id: 'bun-1', name: 'Bun', body: { archetype: 'plush' }, parts: { ears: 'bunny', accessory: 'crown' } };
const ROBOT = { name: 'Robo', body: { archetype: 'cube' }, parts: { ears: 'antenna', eyes: 'visor', accessory: 'beret' } };

let snapshot = null;
function handle(req, res) {
  if (req.url.split('?')[0] === '/obs') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(fs.readFileSync(path.join(webRoot, 'index.html')));
    return true;
  }
  if (req.url !== `/events?key=${KEY}`) return false;
  res.writeHead(200, { 'content-type': 'text/event-stream; charset=utf-8', 'cache-control': 'no-cache' });
  res.write(`data: ${JSON.stringify({ type: 'snapshot', payload: snapshot })}\n\n`);
  return true;
}

let server;
let browser;
before(async () => {
  server = await startServer(handle);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The page's engine as the page holds it: its design, the blueprint it draws and what lies a
// little below its head point.
const shown = (page) =>
  page.evaluate(async () => {
    const e = (await import('/app.js')).page.engine();
    if (!e || e.id !== 'custom') return { id: e?.id ?? null };
    const bp = e.getBlueprint();
    const hp = e.headPoint();
    return { id: e.id, name: bp.name, archetype: bp.body.archetype, theme: e.getTheme()?.accessory ?? null, under: e.hitTest(hp.x, hp.y + 40)?.part ?? null };
  });
async function until(page, pred, label) {
  let last;
  for (let i = 0; i < 1200; i++) {
    last = await shown(page);
    if (pred(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`${label}: ${JSON.stringify(last)}`);
}

test('desktop: the stored pet is drawn at start and an imported share code replaces it in the running engine', { timeout: 180000 }, async () => {
  const { page, context, errors } = await openPetPage(browser, server, {
    realEngine: true,
    query: '?perf=low',
    storage: {
      'nimbalo.skin': 'capybara',
      'nimbalo.customPets': JSON.stringify([normalizePetBlueprint(BUNNY)]),
      'nimbalo.activeCustomPetId': 'bun-1',
    },
  });
  try {
    const start = await until(page, (s) => s.id === 'custom', 'the stored pet');
    assert.deepEqual(start, { id: 'custom', name: 'Bun', archetype: 'plush', theme: 'crown', under: 'head' });
    const sameEngine = await page.evaluate(async (code) => {
      const { page: p } = await import('/app.js');
      const before = p.engine();
      const ok = await p.fx.loadThemeOrPetText(`看看 https://workshop.nimbalo.dev/#pet=${code}`, 'x.txt');
      return ok && p.engine() === before;
    }, encodePetShareCode(ROBOT));
    assert.equal(sameEngine, true, 'the running custom engine takes the new blueprint');
    const robot = await until(page, (s) => s.name === 'Robo', 'the imported pet');
    assert.deepEqual(robot, { id: 'custom', name: 'Robo', archetype: 'cube', theme: null, under: 'head' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overlay: the custom pet of the event stream is drawn from its blueprint', { timeout: 180000 }, async () => {
  snapshot = { ok: true, skin: 'custom', showKeyboard: true, privacy: false, shield: false, theme: null, customPet: normalizePetBlueprint(ROBOT), aiStatuses: [], lastBubble: null };
  const { page, context, errors } = await openPetPage(browser, server, {
    shell: false,
    realEngine: true,
    viewport: { width: 560, height: 520 },
    path: '/obs',
    query: `?perf=low#key=${KEY}`,
  });
  try {
    const robot = await until(page, (s) => s.name === 'Robo', 'the streamed pet');
    assert.deepEqual(robot, { id: 'custom', name: 'Robo', archetype: 'cube', theme: null, under: 'head' });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
