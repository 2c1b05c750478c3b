// An X server of the suite's own: Xvfb on the first free display number from NIMBALO_XVFB_FROM
// (default 90, 50 tries), so suites on a shared machine can keep out of each other's way.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function have(cmd) {
  return spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;
}

// { display: ':N', proc } or null when none could be started.
export async function startXvfb() {
  if (!have('Xvfb')) return null;
  const first = Number(process.env.NIMBALO_XVFB_FROM) || 90;
  for (let n = first; n < first + 50; n++) {
    if (fs.existsSync(`/tmp/.X11-unix/X${n}`) || fs.existsSync(`/tmp/.X${n}-lock`)) continue;
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
      stdio: 'ignore',
    });
    let exited = false;
    proc.on('exit', () => (exited = true));
    for (let i = 0; i < 50 && !exited; i++) {
      if (fs.existsSync(`/tmp/.X11-unix/X${n}`)) return { display: `:${n}`, proc };
      await sleep(100);
    }
    if (!exited) proc.kill('SIGKILL');
  }
  return null;
}
