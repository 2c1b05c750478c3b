// The soak's figures from its samples: each process's level after the warm-up and at the end, the
// growth between them, the slope per hour over the run and over its last hour, and the CPU of the
// last 10 minutes against the 10 minutes after the warm-up, as measured and against the change in
// the time the soak's probe took for its fixed work over the same minutes.
//
// A window open at a sample (the control centre, a widget, the report card) lifts that sample for
// a few seconds. Levels are therefore medians over 5 minutes and slopes are Theil-Sen slopes (the
// median of the slopes between every two samples), which such short peaks do not move; a lasting
// step or a steady climb moves both.
//
// Run on its own, it prints the figures of an earlier run: node bench/desktop/soak-figures.mjs
// <samples.csv> [warm-up minutes, default 10].
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

// The processes judged; the report card's own web process ("windows") lasts only while its window
// is open and counts in the app's sum alone.
export const JUDGED = ['native', 'web', 'network', 'overlay'];
const LEVEL_MINUTES = 5;

const mb = (kb) => (kb / 1024).toFixed(1);
const mean = (xs) => (xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : 0);

export function median(xs) {
  if (!xs.length) return 0;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

// Theil-Sen slope of `ys` over `xs` (per unit of x).
export function robustSlope(xs, ys) {
  const slopes = [];
  for (let i = 0; i < xs.length; i++)
    for (let j = i + 1; j < xs.length; j++) if (xs[j] !== xs[i]) slopes.push((ys[j] - ys[i]) / (xs[j] - xs[i]));
  return median(slopes);
}

// `rows`: [{ minute, app: { rss, anon, cpu, ... }, native: {...}, ... }] in time order.
export function printFigures(rows, warmup) {
  const after = rows.filter((r) => r.minute >= warmup);
  if (after.length < 4) return;
  const endMinute = rows.at(-1).minute;
  const lastHourFrom = Math.max(warmup, endMinute - 60);
  console.log(`\nfrom minute ${warmup} to ${endMinute.toFixed(0)} (levels: medians of ${LEVEL_MINUTES} minutes; slopes per hour; the last hour is minutes ${lastHourFrom.toFixed(0)}-${endMinute.toFixed(0)}):`);
  console.log('process   RSS at warm-up   at end   growth   slope MB/h   last hour MB/h   last hour %/h   anon growth   verdict');
  for (const cls of ['app', ...JUDGED]) {
    const rs = after.filter((r) => r[cls]);
    if (rs.length < 4) continue;
    const level = (from, to, key) => median(rs.filter((r) => r.minute >= from && r.minute <= to).map((r) => r[cls][key]));
    const startTo = rs[0].minute + LEVEL_MINUTES;
    const endFrom = rs.at(-1).minute - LEVEL_MINUTES;
    const first = level(-Infinity, startTo, 'rss');
    const final = level(endFrom, Infinity, 'rss');
    const firstAnon = level(-Infinity, startTo, 'anon');
    const finalAnon = level(endFrom, Infinity, 'anon');
    const all = robustSlope(rs.map((r) => r.minute / 60), rs.map((r) => r[cls].rss / 1024));
    const tail = rs.filter((r) => r.minute >= lastHourFrom);
    const tailSlope = robustSlope(tail.map((r) => r.minute / 60), tail.map((r) => r[cls].rss / 1024));
    const tailPct = (tailSlope / (median(tail.map((r) => r[cls].rss)) / 1024)) * 100;
    const growth = ((final - first) / first) * 100;
    const verdict = cls === 'app' ? (growth <= 5 ? 'within 5%' : 'OVER 5%') : tailPct <= 1 ? 'flat' : 'STILL GROWING';
    console.log(`${cls.padEnd(8)} ${mb(first).padStart(12)} ${mb(final).padStart(9)} ${growth.toFixed(1).padStart(7)}% ${all.toFixed(1).padStart(11)} ${tailSlope.toFixed(1).padStart(15)} ${tailPct.toFixed(2).padStart(14)} ${(((finalAnon - firstAnon) / Math.max(firstAnon, 1)) * 100).toFixed(1).padStart(11)}%   ${verdict}`);
  }
  const cpu = (from, to, cls) => mean(rows.filter((r) => r.minute > from && r.minute <= to && r[cls]).map((r) => r[cls].cpu));
  const pct = (ratio) => `${((ratio - 1) * 100).toFixed(1)}%`;
  // the probe's time for its fixed work, a median against the odd sample it was preempted in
  const probe = (from, to) => median(rows.filter((r) => r.minute > from && r.minute <= to && r.probe).map((r) => r.probe.cpu));
  const machine = probe(warmup, warmup + 10) > 0 ? probe(endMinute - 10, endMinute) / probe(warmup, warmup + 10) : 0;
  if (machine) console.log(`probe (a fixed piece of work on the soak's cores): minutes ${warmup}-${warmup + 10} ${probe(warmup, warmup + 10).toFixed(1)} ms, last 10 minutes ${probe(endMinute - 10, endMinute).toFixed(1)} ms (${pct(machine)})`);
  for (const cls of ['app', 'overlay']) {
    const early = cpu(warmup, warmup + 10, cls);
    const late = cpu(endMinute - 10, endMinute, cls);
    if (early > 0) console.log(`${cls} CPU: minutes ${warmup}-${warmup + 10} ${early.toFixed(0)} ms/s, last 10 minutes ${late.toFixed(0)} ms/s (${pct(late / early)}${machine ? `, against the probe's ${pct(late / early / machine)}` : ''}; target within 10%)`);
  }
}

// The rows of a samples.csv as the soak writes it.
export function rowsOfCsv(text) {
  const byMinute = new Map();
  for (const line of text.trim().split('\n').slice(1)) {
    const [minute, cls, rss, pss, anon, cpu, threads, fds] = line.split(',');
    if (!byMinute.has(minute)) byMinute.set(minute, { minute: Number(minute) });
    byMinute.get(minute)[cls] = { rss: Number(rss), pss: Number(pss), anon: Number(anon), cpu: Number(cpu), threads: Number(threads), fds: Number(fds) };
  }
  return [...byMinute.values()].sort((a, b) => a.minute - b.minute);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [file, warmup] = process.argv.slice(2);
  if (!file) {
    console.error('usage: node bench/desktop/soak-figures.mjs <samples.csv> [warm-up minutes]');
    process.exit(2);
  }
  printFigures(rowsOfCsv(fs.readFileSync(file, 'utf8')), Number(warmup || 10));
}
