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
import { appWindows } from './day.mjs';
import { bridgeEndpoint, idle, pointerMotion, screenshot, sleep, startApp, stop, summary, ticksDuring, typing } from './desk.mjs';

const PHASES = { 'at rest': idle, 'pointer moving': pointerMotion, typing };

// `aged`: { pid, home, display } of the app at the end of its day; `desktop(display)` starts a
// desktop like its own and resolves to the processes to stop; `sameState(home)` puts what the day
// left in the aged app's memory alone (not in its files) into an app's; `work`: a folder for the
// fresh app; `out`: where both screens are saved as the rounds begin. Prints each app's CPU per
// phase, by process, and their ratio.
export async function againstFresh({ bin, aged, display, desktop, sameState, work, out, rounds = 4, seconds = 30, settle = 180 }) {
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
    // both screens as the rounds begin, and the windows each app has open
    for (const [name, a] of [['aged', aged], ['fresh', apps[1]]]) {
      screenshot(path.join(out, `${name}.png`), a.display);
      console.log(`${name} app's windows: ${Object.keys(appWindows(a.display)).join(', ') || 'none'} (screen: ${path.join(out, `${name}.png`)})`);
    }
    const slices = Object.fromEntries(Object.keys(PHASES).map((phase) => [phase, apps.map(() => [])]));
    for (let r = 0; r < rounds; r++)
      for (const [phase, during] of Object.entries(PHASES)) {
        const measured = await Promise.all(apps.map((a) => ticksDuring(a.pid, (end) => during(end, a.display), seconds)));
        measured.forEach((s, i) => slices[phase][i].push(s));
      }
    console.log(`\nthe aged app against a fresh one on ${display} (a copy of its home, settled ${settle} s), the same input to both at once, ${rounds} rounds of ${seconds} s:`);
    for (const [phase, [a, f]] of Object.entries(slices)) {
      const ratio = summary(`${phase}, aged`, a) / summary(`${phase}, fresh`, f);
      console.log(`${phase}: aged/fresh ${ratio.toFixed(3)}, ${Math.abs(ratio - 1) <= 0.1 ? 'within 10%' : 'OVER 10%'}`);
    }
  } finally {
    await stop(fresh);
    for (const c of children.reverse()) await stop(c);
  }
}
