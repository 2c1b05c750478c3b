// The app at the end of a day against a fresh one, at the same moment on the same cores: a second
// desktop like the first, an app started there with a copy of the aged app's home (the same
// agents' files, the same settings), and once it has settled, rounds of rest, pointer motion and
// typing sent to both screens at once, each app's CPU summed over the rounds.
//
// Over a long day the machine's own load moves an app's CPU by 10% and more (the overlay's
// Chromium, which the app does not drive harder, moves with it), so comparing two moments of one
// app cannot tell what the day left behind; two apps measured together can.
import fs from 'node:fs';
import path from 'node:path';
import { bridgeEndpoint, HZ, idle, pointerMotion, processClass, sleep, startApp, stop, treeTicks, typing } from './desk.mjs';

const PHASES = { 'at rest': idle, 'pointer moving': pointerMotion, typing };
const PROCESSES = ['native', 'web', 'network'];

// The CPU ticks of each process class of each app's tree (and the wall time) while `during` runs
// on every app's display at once for `seconds`.
async function cpuDuring(apps, during, seconds) {
  const before = apps.map((a) => treeTicks(a.pid));
  const t0 = Date.now();
  await Promise.all(apps.map((a) => during(t0 + seconds * 1000, a.display)));
  const wall = (Date.now() - t0) / 1000;
  return apps.map((a, i) => {
    const out = { wall, native: 0, web: 0, network: 0, other: 0 };
    for (const [pid, p] of treeTicks(a.pid)) out[processClass(p, a.pid)] += p.ticks - (before[i].get(pid)?.ticks ?? 0);
    return out;
  });
}

// `aged`: { pid, home, display } of the app at the end of its day; `desktop(display)` starts a
// desktop like its own and resolves to the processes to stop; `sameState(home)` puts what the day
// left in the aged app's memory alone (not in its files) into an app's; `work`: a folder for the
// fresh app. Prints each app's CPU per phase and their ratio.
export async function againstFresh({ bin, aged, display, desktop, sameState, work, rounds = 4, seconds = 30, settle = 180 }) {
  const children = await desktop(display);
  const home = path.join(work, 'home');
  let fresh = null;
  try {
    // its files and folders, not the sockets of its session (the accessibility bus under .cache)
    fs.cpSync(aged.home, home, { recursive: true, filter: (src) => !fs.lstatSync(src).isSocket() });
    fs.rmSync(path.dirname(bridgeEndpoint(home)), { recursive: true, force: true });
    fresh = startApp(bin, work, {}, display);
    for (let i = 0; i < 120 && !fs.existsSync(bridgeEndpoint(home)); i++) await sleep(500);
    if (!fs.existsSync(bridgeEndpoint(home))) throw new Error(`the fresh app did not start: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8').slice(-500)}`);
    await sleep(3000);
    await Promise.all([sameState(aged.home), sameState(home)]);
    await sleep(settle * 1000);
    const apps = [aged, { pid: fresh.pid, display }];
    const sums = Object.fromEntries(Object.keys(PHASES).map((k) => [k, apps.map(() => ({ wall: 0, native: 0, web: 0, network: 0, other: 0 }))]));
    for (let r = 0; r < rounds; r++)
      for (const [phase, during] of Object.entries(PHASES))
        (await cpuDuring(apps, during, seconds)).forEach((m, i) => {
          for (const k of Object.keys(m)) sums[phase][i][k] += m[k];
        });
    console.log(`\nthe aged app against a fresh one on ${display} (a copy of its home, settled ${settle} s), the same input to both at once, ${rounds} rounds of ${seconds} s:`);
    console.log(`phase              aged ms/s  fresh ms/s  aged/fresh   aged ${PROCESSES.join('/')}   fresh ${PROCESSES.join('/')}`);
    for (const [phase, [a, f]] of Object.entries(sums)) {
      const ms = (m, k) => (m[k] * 1000) / HZ / m.wall;
      const total = (m) => ['other', ...PROCESSES].reduce((s, k) => s + ms(m, k), 0);
      const ratio = total(a) / total(f);
      const parts = (m) => PROCESSES.map((k) => ms(m, k).toFixed(0)).join('/');
      console.log(`${phase.padEnd(16)} ${total(a).toFixed(0).padStart(10)} ${total(f).toFixed(0).padStart(11)} ${ratio.toFixed(3).padStart(11)}   ${parts(a).padStart(18)}   ${parts(f).padStart(19)}   ${Math.abs(ratio - 1) <= 0.1 ? 'within 10%' : 'OVER 10%'}`);
    }
  } finally {
    await stop(fresh);
    for (const c of children.reverse()) await stop(c);
  }
}
