// Running the real binary: its path, a run with its output kept, its web processes, and without a
// display a free loopback port for its bridge, its environment (own HOME, no display) and waiting
// for the files it writes.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const binary = path.join(root, 'build/nimbalo');

// A run of the program `file` with its output kept: {proc, exited, output(), stop()}; stop() ends it
// (SIGTERM, SIGKILL after 10 s) and resolves to its exit {code, signal}.
export function runApp(file, env) {
  const proc = spawn(file, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  proc.stderr.on('data', (d) => (output += d));
  const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal })));
  return {
    proc,
    exited,
    output: () => output,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
      const result = await exited;
      clearTimeout(timer);
      return result;
    },
  };
}

// The web processes the app with the process id `pid` started (its direct children).
export function webProcesses(pid) {
  const r = spawnSync('pgrep', ['-P', String(pid), '-f', 'WebKitWebProcess']);
  return String(r.stdout).trim().split('\n').filter(Boolean).map(Number);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function headlessEnv(home, port) {
  const env = { ...process.env, HOME: home, NIMBALO_PORT: String(port) };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
}

// The deadline is generous: the app starts slowly on a loaded machine.
export async function waitForFile(file) {
  const end = Date.now() + 60000;
  while (Date.now() < end) {
    try {
      return await fs.readFile(file, 'utf8');
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  throw new Error(`${file} did not appear`);
}
