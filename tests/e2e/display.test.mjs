// The real binary where no window can be shown: no DISPLAY, a display nobody listens on, and one
// that takes the connection and never answers (a forwarded connection whose network is gone, a
// frozen X server). Each time the app says why in one line and goes on without windows: the
// bridge serves the overlay and the agents' calls.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { binary, freePort, headlessEnv, runApp, waitForFile } from './support/headless-app.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Generous: the app starts slowly on a loaded machine, and a display is given about 5 s.
const DEADLINE_MS = 60000;

// A loopback TCP "X server" on display 300..399 (port 6000 + n) that takes every connection,
// reads what the client sends and never writes a byte.
async function silentDisplay() {
  for (let n = 300; n < 400; n++) {
    const sockets = new Set();
    const server = net.createServer((s) => {
      sockets.add(s);
      s.on('error', () => {});
      s.on('close', () => sockets.delete(s));
    });
    const ok = await new Promise((resolve) => {
      server.once('error', () => resolve(false));
      server.listen(6000 + n, '127.0.0.1', () => resolve(true));
    });
    if (!ok) continue;
    return {
      display: `127.0.0.1:${n}`,
      connected: () => sockets.size > 0,
      close: () => {
        for (const s of sockets) s.destroy();
        server.close();
      },
    };
  }
  throw new Error('no free port for a silent display');
}

// A display on 300..399 whose port nobody listens on.
async function refusingDisplay() {
  for (let n = 300; n < 400; n++) {
    const free = await new Promise((resolve) => {
      const probe = net.connect(6000 + n, '127.0.0.1');
      probe.once('connect', () => (probe.destroy(), resolve(false)));
      probe.once('error', () => resolve(true));
    });
    if (free) return { display: `127.0.0.1:${n}`, close: () => {} };
  }
  throw new Error('no free port for a refusing display');
}

function get(port, pathname) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: pathname }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

async function until(check) {
  const end = Date.now() + DEADLINE_MS;
  while (!check() && Date.now() < end) await sleep(100);
  return check();
}

const homes = [];
after(async () => {
  for (const home of homes) await fs.rm(home, { recursive: true, force: true });
});

const cases = [
  // [what, the display to start with (null: DISPLAY unset), the one line]
  ['no DISPLAY', null, () => '[nimbalo] no display (DISPLAY is not set): running without windows\n'],
  ['a display nobody listens on', refusingDisplay, (d) => `[nimbalo] cannot open the display ${d}: running without windows\n`],
  ['a display that never answers', silentDisplay, (d) => `[nimbalo] the display ${d} does not answer: running without windows\n`],
];

for (const [what, makeDisplay, notice] of cases) {
  test(`${what}: one line says so and the bridge serves`, { timeout: 3 * DEADLINE_MS }, async () => {
    const home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-display-'));
    homes.push(home);
    const port = await freePort();
    const env = headlessEnv(home, port);
    const display = makeDisplay ? await makeDisplay() : null;
    if (display) env.DISPLAY = display.display;
    const app = runApp(binary, env);
    try {
      const line = notice(display?.display);
      assert.ok(await until(() => app.output().includes(line)), `no "${line.trim()}" in:\n${app.output()}`);
      assert.equal(app.output().split(line).length, 2, 'said once');
      if (display?.connected) assert.ok(display.connected(), 'the app never tried the display');
      await waitForFile(path.join(home, '.config/nimbalo/bridge/mcp.json'));
      assert.equal(await get(port, '/obs'), 200);
      assert.equal(app.proc.exitCode, null, app.output());
    } finally {
      await app.stop();
      display?.close();
    }
  });
}
