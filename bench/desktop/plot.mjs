// The soak's curve: RSS (MB) and CPU (ms per second) of each process over the run's minutes, two
// panels in plot.svg, and plot.png beside it (drawn by Chromium).
import fs from 'node:fs';
import path from 'node:path';

const SERIES = [
  ['app', '#222222'],
  ['native', '#1f77b4'],
  ['web', '#d62728'],
  ['windows', '#ff7f0e'],
  ['network', '#2ca02c'],
  ['overlay', '#9467bd'],
];
const W = 1200;
const H = 380;
const PAD = { left: 70, right: 150, top: 30, bottom: 40 };

function panel(rows, key, title, unit, top, scale) {
  const xs = rows.map((r) => r.minute);
  const xMax = Math.max(...xs, 1);
  const values = SERIES.flatMap(([cls]) => rows.filter((r) => r[cls]).map((r) => r[cls][key] * scale));
  const yMax = Math.max(...values, 1) * 1.08;
  const x = (m) => PAD.left + (m / xMax) * (W - PAD.left - PAD.right);
  const y = (v) => top + PAD.top + (1 - v / yMax) * (H - PAD.top - PAD.bottom);
  const parts = [`<text x="${PAD.left}" y="${top + 18}" font-size="15" font-weight="bold">${title}</text>`];
  for (let i = 0; i <= 5; i++) {
    const v = (yMax / 5) * i;
    parts.push(`<line x1="${PAD.left}" x2="${W - PAD.right}" y1="${y(v)}" y2="${y(v)}" stroke="#ddd"/>`);
    parts.push(`<text x="${PAD.left - 6}" y="${y(v) + 4}" font-size="11" text-anchor="end">${v.toFixed(0)} ${unit}</text>`);
  }
  const step = xMax > 100 ? 15 : xMax > 30 ? 5 : 1;
  for (let m = 0; m <= xMax; m += step) {
    parts.push(`<text x="${x(m)}" y="${top + H - PAD.bottom + 16}" font-size="11" text-anchor="middle">${m}</text>`);
  }
  parts.push(`<text x="${(W - PAD.right + PAD.left) / 2}" y="${top + H - 6}" font-size="12" text-anchor="middle">minutes</text>`);
  // a class missing from a sample (a window's own process once its window closed) is at zero there,
  // so its line falls rather than joining the samples either side
  SERIES.forEach(([cls, colour], i) => {
    if (!rows.some((r) => r[cls])) return;
    const pts = rows.map((r) => `${x(r.minute).toFixed(1)},${y((r[cls]?.[key] || 0) * scale).toFixed(1)}`);
    parts.push(`<polyline fill="none" stroke="${colour}" stroke-width="1.6" points="${pts.join(' ')}"/>`);
    parts.push(`<rect x="${W - PAD.right + 14}" y="${top + PAD.top + i * 20}" width="14" height="4" fill="${colour}"/>`);
    parts.push(`<text x="${W - PAD.right + 34}" y="${top + PAD.top + i * 20 + 6}" font-size="12">${cls}</text>`);
  });
  return parts.join('\n');
}

export async function plot(rows, dir) {
  const svg = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${2 * H}" font-family="sans-serif">`,
    `<rect width="100%" height="100%" fill="white"/>`,
    panel(rows, 'rss', 'resident memory (RSS) per process', 'MB', 0, 1 / 1024),
    panel(rows, 'cpu', 'CPU per process', 'ms/s', H, 1),
    '</svg>',
  ].join('\n');
  const file = path.join(dir, 'plot.svg');
  fs.writeFileSync(file, svg);
  const png = path.join(dir, 'plot.png');
  try {
    const { chromium } = await import('playwright-core');
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu'] });
    const page = await browser.newPage({ viewport: { width: W, height: 2 * H } });
    await page.setContent(svg);
    await page.screenshot({ path: png });
    await browser.close();
    console.log(`plot: ${png}`);
  } catch (e) {
    console.log(`plot: ${file} (no PNG: ${String(e.message || e).split('\n')[0]})`);
  }
}
