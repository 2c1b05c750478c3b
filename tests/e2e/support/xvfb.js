// An X server of the suite's own (Xvfb) on the first free display number. The numbers tried are
// 90 to 139, or NIMBALO_XVFB_DISPLAYS ("first-last") where the machine reserves others.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function have(cmd) {
  return spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;
}

function displayRange() {
  const m = /^(\d+)-(\d+)$/.exec(process.env.NIMBALO_XVFB_DISPLAYS || '');
  return m ? [Number(m[1]), Number(m[2])] : [90, 139];
}

function xdpyAnswers(n) {
  return spawnSync('xdotool', ['getdisplaygeometry'], { env: { ...process.env, DISPLAY: `:${n}` }, stdio: 'ignore' }).status === 0;
}

// The process id in the lock file of display n (the server that holds the number), or null.
function lockHolder(n) {
  try {
    return Number(fs.readFileSync(`/tmp/.X${n}-lock`, 'utf8').trim());
  } catch {
    return null;
  }
}

// {display, proc}, or null when none could be started.
export async function startXvfb(size = '1280x800x24') {
  if (!have('Xvfb')) return null;
  const [first, last] = displayRange();
  for (let n = first; n <= last; n++) {
    if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', size, '-nolisten', 'tcp'], {
      stdio: 'ignore',
    });
    let exited = false;
    proc.on('exit', () => (exited = true));
    // The number can be another server's that took it meanwhile: its lock file names that
    // server, and this one ends. A loaded machine starts a server slowly: one that neither
    // answers nor ends within 30 s is given up.
    for (const end = Date.now() + 30000; !exited && Date.now() < end; ) {
      if (lockHolder(n) === proc.pid && xdpyAnswers(n)) return { display: `:${n}`, proc };
      await sleep(100);
    }
    if (!exited) proc.kill('SIGKILL');
  }
  return null;
}

// The app's environment on that server: its own home, none of the caller's XDG folders, Wayland
// display, bridge port or test pages, and `extra` on top.
export function appEnv(x, home, extra = {}) {
  const e = { ...process.env };
  for (const k of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'WAYLAND_DISPLAY', 'NIMBALO_PORT',
                   'NIMBALO_TEST_PAGES', 'NIMBALO_TEST_WINDOWS'])
    delete e[k];
  return { ...e, DISPLAY: x.display, HOME: home, ...extra };
}
