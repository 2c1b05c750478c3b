// The report poster drawn in the browser, checked by probing pixels of the PNG it returns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser } from '../support/browser.js';

const env = useBrowser();

const usage = (tools) => ({
  total_tokens: 1_000_000,
  input_tokens: 300_000,
  output_tokens: 200_000,
  cache_tokens: 500_000,
  total_turns: 5,
  tools,
});
const FOUR = [
  { id: 'claude', name: 'Claude Code', total_tokens: 970_000 },
  { id: 'codex', name: 'Codex', total_tokens: 10_000 },
  { id: 'orca', name: 'Orca', total_tokens: 10_000 },
  { id: 'antigravity', name: 'Antigravity', total_tokens: 10_000 },
];

// Renders a poster in the page and answers the RGB of each probe point of the decoded PNG.
async function render(page, opts, probes, pet = 'square') {
  return page.evaluate(
    async ([o, points, petKind]) => {
      const { renderZomaCardDataUrl } = await import('/zoma-poster.js');
      let petCanvas = null;
      if (petKind) {
        petCanvas = document.createElement('canvas');
        petCanvas.width = 400;
        petCanvas.height = 300;
        // a solid magenta block in a transparent canvas: the crop keeps only it
        if (petKind === 'square') {
          const g = petCanvas.getContext('2d');
          g.fillStyle = '#ff00ff';
          g.fillRect(150, 100, 100, 100);
        }
      }
      const url = renderZomaCardDataUrl({ ...o, petCanvas });
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return {
        prefix: url.slice(0, 22),
        size: [img.width, img.height],
        px: points.map(([x, y]) => [...g.getImageData(x, y, 1, 1).data.slice(0, 3)]),
      };
    },
    [opts, probes, pet],
  );
}

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const near = (got, want, tol, msg) =>
  assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= tol), `${msg}: ${got} vs ${want}`);

// the right edge is beyond the glow behind the stage: plain mat
test('palettes by skin and poster theme, the mat around the sheet', async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(`${env.server.url}/zoma-card.js`);
  const rows = [
    // [skin, posterTheme, mat colour]
    [{ id: 'capybara' }, 'dark', '#110c07'],
    [{ id: 'capybara' }, 'LIGHT', '#f1e9d8'],
    [{ id: 'cat' }, 'light', '#e8e4dc'],
    [{ id: 'custom', name: '小团子' }, 'dark', '#0d0e10'], // a pet of the user's own: the workshop sheet
    [null, 'dark', '#110c07'],
  ];
  for (const [skin, posterTheme, mat] of rows) {
    const r = await render(page, { stats: { date: '2026-03-10' }, skin, posterTheme }, [[955, 4], [957, 300]]);
    assert.equal(r.prefix, 'data:image/png;base64,');
    assert.deepEqual(r.size, [960, 600]);
    for (const p of r.px) near(p, hex(mat), 3, `${JSON.stringify(skin)} ${posterTheme}`);
  }
  await context.close();
});

test('the pet is cut tight from its canvas and centred on the stage', async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(`${env.server.url}/zoma-card.js`);
  // the 100 x 100 block (plus 3.5 % margins) scaled to fit 306 x 368: about 306 wide around x 197
  const probes = [
    [197, 250],
    [70, 250],
    [320, 250],
    [30, 250],
  ];
  const r = await render(page, { stats: {}, skin: { id: 'capybara' }, posterTheme: 'light' }, probes);
  for (const p of r.px.slice(0, 3)) near(p, [255, 0, 255], 40, 'inside the pet');
  assert.ok(r.px[3][1] > 150, `outside the pet the stage shows: ${r.px[3]}`);
  const none = await render(page, { stats: {}, skin: { id: 'capybara' }, posterTheme: 'light' }, probes, null);
  assert.ok(none.px.every((p) => p[1] > 150), 'no pet canvas: an empty stage');
  await context.close();
});

test('the tool bar: three segments at most, never under 8 px, clipped at the track end', async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(`${env.server.url}/zoma-card.js`);
  const y = 449;
  // claude 97 % -> 486.9 px from 410; codex and orca get 8 px each after 2 px gaps
  const probes = [
    [420, y],
    [890, y],
    [900, y],
    [909, y],
  ];
  const r = await render(page, { stats: { keys: 10 }, aiUsage: usage(FOUR), skin: { id: 'capybara' }, posterTheme: 'dark' }, probes);
  near(r.px[0], hex('#d4856a'), 12, 'claude');
  near(r.px[1], hex('#d4856a'), 12, 'claude up to its share');
  near(r.px[2], hex('#7cb59a'), 12, 'codex, 8 px wide');
  assert.ok(!r.px.some((p) => Math.abs(p[0] - 0xd8) < 10 && Math.abs(p[1] - 0xb4) < 10 && Math.abs(p[2] - 0x6c) < 10), 'no fourth tool');
  const light = await render(page, { stats: {}, aiUsage: usage(FOUR), skin: { id: 'capybara' }, posterTheme: 'light' }, [[420, y]]);
  near(light.px[0], hex('#b8563c'), 12, 'claude, light');
  await context.close();
});
