// CPU of the whole desktop app at rest (pet shown, no input) with the sound never switched on,
// with the sound on after a few key clicks, and with the sound switched off again, under Xvfb with
// Mesa's software rasteriser. The sound is switched with "音效" in the control centre (opened
// from a right click on the pet), as a user does; the audio context exists only once a sound has
// played.
//
// Environment: NIMBALO_BIN (default build/nimbalo), BENCH_DISPLAY (default :99), BENCH_SECONDS
// (each phase, default 30), BENCH_WARMUP (seconds after start, default 20).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BIN, DISPLAY, HZ, idle, largestWindow, openControlCentre, sleep, startApp, startXvfb, stop, summary, ticksDuring, treeTicks, xdo } from './desk.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const WARMUP = Number(process.env.BENCH_WARMUP || 20);
// Where the control centre of a fresh home shows its "音效" switch, from its top left corner.
const SOUND_SWITCH = [140, 293];

// The control centre from a right click on the pet, a click on its sound switch, closed again.
async function toggleSound() {
  let clicked = false;
  await openControlCentre(async () => {
    const centre = largestWindow(['--name', '控制中心']);
    if (!centre) return;
    await xdo(['mousemove', String(centre.x + SOUND_SWITCH[0]), String(centre.y + SOUND_SWITCH[1]), 'click', '1']);
    await sleep(1500);
    clicked = true;
  });
  if (!clicked) throw new Error('the control centre did not open');
}

// CPU ticks of the threads of the tree at `pid` whose names start with "webaudio" (WebKit's audio
// rendering threads).
function audioTicks(pid) {
  let ticks = 0;
  for (const p of treeTicks(pid).keys()) {
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${p}/task`);
    } catch {
      continue; // ended meanwhile
    }
    for (const t of tasks) {
      try {
        if (!fs.readFileSync(`/proc/${p}/task/${t}/comm`, 'utf8').startsWith('webaudio')) continue;
        const stat = fs.readFileSync(`/proc/${p}/task/${t}/stat`, 'utf8');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks += Number(f[11]) + Number(f[12]);
      } catch {
        /* ended meanwhile */
      }
    }
  }
  return ticks;
}

async function rest(label) {
  await sleep(5000);
  const audio = audioTicks(pet.pid);
  const slice = await ticksDuring(pet.pid, idle, SECONDS);
  summary(label, [slice]);
  console.log(`  of which the audio threads: ${(((audioTicks(pet.pid) - audio) * 1000) / HZ / slice.wall).toFixed(1)} ms/s`);
}

if (!fs.existsSync(BIN)) {
  console.error(`missing ${BIN} (build first)`);
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nimbalo-sound-bench-'));
const xvfb = await startXvfb();
let pet = null;
try {
  console.log(`display ${DISPLAY}, ${SECONDS} s per phase, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
  pet = startApp(BIN, work);
  await sleep(WARMUP * 1000);
  if (pet.exitCode !== null) throw new Error(`the app ended early: ${fs.readFileSync(path.join(work, 'pet.log'), 'utf8')}`);
  await xdo(['mousemove', '10', '10']);
  await rest('at rest, sound never on');
  await toggleSound();
  // a few key clicks: the first sound makes the audio context
  await xdo(['key', 'a', 'sleep', '0.2', 'key', 'b', 'sleep', '0.2', 'key', 'c']);
  await rest('at rest, sound on');
  await toggleSound();
  await rest('at rest, sound switched off');
} finally {
  await stop(pet);
  await stop(xvfb);
  fs.rmSync(work, { recursive: true, force: true });
}
