// Running the real binary without a display: its path, a free loopback port for its bridge, its
// environment (own HOME, no display) and waiting for the files it writes.
import fs from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const binary = path.join(root, 'build/nimbalo');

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
