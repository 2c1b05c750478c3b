// The real binary's command line: --help and --version print and exit, an unknown option is
// refused with status 2; none of them starts anything (no file in the home folder, nothing on the
// bridge's port).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { binary, freePort, headlessEnv } from './support/headless-app.js';

// Runs the program to its end (a generous limit: a loaded machine): {code, signal, stdout, stderr}.
function runToEnd(args, env) {
  return new Promise((resolve) => {
    const proc = spawn(binary, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    proc.stdout.on('data', (d) => (stdout += d));
    proc.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => proc.kill('SIGKILL'), 60000);
    proc.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.on('connect', () => (socket.destroy(), resolve(true)));
    socket.on('error', () => resolve(false));
  });
}

test('--help, --version and unknown options start nothing', async () => {
  const cases = [
    { args: ['--help'], code: 0, stdout: /^Usage: nimbalo \[--autostart\]\n[\s\S]*--version/, stderr: /^$/ },
    { args: ['--autostart', '--help'], code: 0, stdout: /^Usage: nimbalo/, stderr: /^$/ },
    { args: ['--version'], code: 0, stdout: /^Nimbalo 1\.6\.11\n$/, stderr: /^$/ },
    { args: ['--bogus'], code: 2, stdout: /^$/, stderr: /^nimbalo: unknown option: --bogus\n.*--help/ },
    { args: ['--autostart', 'extra'], code: 2, stdout: /^$/, stderr: /unknown option: extra\n/ },
    { args: ['--MCP'], code: 2, stdout: /^$/, stderr: /unknown option: --MCP\n/ },
  ];
  for (const c of cases) {
    const home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-cli-'));
    try {
      const port = await freePort();
      const run = await runToEnd(c.args, headlessEnv(home, port));
      const what = c.args.join(' ');
      assert.equal(run.code, c.code, `${what}: ${run.stderr}`);
      assert.match(run.stdout, c.stdout, what);
      assert.match(run.stderr, c.stderr, what);
      assert.deepEqual(await fs.readdir(home), [], `${what}: wrote into the home folder`);
      assert.equal(await listening(port), false, `${what}: left something on the bridge's port`);
    } finally {
      await fs.rm(home, { recursive: true, force: true });
    }
  }
});

test('--mcp anywhere still wins over other arguments', async () => {
  const home = await fs.mkdtemp(path.join(os.tmpdir(), 'nimbalo-e2e-cli-'));
  try {
    const env = headlessEnv(home, await freePort());
    const proc = spawn(binary, ['--bogus', '--mcp'], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let stdout = '';
    proc.stdout.on('data', (d) => (stdout += d));
    const closed = new Promise((r) => proc.on('close', (code) => r(code)));
    proc.stdin.end('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
    assert.equal(await closed, 0);
    assert.equal(stdout, '{"id":1,"jsonrpc":"2.0","result":{}}\n');
  } finally {
    await fs.rm(home, { recursive: true, force: true });
  }
});
